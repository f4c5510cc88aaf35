#pragma once
// One connection to one namespace of a simulated host. Every call is logged, then meets the
// lab's faults, then fails if the host became unreachable, and only then reaches the
// repository under the host's lock.
#include "platform/hostsim/Lab.h"

namespace hostsim {

class SimConnection : public wmi::Connection {
public:
    SimConnection(std::shared_ptr<Lab> lab, std::shared_ptr<Host> host, std::shared_ptr<const Schema> schema,
                  QString requestedServer, QString requestedNamespace);

    QString server() const override;
    QString nameSpace() const override;
    std::unique_ptr<wmi::RowStream> execQuery(const QString &query, const QString &language, int flags) override;
    wmi::ObjectData getObject(const QString &pathOrClass) override;
    wmi::ObjectData execMethod(const QString &objectPath, const QString &method, const wmi::ObjectData *inParams) override;
    wmi::ObjectPath putInstance(const wmi::ObjectData &instance, int flags) override;
    void deleteInstance(const QString &objectPath) override;

private:
    CallRecord record(CallKind kind, const QString &text) const;
    void enter(CallRecord rec, const QString &faultSubject);

    std::shared_ptr<Lab> m_lab;
    std::shared_ptr<Host> m_host;
    std::shared_ptr<const Schema> m_schema;
    QString m_requestedServer;
    QString m_requestedNamespace;
};

} // namespace hostsim
