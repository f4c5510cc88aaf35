#pragma once
// The simulated hosts' classes, read from class descriptions: a MOF-like text per namespace
// family (classes/*.mof, embedded as resources), close to the platform's own declarations
// so that each line can be checked against the class's documentation. Providers add only
// behaviour: hooks bound to a class by its name.
//
// How to add a class:
//
// 1. Describe it in the file of its namespace (classes/cimv2.mof, virtualization.mof or
//    virtualization_v2.mof), after its superclass. Only what the class adds or changes:
//
//        [Abstract]                                   // or Association, Singleton
//        class Msvm_Foo : CIM_LogicalElement
//        {
//            [Key] string InstanceID;
//            string Caption = "Foo";                  // a default value
//            uint16 OperationalStatus[] = {2};
//            [Since("6.1")] boolean Dynamic;          // only hosts of 6.1 and later have it
//            Msvm_ComputerSystem REF Owner;
//            Msvm_FooPart Parts[];                    // embedded objects of that class
//
//            [ValueMap{"0", "4096", "32768..32778"}]  // the ReturnValues it may give
//            uint32 DoIt([In] uint16 Level,
//                        [In, EmbeddedInstance("Msvm_FooSettingData")] string Settings,
//                        [Out] CIM_ConcreteJob REF Job);
//        };
//
//    A redeclared property keeps what it inherits (its key, its default) unless it says
//    otherwise; [CIM_Key] on an inherited key: this class is not keyed by it. Properties
//    come out in alphabetical order, as the platform lists them. A malformed embedded
//    instance is refused with 32773, or with [InvalidParameterCode(n)] of the method.
//
// 2. Give it behaviour, if it has any, in a provider file of providers/ (its bind function
//    listed in providers/StandardProviders.cpp):
//
//        b.bind("Msvm_Foo")
//            .enumerate([](const ProviderContext &ctx, Rows &rows) { ... ctx.newInstance() ... })
//            .onMethod("DoIt", [](MethodCall &call) { call.returns(0); });
//
//    A class without hooks keeps static instances per host (Put_ and Delete_ work on
//    them). The same hooks serve every namespace that describes the class; a hook asks
//    ctx.isV2() or ctx.schema().version() where the namespaces or versions differ.
//
// A mistake fails the first schema that is built (std::logic_error naming file and line):
// a syntax error, an unknown superclass, qualifier or type, a duplicate class, hooks for a
// class no description has, or a method hook for a method the class does not describe.
// A method that returns a code its ValueMap does not list fails the call with a provider
// failure.
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/Schema.h"

#include <optional>

namespace hostsim {

// What a description declares, before inheritance is resolved.
struct PropertyDecl {
    QString name;
    wmi::CimType type = wmi::CimType::String;
    bool isArray = false;
    QString className;           // the class of a reference or of an embedded object
    std::optional<bool> key;     // unset: as inherited
    std::optional<wmi::WmiValue> value; // the default, typed
    OsVersion since{0, 0, 0};
    int line = 0;
};

struct ParamDecl {
    QString name;
    wmi::CimType type = wmi::CimType::String;
    bool isArray = false;
    bool in = false;
    bool out = false;
    QString className;     // of a reference or an embedded object
    QString embeddedClass; // EmbeddedInstance: a string holding an instance as CIM-XML text
    int line = 0;
};

struct MethodDecl {
    QString name;
    wmi::CimType returnType = wmi::CimType::UInt32;
    QVector<ParamDecl> params;
    QVector<QPair<quint32, quint32>> returnCodes; // empty: any
    std::optional<quint32> invalidParameterCode;
    OsVersion since{0, 0, 0};
    int line = 0;
};

struct ClassDecl {
    NamespaceKind kind = NamespaceKind::Cimv2;
    QString name;
    QString superclass;
    bool isAbstract = false;
    bool isAssociation = false;
    bool isSingleton = false;
    OsVersion since{0, 0, 0};
    QVector<PropertyDecl> properties;
    QVector<MethodDecl> methods;
    QString source;
    int line = 0;
};

// Parses description text. The namespace comes from its #pragma namespace lines, or is
// given (a text that then names one is refused). Throws std::logic_error "source:line: ...".
QVector<ClassDecl> parseClassDescriptions(const QString &text, const QString &source,
                                          std::optional<NamespaceKind> kind = std::nullopt);

// The schema of a namespace as a host of this version has it: the declarations of that
// namespace in order, with the hooks of the bindings (a class bound in two throws).
std::shared_ptr<const Schema> buildSchema(NamespaceKind kind, const OsVersion &version,
                                          const QVector<ClassDecl> &decls,
                                          const QVector<const Bindings *> &bindings);
// Every bound class is described somewhere, with every method it has a hook for.
void checkBindings(const QVector<ClassDecl> &decls, const Bindings &bindings);

// The program's own classes and hooks, each read and checked once.
const QVector<ClassDecl> &standardDescriptions();
const Bindings &standardBindings();
// The standard classes of a namespace for a host version (built once, shared).
std::shared_ptr<const Schema> standardSchema(NamespaceKind kind, const OsVersion &version);

} // namespace hostsim
