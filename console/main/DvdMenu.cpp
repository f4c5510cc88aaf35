/*
 * Fills a machine's DVD submenu from the core's device snapshots and carries out the chosen action
 * on the host. Build reads the devices first when the machine has none yet, then gives each drive
 * its own submenu whose actions hold only keys and InstanceID strings. A triggered action reaches
 * ProcessDVD, which looks everything up afresh, takes out a held image, and for Browse and Insert
 * attaches a new one. ReadDevices then brings the core's copy up to date, so the next Build shows
 * the result. Host calls go through RunOnHost, which turns a failure into a HostError to show.
 * Event processing during the waits can change the model, so items are looked up by key again
 * rather than kept.
 */
#include "console/main/DvdMenu.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "console/main/RemoteBrowse.h"
#include "console/main/RunOnHost.h"
#include "console/widgets/ConsoleImages.h"
#include "core/Corvana.h"
#include "core/devices/DeviceChangeSupport.h"
#include "core/devices/HyperVDeviceItem.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "platform/runtime/Waits.h"

#include <QMenu>

namespace {

const QString kIsoImage = QStringLiteral("ISO Disk Image");

MachineKey keyOf(const TNodeData &k) { return MachineKey{k.HostKey, k.MachineKey}; }

// The device's children (of a subtype containing subType; empty: any), in collection order,
// as the device model finds them: Parent is the device's path, or its stripped text holds it.
std::vector<const DeviceSnapshot *> childrenOf(const std::vector<DeviceSnapshot> &devices, const DeviceSnapshot &parent,
                                               const QString &subType = {})
{
    std::vector<const DeviceSnapshot *> r;
    // The results point into devices, so that vector must outlive them and stay unchanged. The
    // guard on an empty Path matters because every string contains the empty string, and each
    // device would otherwise count as a child.
    for (const DeviceSnapshot &d : devices)
        if ((subType.isEmpty() || d.ResourceSubType.contains(subType)) &&
            (d.Parent == parent.Path || (!parent.Path.isEmpty() && d.ParentAsStrippedString().contains(parent.Path))))
            r.push_back(&d);
    return r;
}

const DeviceSnapshot *byId(const std::vector<DeviceSnapshot> &devices, const QString &id)
{
    for (const DeviceSnapshot &d : devices)
        if (d.InstanceID == id)
            return &d;
    return nullptr;
}

QString fileNameOf(const QString &path)
{
    // The later of the two separators wins. For "C:\ISO\setup.iso" the index is 6 and mid(7) gives
    // "setup.iso"; with no separator both searches give -1, and mid(0) returns the whole text.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(slash + 1);
}

} // namespace

TDvdMenu::TDvdMenu(TMainContext &context, QMenu &menu) : QObject(&menu), m_context(context), m_menu(menu) {}

void TDvdMenu::ReadDevices(const TNodeData &machineKey)
{
    const auto host = m_context.ServerByKey(machineKey.HostKey);
    if (!host)
        return;
    // The lambda uses the host item taken just above, and RunOnHost returns once the call has
    // ended. A failure is shown here and not passed on, so callers carry on with whatever devices
    // the core holds.
    const HostError failure = RunOnHost([&] {
        m_context.Core().GetVirtualMachineRecourcesInt(wmi::Services(), machineKey.MachineKey, host, nullptr);
    });
    if (failure.IsError())
        ShowHostError(QStringLiteral("Reading the machine's devices"), failure, &m_context.Form());
}

void TDvdMenu::Build(const TNodeData &machineKey)
{
    TCorvana &core = m_context.Core();
    const auto machine = core.machineSnapshot(keyOf(machineKey));
    if (!machine)
        return;
    // This snapshot only answers whether a read is needed. The device list is fetched after the
    // read, because a list taken earlier would lack what the read brought in.
    if (!machine->GotDevices) {
        const TPleaseWait wait(m_context);
        ReadDevices(machineKey);
    }
    const TImageList &images = m_context.MainImages();
    const std::vector<DeviceSnapshot> devices = core.devicesOf(keyOf(machineKey));
    int number = 0;
    for (const DeviceSnapshot &drive : devices) {
        if (!drive.ResourceSubType.contains(QLatin1String("DVD Drive")))
            continue;
        // The counter rises only for DVD drives, so other devices leave no gaps: the first drive
        // gets the caption "DVD Drive 1" and the object name "dvdDrive1".
        QMenu *item = m_menu.addMenu(images.Icon(ConsoleImages::DvdDrive), QStringLiteral("DVD Drive %1").arg(++number));
        item->setObjectName(QStringLiteral("dvdDrive%1").arg(number));
        const QString driveId = drive.InstanceID;
        // The outer lambda borrows Build's locals and is used only inside this loop pass. The
        // inner one copies all it needs, since it runs on a later click, when those locals are
        // gone.
        auto choice = [&](int image, const QString &caption, Choice c, const QString &mediumId = {}) {
            QAction *a = item->addAction(images.Icon(image), caption);
            connect(a, &QAction::triggered, this,
                    [this, machineKey, c, driveId, mediumId] { ProcessDVD(machineKey, c, driveId, mediumId); });
        };
        choice(ConsoleImages::Disc, QStringLiteral("Browse..."), Choice::Browse);
        choice(ConsoleImages::Disc, QStringLiteral("Insert \"Hyper-V Integration Services Setup\""), Choice::Insert);
        const auto media = childrenOf(devices, drive, QStringLiteral("Virtual"));
        // Only the first matching child decides whether Eject is offered, and its InstanceID
        // travels with the action. Browse and Insert pass no medium, which makes ProcessDVD search
        // for one itself.
        if (!media.empty() && media.front()->ElementName == kIsoImage)
            choice(ConsoleImages::Eject, QStringLiteral("Eject (") + fileNameOf(media.front()->Connection) + QLatin1Char(')'),
                   Choice::Eject, media.front()->InstanceID);
    }
    if (number == 0)
        m_menu.addAction(images.Icon(ConsoleImages::ErrorCross), QStringLiteral("No Drives found"));
}

QString TDvdMenu::BrowseHost(const TNodeData &machineKey, const QString &startPath)
{
    const auto host = m_context.Core().hostSnapshot(machineKey.HostKey);
    if (!host)
        return {};
    // A picker that returns no value becomes an empty string, which ProcessDVD takes as nothing to
    // insert.
    return PickRemotePath(*host, startPath, false).value_or(QString());
}

void TDvdMenu::ProcessDVD(const TNodeData &machineKey, Choice choice, const QString &driveId, const QString &mediumId)
{
    const TPleaseWait wait(m_context);
    TCorvana &core = m_context.Core();
    const std::vector<DeviceSnapshot> devices = core.devicesOf(keyOf(machineKey));
    // The drive may have gone since the menu was built. In that case, or when the host is gone,
    // nothing is changed and no message appears.
    const DeviceSnapshot *drive = byId(devices, driveId);
    auto host = m_context.ServerByKey(machineKey.HostKey);
    if (!drive || !host)
        return;
    const DeviceSnapshot *medium = nullptr;
    if (!mediumId.isEmpty()) {
        // An eject names its medium, so if that medium is gone, medium stays null and no other one
        // is removed in its place.
        medium = byId(devices, mediumId);
    } else if (const auto children = childrenOf(devices, *drive); !children.empty()) {
        medium = children.front();
    }

    // An image the drive holds comes out first: the eject item does only this.
    HostError failure;
    if (medium && medium->ElementName == kIsoImage) {
        const QString id = medium->InstanceID;
        failure = RunOnHost([&] { core.RemoveDeviceInt(wmi::Services(), host, machineKey.MachineKey, nullptr, {}, id); });
        // This refreshes the core only. The local devices vector still holds the state from before
        // the eject, which is why the insert below asks the core for the drive again.
        ReadDevices(machineKey);
    }
    // The path stays empty after a failed eject, for the Eject choice, and when no file was
    // picked. An empty path skips the insert, so an eject failure is not overwritten and still
    // reaches the message at the end.
    QString path;
    if (!failure.IsError() && choice != Choice::Eject) {
        if (choice == Choice::Insert) {
            if (const auto h = core.hostSnapshot(machineKey.HostKey))
                path = h->SystemDirectory + QStringLiteral("\\vmguest.iso");
        } else if (const auto m = core.machineSnapshot(keyOf(machineKey))) {
            path = BrowseHost(machineKey, m->ExternalDataRoot);
        }
    }
    host = m_context.ServerByKey(machineKey.HostKey); // a browser's loop ran meanwhile
    if (!path.isEmpty() && host) {
        failure = RunOnHost([&] {
            const std::shared_ptr<THyperVDeviceItem> driveItem = core.deviceByKey(keyOf(machineKey), driveId);
            PropertyChangeList values;
            values.AddObject(QStringLiteral("Connection"), wmi::WmiValue(path));
            wmi::Object out, job;
            const int result = core.CreateNewDeviceInt(wmi::Services(), host, machineKey.MachineKey, driveItem,
                                                       QStringLiteral("21"), QStringLiteral("Microsoft Virtual CD/DVD Disk"),
                                                       values, out, job, QString());
            // The re-read below is to show the new medium: its job ends first.
            if (result == 4096)
                devicechanges::JobDone(job, QStringLiteral("AddVirtualSystemResources"));
        });
    }
    // Runs after success and failure alike, and before the message, so the core already holds the
    // host's present devices when the user reads the error.
    ReadDevices(machineKey);
    if (failure.IsError())
        ShowHostError(choice == Choice::Eject ? QStringLiteral("Ejecting the image") : QStringLiteral("Inserting the image"),
                      failure, &m_context.Form());
}
