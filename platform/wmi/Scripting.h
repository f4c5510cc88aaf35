#pragma once
// The WMI scripting object model: locator, services, object sets, objects, properties and
// methods. Objects are handles: copies share one object, as the platform's references do.
//
// Rules the platform enforces and so do we: a Locator needs a ThreadScope on its thread; a
// Services object (and every object it returned) reaches its host only from the thread
// that connected it.
#include "platform/wmi/Backend.h"
#include "platform/wmi/ObjectData.h"
#include "platform/wmi/WmiError.h"
#include "platform/wmi/WmiValue.h"

#include <QStringList>
#include <memory>
#include <thread>

namespace wmi {

namespace flags {
enum : int {
    ReturnImmediately = 16,
    ForwardOnly = 32,
    ConnectUseMaxWait = 128,
};
}

class Object;
class Services;
namespace detail {
struct ServicesState;
}

class Property {
public:
    QString Name() const;
    CimType CIMType() const;
    bool IsArray() const;
    WmiValue Value() const;
    // Coerces to the declared type; throws WmiError(TypeMismatch) when it cannot.
    void SetValue(const WmiValue &v);

private:
    friend class Properties;
    Property(std::shared_ptr<ObjectData> obj, int index);
    PropertyData &data() const; // found again by name when the object was refreshed
    std::shared_ptr<ObjectData> m_obj;
    int m_index;
    QString m_name;
};

class Properties {
public:
    Property Item(const QString &name) const; // throws WmiError(NotFound)
    bool Has(const QString &name) const;
    int Count() const;
    Property At(int i) const;
    QStringList Names() const;

private:
    friend class Object;
    explicit Properties(std::shared_ptr<ObjectData> obj) : m_obj(std::move(obj)) {}
    std::shared_ptr<ObjectData> m_obj;
};

class Method {
public:
    QString Name() const { return m_data.name; }
    Object InParameters() const;  // a class object; null when the method takes none
    Object OutParameters() const;

private:
    friend class Object;
    Method(MethodData d, std::shared_ptr<detail::ServicesState> svc) : m_data(std::move(d)), m_svc(std::move(svc)) {}
    MethodData m_data;
    std::shared_ptr<detail::ServicesState> m_svc;
};

class ObjectSet;

class Object {
public:
    Object() = default;
    bool isNull() const { return !m_obj; }

    Properties Properties_() const;
    // Shorthands for Properties_().Item(name).Value() / .SetValue(v).
    WmiValue Get(const QString &name) const;
    void Set(const QString &name, const WmiValue &v);

    Method Methods_(const QString &name) const; // throws WmiError(InvalidMethod)
    Object SpawnInstance_(int flags = 0) const;
    Object ExecMethod_(const QString &method, const Object &inParams = {}, int flags = 0) const;
    ObjectPath Path_() const;
    Object Clone_() const;
    ObjectPath Put_(int flags = 0);
    void Refresh_();
    void Delete_();
    ObjectSet Associators_(const QString &assocClass = {}, const QString &resultClass = {},
                           const QString &resultRole = {}, const QString &role = {}) const;
    // 1: CIM DTD 2.0 instance text. Throws WmiError(InvalidParameter) for other formats.
    QString GetText_(int format) const;

    const ObjectData &data() const;
    // An object made on the client from data (a parsed CIM-XML text, a test's row).
    static Object fromData(ObjectData data, std::shared_ptr<detail::ServicesState> svc = {});

private:
    friend class Services;
    friend class ObjectSet;
    friend class Method;
    std::shared_ptr<ObjectData> m_obj;
    std::shared_ptr<detail::ServicesState> m_svc;
};

// Forward-only rows of a query. Next() gives false at the end and throws WmiError when a
// row cannot be fetched.
class ObjectSet {
public:
    ObjectSet() = default;
    bool Next(Object &out);

private:
    friend class Services;
    friend class Object;
    ObjectSet(std::unique_ptr<RowStream> rows, std::shared_ptr<detail::ServicesState> svc);
    std::shared_ptr<RowStream> m_rows;
    std::shared_ptr<detail::ServicesState> m_svc;
};

class Services {
public:
    Services() = default;
    bool isNull() const { return !m_svc; }
    ObjectSet ExecQuery(const QString &query, const QString &language = QStringLiteral("WQL"),
                        int flags = flags::ReturnImmediately);
    Object Get(const QString &pathOrClass = {});
    Object ExecMethod(const QString &objectPath, const QString &method, const Object &inParams = {});
    void Delete(const QString &objectPath);
    QString Server() const;
    QString NameSpace() const;

private:
    friend class Locator;
    std::shared_ptr<detail::ServicesState> m_svc;
};

class Locator {
public:
    Locator(); // throws WmiError(NotInitialized) without a ThreadScope
    Services ConnectServer(const QString &server = {}, const QString &nameSpace = {}, const QString &user = {},
                           const QString &password = {}, const QString &locale = {},
                           const QString &authority = {}, int securityFlags = 0);

private:
    std::thread::id m_owner;
};

namespace detail {
struct ServicesState {
    std::shared_ptr<Connection> conn;
    std::thread::id owner;
    void checkThread() const; // throws WmiError(WrongThread / NotInitialized)
};
} // namespace detail

} // namespace wmi
