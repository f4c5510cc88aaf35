#pragma once
// One small lab machine with every kind of device: two IDE controllers, a SCSI controller,
// a disk on the first IDE controller and one on the SCSI controller, a DVD drive with an
// image, a synthetic adapter on a switch port and an emulated adapter connected to nothing.
#include "inventory/InventoryFixture.h"

#include "core/devices/HyperVDeviceItem.h"

namespace devtest {

inline const QString kMachine = QStringLiteral("D0000000-0000-0000-0000-000000000001");
inline const QString kOther = QStringLiteral("D0000000-0000-0000-0000-000000000002");

inline const char *const kMachines = R"([
  { "name": "D0000000-0000-0000-0000-000000000001", "elementName": "Every", "enabledState": 3,
    "disks": ["C:\\VMs\\Every.vhdx", "C:\\VMs\\Every-data.vhdx"], "media": ["C:\\ISO\\setup.iso"],
    "devices": { "legacyAdapters": 1 } },
  { "name": "D0000000-0000-0000-0000-000000000002", "elementName": "Other", "enabledState": 3,
    "disks": ["C:\\VMs\\Other.vhdx"] }
])";

// The machine's resources in the order the lab's loader makes them (the synthetic adapter
// comes last, once its port exists).
enum Res { Ide0, Ide1, Scsi, IdeDrive, IdeDisk, ScsiDrive, ScsiDisk, DvdDrive, Iso, Emulated, Synthetic };

struct DeviceLab : invtest::Lab {
    QString portName;

    explicit DeviceLab(bool v2) : invtest::Lab(v2)
    {
        addMachines(kMachines);
        read(QString(), QStringLiteral("0"));
        std::lock_guard l(sim->mutex());
        hostsim::VirtualSwitch &sw = sim->network().addSwitch(QStringLiteral("Lab LAN"));
        portName = sim->network().addPort(sw, hostsim::SwitchPort::Link::Machine, kMachine, QStringLiteral("Every")).name;
        hostsim::addAdapter(*sim->hyperV().machine(kMachine), true, portName);
    }

    bool readDevices(const QString &name = kMachine)
    {
        return core->GetVirtualMachineRecourcesInt(wmi::Services(), name, host, nullptr);
    }

    std::shared_ptr<THyperVDeviceCollection> devices(const QString &name = kMachine)
    {
        const auto m = machine(name);
        return m ? m->HyperVDeviceCollection : nullptr;
    }

    // The device whose InstanceID ends with the text.
    std::shared_ptr<THyperVDeviceItem> device(const QString &idEnd, const QString &name = kMachine)
    {
        TModelGuard g(core->ModelLock);
        for (const auto &d : *devices(name))
            if (d->InstanceID.text().endsWith(idEnd, Qt::CaseInsensitive))
                return d;
        return nullptr;
    }

    QStringList deviceIds(const QString &name = kMachine)
    {
        TModelGuard g(core->ModelLock);
        QStringList out;
        for (const auto &d : *devices(name))
            out << d->InstanceID.text();
        out.sort();
        return out;
    }

    // The host's resource of a kind (the first), under the host's lock.
    template <class Fn>
    void onSimResource(hostsim::ResourceKind kind, Fn fn)
    {
        std::lock_guard l(sim->mutex());
        for (hostsim::VirtualResource &r : sim->hyperV().machine(kMachine)->resources)
            if (r.kind == kind) {
                fn(r);
                return;
            }
        QFAIL("no resource of that kind");
    }
    QString simInstanceId(hostsim::ResourceKind kind)
    {
        QString id;
        onSimResource(kind, [&](hostsim::VirtualResource &r) {
            id = hostsim::resourceInstanceId(*sim->hyperV().machine(kMachine), r);
        });
        return id;
    }
};

} // namespace devtest
