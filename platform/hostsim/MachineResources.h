#pragma once
// A simulated machine's resources: the resource allocation settings of its current
// configuration as the first-generation provider lists them (providers/ResourceClasses.cpp):
// IDE and SCSI controllers, disk and DVD drives on them, virtual hard disks and DVD media in
// the drives, and synthetic and emulated network adapters. Used under the host's lock.
//
// A resource's InstanceID is "Microsoft:" + the machine's Name + "\" + its device id; its
// Parent is the parent resource's path text (a drive's controller, a medium's drive). A
// network adapter's Connection is the path of the switch port it is connected to.
//
// A lab file may describe a machine's devices under its "devices" key; without it a machine
// gets a device set from its "disks" and "media" lists and the switch ports that lead to it:
//
//     "devices": {
//       "scsi": true,            // a synthetic SCSI controller (default: true)
//       "dvd": true,             // a DVD drive on the second IDE controller (default: true)
//       "physicalDvd": "D:",     // the DVD drive holds this drive of the host instead of media[0]
//       "legacyAdapters": 1 }    // emulated adapters, connected to nothing (default: 0)
//
// The first disk sits on the first IDE controller at position 0, further disks on the SCSI
// controller (or at position 1 of the first IDE controller when there is none). Every port
// of the host's switches that leads to the machine gets a synthetic adapter connected to it.
#include "platform/wmi/WmiValue.h"

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <vector>

namespace hostsim {

class Host;
struct VirtualMachine;

// The kinds of resource the provider knows, each with the texts of its default instance.
enum class ResourceKind {
    IdeController,
    ScsiController,
    DiskDrive,
    DvdDrive,
    HardDisk,
    DvdMedium,
    SyntheticAdapter,
    EmulatedAdapter,
};

struct ResourceKindInfo {
    ResourceKind kind;
    const char *className;
    quint16 resourceType;
    const char *resourceSubType;
    const char *caption;
    const char *elementName;
    const char *allocationUnits;
    const char *poolGuid; // the default instance is "Microsoft:Definition\<pool>\Default"
};
const std::vector<ResourceKindInfo> &resourceKinds();
const ResourceKindInfo &kindInfo(ResourceKind kind);
// The kind of a class and subtype (case-insensitive); nullptr when the provider knows none.
const ResourceKindInfo *kindOf(const QString &className, const QString &resourceSubType);

QString defaultResourceInstanceId(const ResourceKindInfo &kind);

struct VirtualResource {
    ResourceKind kind = ResourceKind::IdeController;
    QString deviceId;  // the InstanceID's part after the machine's Name and a backslash
    QString parentId;  // the parent resource's deviceId; empty: none
    QString elementName;
    QString caption;
    QString address;        // a controller's or drive's position, an adapter's MAC address
    QStringList connection; // a medium's file or host drive
    QStringList hostResource;
    QString port; // a network adapter's switch port (its Name); empty: connected to nothing
    bool staticMacAddress = false;
    QStringList virtualSystemIdentifiers;
    quint64 virtualQuantity = 1;
    quint64 reservation = 1;
    quint64 limit = 1;
    quint32 weight = 0;
    // Properties the row shows as null whatever the fields say (tests of null handling).
    QStringList nulls;

    const ResourceKindInfo &info() const { return kindInfo(kind); }
    QString className() const { return QLatin1String(info().className); }
};

// Builders for lab files, tests and the providers; each returns the new resource's deviceId.
QString addIdeController(VirtualMachine &m, int position);
QString addScsiController(VirtualMachine &m);
QString addDrive(VirtualMachine &m, const QString &controllerId, int position, bool dvd);
// A virtual hard disk, an image file or (physical) a drive of the host in a drive.
QString addMedium(VirtualMachine &m, const QString &driveId, const QString &path, bool physical = false);
QString addAdapter(VirtualMachine &m, bool synthetic, const QString &port = {});

VirtualResource *findResource(VirtualMachine &m, const QString &deviceId);
const VirtualResource *findResource(const VirtualMachine &m, const QString &deviceId);
// The InstanceID of a resource of the machine.
QString resourceInstanceId(const VirtualMachine &m, const VirtualResource &r);
// The machine's resource an InstanceID names (case-insensitive); null when it names none.
VirtualResource *resourceOfInstanceId(VirtualMachine &m, const QString &instanceId);

// Gives every machine of the host its devices from its lab entry (after the network is
// loaded, so that adapters find their ports). Throws corvana::Exception for a bad entry.
void loadMachineResources(Host &host);

} // namespace hostsim
