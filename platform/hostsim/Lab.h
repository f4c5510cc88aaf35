#pragma once
// The simulated lab: the host directory, and the WMI backend that answers for it. Hosts are
// found by name or address without regard to case; "." and "localhost" (and the computer's
// own name) are the local host. A lab is built in code by tests or read from a lab file
// (see LabFile.h); the program installs the embedded default lab (DefaultLab.h).
//
//     auto lab = hostsim::Lab::create();
//     lab->addHost({.name = "HV1", .version = "6.1.7601", .credentials = {{"LAB\\admin", "pw"}}});
//     wmi::setBackend(lab);
//     lab->faults().fail(FaultMatch::query("Msvm_ComputerSystem"), wbem::Failed, 1);
//     ... lab->log().count(CallKind::Query, "HV1") ...
#include "platform/hostsim/CallLog.h"
#include "platform/hostsim/ClassDescriptions.h"
#include "platform/hostsim/Faults.h"
#include "platform/hostsim/Host.h"
#include "platform/wmi/Backend.h"

#include <QJsonObject>
#include <functional>
#include <map>

namespace hostsim {

class Lab : public wmi::Backend, public std::enable_shared_from_this<Lab> {
public:
    static std::shared_ptr<Lab> create();
    ~Lab() override;

    std::shared_ptr<Host> addHost(HostConfig config);
    // nullptr when no host answers to the name.
    std::shared_ptr<Host> host(const QString &nameOrAddress) const;
    std::shared_ptr<Host> localHost() const;
    QVector<std::shared_ptr<Host>> hosts() const;

    Faults &faults() { return m_faults; }
    CallLog &log() { return m_log; }

    // Further classes for one namespace of this lab only (tests' own classes): described as
    // the standard ones are (ClassDescriptions.h, without #pragma namespace), after them,
    // with their hooks. Call before the first connection.
    using Binder = std::function<void(Bindings &)>;
    void addClasses(NamespaceKind kind, const QString &description, Binder bind = {});
    // The classes of a namespace as a host of that version has them (built once, shared).
    std::shared_ptr<const Schema> schema(NamespaceKind kind, const OsVersion &version);

    // wmi::Backend. Throws WmiError: RPC server unavailable (unknown or unreachable host),
    // access denied (credentials), Invalid namespace.
    std::shared_ptr<wmi::Connection> connect(const wmi::ConnectParams &params) override;

private:
    Lab() = default;
    mutable std::mutex m_mutex;
    QVector<std::shared_ptr<Host>> m_hosts;
    Faults m_faults;
    CallLog m_log;
    QVector<ClassDecl> m_classes;    // the lab's own
    std::shared_ptr<Bindings> m_hooks; // theirs
    std::map<std::tuple<int, int, int>, std::shared_ptr<const Schema>> m_schemas;
};

} // namespace hostsim
