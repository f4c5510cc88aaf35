#pragma once
// The classes of one namespace of the simulated hosts as a host of one version has them.
// They come from the class descriptions (ClassDescriptions.h says how to add a class).
#include "platform/hostsim/Namespaces.h"
#include "platform/wmi/ObjectData.h"

#include <QHash>
#include <memory>

namespace hostsim {

class Provider;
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
    // The ReturnValues the method may give, as ranges; empty: any.
    QVector<QPair<quint32, quint32>> returnCodes;
    QString declaredBy;
    const ParamDef *inParam(const QString &name) const;
    bool mayReturn(quint32 code) const;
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

class Schema {
public:
    Schema(NamespaceKind kind, OsVersion version);
    NamespaceKind kind() const { return m_kind; }
    QString nameSpace() const { return namespaceName(m_kind); }
    const OsVersion &version() const { return m_version; }
    bool isV1() const { return m_kind == NamespaceKind::Virtualization; }
    bool isV2() const { return m_kind == NamespaceKind::VirtualizationV2; }

    // Throws std::logic_error for a duplicate class.
    void add(std::shared_ptr<const ClassDef> cls);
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
