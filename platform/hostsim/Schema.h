#pragma once
// The classes of one namespace of the simulated hosts, and the builders that declare them.
//
// How to add a class (see also providers/Installers.h):
//
//     void installMyClasses(Schema &s)          // listed in providers/Installers.cpp
//     {
//         s.add(ClassBuilder("Msvm_Foo", "CIM_LogicalElement")   // superclass added before
//                   .key("InstanceID")                            // string unless a type is given
//                   .prop("Caption", CimType::String, "Foo")     // with a default value
//                   .array("OperationalStatus", CimType::UInt16)
//                   .ref("Owner", "Msvm_ComputerSystem")         // a reference property
//                   .method(MethodBuilder("DoIt").in("Level", CimType::UInt16)
//                               .embedded("Settings")              // CIM-XML text, parsed up front
//                               .outRef("Job", "CIM_ConcreteJob"))
//                   .enumerate([](const ProviderContext &ctx, Rows &rows) {
//                       ObjectData r = ctx.newInstance();
//                       set(r, "InstanceID", "x");
//                       rows.push_back(std::move(r));
//                   })
//                   .onMethod("DoIt", [](MethodCall &call) { call.returns(0); }));
//     }
//
// A class with many rows should also give an onGet hook that finds one row by its keys;
// without one, Get (and every associator end) enumerates the class.
//
// A subclass inherits the superclass's properties, keys and methods; declaring a property
// again overrides its type, key flag and default. Properties are kept in alphabetical order,
// as the platform lists them, so paths carry their keys in the platform's order. A class
// without a provider keeps static instances per host (Put_ and Delete_ work on them).
// Schema::version() lets one installer differ between host versions.
#include "Namespaces.h"
#include "platform/wmi/ObjectData.h"

#include <QHash>
#include <functional>
#include <memory>
#include <optional>

namespace hostsim {

class Provider;
class ProviderContext;
class MethodCall;
using Rows = QVector<wmi::ObjectData>;

struct ParamDef {
    QString name;
    wmi::CimType type = wmi::CimType::String;
    bool isArray = false;
    bool embedded = false; // a string holding an instance as CIM-XML text
    QString refClass;      // for references
};

struct MethodDef {
    QString name;
    QVector<ParamDef> in;
    QVector<ParamDef> out; // ReturnValue first
    // The ReturnValue of a call whose embedded instance text is malformed.
    quint32 invalidParameterCode = 32773;
    QString declaredBy;
    const ParamDef *inParam(const QString &name) const;
};

struct ClassDef {
    QString name;
    QString superclass;
    QStringList derivation; // nearest superclass first
    bool isAbstract = false;
    bool isAssociation = false;
    bool isSingleton = false; // Get of Class=@ gives its one instance
    QHash<QString, QString> refClasses; // lower-case property name -> referenced class
    QVector<MethodDef> methods;
    std::shared_ptr<const wmi::ObjectData> object; // the class object: typed nulls or defaults, methods
    std::shared_ptr<Provider> provider;            // never null once added

    bool isA(const QString &cls) const;
    const MethodDef *method(const QString &name) const;
    QStringList keyNames() const;
    QStringList referenceProperties() const;
};

class MethodBuilder {
public:
    explicit MethodBuilder(QString name, wmi::CimType returnType = wmi::CimType::UInt32);
    MethodBuilder &in(const QString &name, wmi::CimType type = wmi::CimType::String);
    MethodBuilder &inArray(const QString &name, wmi::CimType type = wmi::CimType::String);
    MethodBuilder &inRef(const QString &name, const QString &refClass, bool isArray = false);
    // A string (or string array) parameter that carries an instance as CIM-XML text.
    MethodBuilder &embedded(const QString &name, bool isArray = false);
    MethodBuilder &out(const QString &name, wmi::CimType type = wmi::CimType::String);
    MethodBuilder &outArray(const QString &name, wmi::CimType type = wmi::CimType::String);
    MethodBuilder &outRef(const QString &name, const QString &refClass, bool isArray = false);
    MethodBuilder &invalidParameterCode(quint32 code);
    const MethodDef &def() const { return m_def; }

private:
    MethodDef m_def;
};

class LambdaProvider;

class ClassBuilder {
public:
    using EnumerateFn = std::function<void(const ProviderContext &, Rows &)>;
    using GetFn = std::function<std::optional<wmi::ObjectData>(const ProviderContext &, const wmi::ObjectPath &)>;
    using MethodFn = std::function<void(MethodCall &)>;
    using PutFn = std::function<wmi::ObjectPath(const ProviderContext &, const wmi::ObjectData &, int flags)>;
    using DeleteFn = std::function<void(const ProviderContext &, const wmi::ObjectPath &)>;

    explicit ClassBuilder(QString name, QString superclass = {});
    ClassBuilder &abstract();
    ClassBuilder &association();
    ClassBuilder &singleton();
    ClassBuilder &prop(const QString &name, wmi::CimType type = wmi::CimType::String, const wmi::WmiValue &def = {});
    ClassBuilder &array(const QString &name, wmi::CimType type = wmi::CimType::String, const wmi::WmiValue &def = {});
    ClassBuilder &key(const QString &name, wmi::CimType type = wmi::CimType::String, const wmi::WmiValue &def = {});
    ClassBuilder &ref(const QString &name, const QString &refClass, bool isKey = false);
    ClassBuilder &method(const MethodBuilder &m);

    // The provider: either an object, or the hooks below (a class with no enumerate hook
    // keeps static instances).
    ClassBuilder &provider(std::shared_ptr<Provider> p);
    ClassBuilder &enumerate(EnumerateFn fn);
    ClassBuilder &onGet(GetFn fn);
    ClassBuilder &onMethod(const QString &method, MethodFn fn);
    ClassBuilder &onPut(PutFn fn);
    ClassBuilder &onDelete(DeleteFn fn);

private:
    friend class Schema;
    struct Prop {
        wmi::PropertyData data;
        QString refClass;
    };
    LambdaProvider &lambdas();
    QString m_name;
    QString m_super;
    bool m_abstract = false;
    bool m_association = false;
    bool m_singleton = false;
    QVector<Prop> m_props;
    QVector<MethodDef> m_methods;
    std::shared_ptr<Provider> m_provider;
    std::shared_ptr<LambdaProvider> m_lambdas;
};

class Schema {
public:
    Schema(NamespaceKind kind, OsVersion version);
    NamespaceKind kind() const { return m_kind; }
    QString nameSpace() const { return namespaceName(m_kind); }
    const OsVersion &version() const { return m_version; }
    bool isV1() const { return m_kind == NamespaceKind::Virtualization; }
    bool isV2() const { return m_kind == NamespaceKind::VirtualizationV2; }

    // Throws std::logic_error for a duplicate class or an unknown superclass: a schema
    // mistake should fail the first test that builds it.
    const ClassDef &add(const ClassBuilder &b);
    const ClassDef *find(const QString &name) const; // case-insensitive
    // The class itself and every subclass, in the order they were added.
    QVector<const ClassDef *> family(const QString &name) const;
    QVector<const ClassDef *> associations() const;
    const QVector<std::shared_ptr<const ClassDef>> &classes() const { return m_classes; }

private:
    NamespaceKind m_kind;
    OsVersion m_version;
    QVector<std::shared_ptr<const ClassDef>> m_classes;
    QHash<QString, int> m_index;
};

// Sets a property of a row, coerced to its declared type. Throws WmiError(ProviderFailure)
// for a property the class does not have (a provider mistake, so a test sees it).
void set(wmi::ObjectData &row, const QString &name, const wmi::WmiValue &value);

} // namespace hostsim
