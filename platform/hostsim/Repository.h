#pragma once
// The CIM repository of one namespace of one host: queries (polymorphic over subclasses),
// Get by path, ASSOCIATORS OF over association instances, method dispatch, Put and Delete.
// The connection logs the call, applies faults and takes the host's lock before any of it.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/wql/Wql.h"

namespace hostsim {

class Lab;

class Repository {
public:
    Repository(Lab &lab, Host &host, std::shared_ptr<const Schema> schema);

    const Schema &schema() const { return *m_schema; }
    // Throws WmiError: InvalidClass, InvalidQuery.
    Rows select(const wql::SelectQuery &q, const QString &queryText = {}) const;
    Rows associators(const wql::AssociatorsQuery &q) const;
    // Instances of the class and of every subclass.
    Rows enumerate(const ClassDef &cls, const QString &queryText = {}) const;
    // An instance by path (in this namespace or one the path names); nullopt when there is
    // none. Throws for an unknown class, namespace or malformed keys.
    std::optional<wmi::ObjectData> find(const wmi::ObjectPath &path) const;
    wmi::ObjectData get(const QString &pathOrClass) const; // throws NotFound as well
    wmi::ObjectData invoke(const QString &objectPath, const QString &method, const wmi::ObjectData *inParams) const;
    wmi::ObjectPath put(const wmi::ObjectData &instance, int flags) const;
    void remove(const QString &objectPath) const;

private:
    // The repository of the namespace a path names (this one when it names none).
    Repository forPath(const wmi::ObjectPath &path) const;
    const ClassDef &classOf(const QString &name) const;
    void finish(wmi::ObjectData &row) const;
    wmi::ObjectData conformed(const wmi::ObjectData &parsed) const;

    Lab &m_lab;
    Host &m_host;
    std::shared_ptr<const Schema> m_schema;
};

} // namespace hostsim
