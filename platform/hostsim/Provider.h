#pragma once
// Providers answer for the instances of one class on one host: they enumerate rows from the
// host's model, find one by path, run methods, and take Put_ and Delete_. Everything a
// provider does runs under its host's lock, so a provider reads and changes the host model
// freely. Rows need only their own class's properties set; the framework adds server,
// namespace and class data. ClassDescriptions.h says how a class is described and its
// hooks bound.
#include "platform/hostsim/JobEngine.h"
#include "platform/hostsim/Schema.h"

#include <functional>
#include <optional>

namespace hostsim {

class Host;
class Lab;

class ProviderContext {
public:
    ProviderContext(Lab &lab, Host &host, const Schema &schema, const ClassDef &cls, QString queryText = {})
        : m_lab(lab), m_host(host), m_schema(schema), m_cls(cls), m_queryText(std::move(queryText))
    {
    }

    // The lab, for what one host's provider knows of the others (which are up, say). Never
    // take another host's lock while holding this one's.
    Lab &lab() const { return m_lab; }
    Host &host() const { return m_host; }
    const Schema &schema() const { return m_schema; }
    const ClassDef &cls() const { return m_cls; }
    NamespaceKind kind() const { return m_schema.kind(); }
    QString nameSpace() const { return m_schema.nameSpace(); }
    bool isV1() const { return m_schema.isV1(); }
    bool isV2() const { return m_schema.isV2(); }
    // The WQL text when the rows are enumerated for a query, else empty. Rows are filtered
    // by the query afterwards; a provider whose rows exist only when asked for (a ping to
    // an address) may read what was asked from it.
    const QString &queryText() const { return m_queryText; }

    // A row of this class (or of another class of the namespace) with its defaults, its
    // server and namespace set.
    wmi::ObjectData newInstance() const;
    wmi::ObjectData newInstance(const QString &className) const;
    // The full path text \\HOST\namespace:Class.Key="v" of a row, as references carry it.
    QString pathText(const wmi::ObjectData &row) const;
    // The same context for another class of the namespace (throws for an unknown class).
    ProviderContext forClass(const QString &className) const;
    // The host's static instances of this class in this namespace.
    Rows &staticInstances() const;

private:
    Lab &m_lab;
    Host &m_host;
    const Schema &m_schema;
    const ClassDef &m_cls;
    QString m_queryText;
};

// A provider's refusal of a method call: the call returns with this ReturnValue and nothing
// changed. Throw it before changing anything.
struct MethodRefusal {
    quint32 returnValue;
};

class MethodCall {
public:
    MethodCall(const ProviderContext &ctx, const MethodDef &def, wmi::ObjectPath target,
               std::optional<wmi::ObjectData> instance, wmi::ObjectData in,
               QHash<QString, QVector<wmi::ObjectData>> embedded, wmi::ObjectData out);

    const ProviderContext &ctx() const { return m_ctx; }
    Host &host() const { return m_ctx.host(); }
    const MethodDef &def() const { return m_def; }
    const QString &method() const { return m_def.name; }
    const wmi::ObjectPath &target() const { return m_target; }
    // The instance the method was called on; null for a call on the class.
    const wmi::ObjectData *instance() const { return m_instance ? &*m_instance : nullptr; }

    // An in-parameter, already coerced to its declared type; null when not given.
    wmi::WmiValue in(const QString &name) const;
    bool given(const QString &name) const { return !in(name).isNull(); }
    // The instances of an embedded-instance parameter, parsed before the provider ran
    // (one element for a scalar parameter; empty when not given). An instance of a class of
    // this namespace comes with the class's properties and types, defaults for those the text
    // leaves out.
    QVector<wmi::ObjectData> embedded(const QString &name) const;

    void out(const QString &name, const wmi::WmiValue &v);
    void returns(quint32 code);
    [[noreturn]] void refuse(quint32 code) const { throw MethodRefusal{code}; }
    // Starts a job on the host: ReturnValue 4096 and Job the job's path in this namespace.
    std::shared_ptr<const Job> startJob(JobSpec spec);

    const wmi::ObjectData &outParams() const { return m_out; }

private:
    const ProviderContext &m_ctx;
    const MethodDef &m_def;
    wmi::ObjectPath m_target;
    std::optional<wmi::ObjectData> m_instance;
    wmi::ObjectData m_in;
    QHash<QString, QVector<wmi::ObjectData>> m_embedded;
    wmi::ObjectData m_out;
};

class Provider {
public:
    virtual ~Provider() = default;
    // Every instance of ctx.cls() itself (subclasses have their own providers).
    // Default: the static instances.
    virtual void enumerate(const ProviderContext &ctx, Rows &rows);
    // Default: enumerate and compare the keys.
    virtual std::optional<wmi::ObjectData> get(const ProviderContext &ctx, const wmi::ObjectPath &path);
    // Default: WmiError(NotSupported).
    virtual void invoke(MethodCall &call);
    // Defaults: create, update or remove a static instance.
    virtual wmi::ObjectPath put(const ProviderContext &ctx, const wmi::ObjectData &instance, int flags);
    virtual void remove(const ProviderContext &ctx, const wmi::ObjectPath &path);
};

// The behaviour of one class, bound to it by name. Without an enumerate hook the class keeps
// static instances; with one and no put or delete hook, Put_ and Delete_ are refused (its
// rows are made from the host model and have nowhere to be stored). Each hook is given once.
class ClassHooks : public Provider {
public:
    using EnumerateFn = std::function<void(const ProviderContext &, Rows &)>;
    using GetFn = std::function<std::optional<wmi::ObjectData>(const ProviderContext &, const wmi::ObjectPath &)>;
    using MethodFn = std::function<void(MethodCall &)>;
    using PutFn = std::function<wmi::ObjectPath(const ProviderContext &, const wmi::ObjectData &, int flags)>;
    using DeleteFn = std::function<void(const ProviderContext &, const wmi::ObjectPath &)>;

    explicit ClassHooks(QString className) : m_className(std::move(className)) {}
    const QString &className() const { return m_className; }

    ClassHooks &enumerate(EnumerateFn fn);
    // A class with many rows should give one that finds a row by its keys; without it, Get
    // (and every associator end) enumerates the class.
    ClassHooks &onGet(GetFn fn);
    ClassHooks &onMethod(const QString &method, MethodFn fn);
    ClassHooks &onPut(PutFn fn);
    ClassHooks &onDelete(DeleteFn fn);

    bool enumerates() const { return bool(m_enumerate); }
    bool gets() const { return bool(m_get); }
    bool puts() const { return bool(m_put); }
    bool deletes() const { return bool(m_delete); }
    QStringList methodNames() const;

    void enumerate(const ProviderContext &ctx, Rows &rows) override;
    std::optional<wmi::ObjectData> get(const ProviderContext &ctx, const wmi::ObjectPath &path) override;
    void invoke(MethodCall &call) override;
    wmi::ObjectPath put(const ProviderContext &ctx, const wmi::ObjectData &instance, int flags) override;
    void remove(const ProviderContext &ctx, const wmi::ObjectPath &path) override;

private:
    [[noreturn]] void given(const char *hook) const;
    QString m_className;
    EnumerateFn m_enumerate;
    GetFn m_get;
    QHash<QString, QPair<QString, MethodFn>> m_methods; // lower-case name -> name, hook
    PutFn m_put;
    DeleteFn m_delete;
};

// Hooks by class name, for every namespace that describes the class.
class Bindings {
public:
    // The class's hooks, made on first use; several files may add hooks to one class.
    ClassHooks &bind(const QString &className);
    std::shared_ptr<ClassHooks> find(const QString &className) const; // case-insensitive
    QVector<std::shared_ptr<ClassHooks>> all() const { return m_order; }

private:
    QHash<QString, std::shared_ptr<ClassHooks>> m_hooks; // lower-case class name
    QVector<std::shared_ptr<ClassHooks>> m_order;
};

// Whether a row has the keys of a path (names and string values without regard to case).
bool keysMatch(const wmi::ObjectData &row, const wmi::ObjectPath &path);
// A key of a path by name; the one unnamed key of a Class="v" path answers to any name.
wmi::WmiValue pathKey(const wmi::ObjectPath &path, const QString &name);

} // namespace hostsim
