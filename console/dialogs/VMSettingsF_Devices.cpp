// The settings dialog's device additions: controllers, drives with their media, network
// adapters, and the adapters' switch connections.
#include "console/dialogs/VMSettingsF.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "core/Corvana.h"
#include "core/devices/DeviceChangeSupport.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

namespace {

// The operation names are only handed to HostError and JobDone, to say where a failure came from;
// the calls themselves are made in the core.
const QString kAdd = QStringLiteral("AddVirtualSystemResources");
const QString kModify = QStringLiteral("ModifyVirtualSystemResources");
const QString kSyntheticClass = QStringLiteral("Msvm_SyntheticEthernetPortSettingData");
const QString kEmulatedClass = QStringLiteral("Msvm_EmulatedEthernetPortSettingData");

} // namespace

// Adds one device through the core and turns its numeric result into a HostError, empty on
// success. An empty ParentId adds without a parent device, as for a controller or an adapter;
// otherwise the parent must still be listed, as a controller for its drive or a drive for its
// medium. The new device's id is not returned: callers that need it take it from RefreshIt
// afterwards.
HostError TVMSettings::AddResource(const QString &ParentId, const QString &ResourceType, const QString &ResourceSubType,
                                   const PropertyChangeList &Values, const QString &RecourceDefClass)
{
    TCorvana &core = m_context.Core();
    // Starts as a failure, so that an early return below, when the host or the machine is no
    // longer listed, ends in the "did not add" error instead of passing for success.
    int result = -1;
    const HostError failure = Run([&] {
        const auto host = core.hostByKey(AMachine.HostKey);
        if (!host)
            return;
        if (!core.machineByKey(AMachine))
            return;
        const auto parent = ParentId.isEmpty() ? nullptr : core.deviceByKey(AMachine, ParentId);
        if (!ParentId.isEmpty() && !parent) {
            HostError::Report(HostError::Found(QStringLiteral("The device to add to is no longer listed."), kAdd));
            return;
        }
        wmi::Object out, job;
        // A result of 0 is finished at once, while 4096 comes with a job to wait for. A job that
        // fails sets the result back to -1, which the check after Run turns into an error.
        result = core.CreateNewDeviceInt(wmi::Services(), host, AMachine.Name, parent, ResourceType, ResourceSubType,
                                         Values, out, job, RecourceDefClass);
        // The re-read that follows is to see the new device: its job ends first.
        if (result == 4096 && !devicechanges::JobDone(job, kAdd))
            result = -1;
    });
    if (failure.IsError() || result == 0 || result == 4096)
        return failure;
    return HostError::Found(QStringLiteral("The host did not add the device."), kAdd);
}

// Adds the selected hardware immediately, unlike a drive, which waits for its page's "Apply". The
// tree is rebuilt on the new device only after the re-read has found it.
void TVMSettings::onAddHardware()
{
    const QList<QListWidgetItem *> s = hardwareList->selectedItems();
    if (s.isEmpty() || RefuseWhileRunning())
        return;
    // The entry's shown text picks the branch, so an entry renamed in the list but not here falls
    // through to the last else and adds nothing.
    const QString what = s.first()->text();
    PropertyChangeList values;
    HostError failure;
    if (what == QLatin1String("SCSI Controller")) {
        failure = AddResource({}, QStringLiteral("6"), QStringLiteral("Microsoft Synthetic SCSI Controller"), values, {});
    } else if (what == QLatin1String("Network Adapter")) {
        values.AddObject(QStringLiteral("StaticMacAddress"), wmi::WmiValue(false));
        values.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(QStringLiteral("Network Adapter")));
        // The core sends it as the one element of an array.
        values.AddObject(QStringLiteral("VirtualSystemIdentifiers"), wmi::WmiValue(TCorvana::CreateGuid(false)));
        failure = AddResource({}, QStringLiteral("10"), QStringLiteral("Microsoft Synthetic Ethernet Port"), values,
                              kSyntheticClass);
    } else if (what == QLatin1String("Legacy Network Adapter")) {
        // The legacy adapter gets the same values as the one above except
        // VirtualSystemIdentifiers, and its own class and subtype.
        values.AddObject(QStringLiteral("StaticMacAddress"), wmi::WmiValue(false));
        values.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(QStringLiteral("Legacy Network Adapter")));
        failure = AddResource({}, QStringLiteral("10"), QStringLiteral("Microsoft Emulated Ethernet Port"), values,
                              kEmulatedClass);
    } else {
        return;
    }
    if (failure.IsError()) {
        // The tree stays as it was.
        ShowFailure(QStringLiteral("Adding the ") + what, failure);
        StillThere();
        return;
    }
    // RefreshIt re-reads the devices and hands back the id of the one that is new; it is empty
    // when none turned up, and then there is nothing to select.
    const QString added = RefreshIt();
    if (added.isEmpty() || m_gone)
        return;
    Rebuild(added, QString(), false);
}

void TVMSettings::AddIDEDrive_BuClick()
{
    const QList<QListWidgetItem *> s = AddIDEDrive_LB->selectedItems();
    const QString controller = SelectedId();
    if (s.isEmpty() || controller.isEmpty())
        return;
    // The apply handler takes its target from the combo box and not from the tree, so the combo
    // box has to be moved to the selected controller first.
    ControllersCB->setCurrentIndex(ControllersCB->findData(controller));
    SetController(controller, QString());
    // Nothing is written yet: the page's "Apply" adds the drive, the controller node still
    // selected.
    ShowPage(s.first()->text() == QLatin1String("Hard Drive") ? Disk_SH : DVD_SH);
}

// Adds a drive (type 16 for DVD, 22 for disk) at Position on Controller, then its medium (type 21)
// as a child of that drive. On an error Drive tells how far it got: empty means no new drive was
// identified, filled means the drive is there but its medium failed, and the caller has to deal
// with it. An empty result can also mean that the machine is gone, so callers check m_gone before
// they trust it.
HostError TVMSettings::AttachDrive(const QString &Controller, bool Dvd, int Position, const QString &Connection,
                                   QString &Drive)
{
    // Cleared first, so that a failed add cannot leave an id from an earlier call for PutDriveBack
    // to remove.
    Drive.clear();
    PropertyChangeList at;
    at.AddObject(QStringLiteral("Address"), wmi::WmiValue(qint32(Position)));
    const HostError added =
        AddResource(Controller, Dvd ? QStringLiteral("16") : QStringLiteral("22"),
                    Dvd ? QStringLiteral("Microsoft Synthetic DVD Drive") : QStringLiteral("Microsoft Synthetic Disk Drive"),
                    at, {});
    if (added.IsError())
        return added;
    // The re-read has to come between the two adds: the medium needs the new drive's id as its
    // parent, and AddResource looks that parent up in the core's list.
    Drive = RefreshIt();
    if (m_gone)
        return {};
    if (Drive.isEmpty())
        return HostError::Found(QStringLiteral("The new drive is not among the machine's devices."), kAdd);
    // No connection means an empty drive, which is a complete result and not an error.
    if (Connection.isEmpty())
        return {};
    PropertyChangeList medium;
    medium.AddObject(QStringLiteral("Connection"), wmi::WmiValue(Connection));
    return AddResource(Drive, QStringLiteral("21"),
                       Dvd ? QStringLiteral("Microsoft Virtual CD/DVD Disk") : QStringLiteral("Microsoft Virtual Hard Disk"),
                       medium, {});
}

// Records what AttachDrive needs to build the same drive again. It has to be called before the
// drive is removed, since it reads the current device list. Without a controller there is no place
// to attach to, so the result is then nullopt.
std::optional<TVMSettings::DriveState> TVMSettings::DriveStateOf(const QString &DriveId) const
{
    const std::vector<DeviceSnapshot> devices = Devices();
    const DeviceSnapshot *drive = ById(devices, DriveId);
    const DeviceSnapshot *controller = drive ? ParentOf(devices, *drive) : nullptr;
    if (!controller)
        return std::nullopt;
    const auto media = ChildrenOf(devices, *drive, QString());
    // Only the first medium is kept, and an empty Medium stands for a drive that had none. The
    // values are stored in the struct, so it can be used after the device list has been re-read.
    return DriveState{controller->InstanceID, drive->Address.toInt(), media.empty() ? QString() : media.front()->Connection,
                      drive->ResourceType == 16};
}

// Undoes a failed change after the old drive has already been removed: takes away a half-made new
// drive, attaches the old one from its record, and reports both the failure and how the restoring
// went. The drive comes back as a new device with a new id, which is why the tree is rebuilt on
// the controller and not on the old id.
void TVMSettings::PutDriveBack(const DriveState &Old, const QString &NewDrive, const HostError &Failure)
{
    // A filled NewDrive is the case where the drive was added but its medium was refused. It may
    // sit at the address the old drive had, so it goes first.
    if (!NewDrive.isEmpty()) {
        ShowFailure(QStringLiteral("Removing the new drive"), RemoveResource(NewDrive, QString()));
        RefreshIt();
        if (m_gone)
            return;
    }
    QString back;
    const HostError restored = AttachDrive(Old.Controller, Old.Dvd, Old.Address, Old.Medium, back);
    if (m_gone)
        return;
    const QString what = Old.Dvd ? QStringLiteral("DVD drive") : QStringLiteral("disk");
    // Only the fixed text goes through arg(); the host's message is appended afterwards, so a "%1"
    // inside it would stay as it is.
    MessageDlg((restored.IsError()
                    ? QStringLiteral("Changing the %1 failed, and the old %1 could not be attached again.\n\n")
                    : QStringLiteral("Changing the %1 failed; the old %1 is attached again.\n\n"))
                       .arg(what) +
                   Failure.Message(),
               QMessageBox::Critical, QMessageBox::Ok, this);
    // The first box gives the reason the change failed; this one adds the reason the old drive
    // could not return.
    if (restored.IsError())
        ShowFailure(QStringLiteral("Attaching the old %1 again").arg(what), restored);
    if (!StillThere())
        return;
    Rebuild(Old.Controller, back);
}

// Serves two cases by the selected node. On a disk (type 22) the old drive is removed and a new
// one attached with the page's controller, address and file; on another node, such as the
// controller, a disk is only added.
void TVMSettings::onApplyDisk()
{
    const auto device = SelectedDevice();
    const QString target = ControllersCB->currentData().toString();
    if (!device || target.isEmpty() || AdressCB->currentIndex() < 0)
        return;
    const int address = AdressCB->currentText().toInt();
    const QString file = VHDFileName->text();
    QString reselect = device->InstanceID;
    // The drive as it was, to put back when the new attachment fails.
    std::optional<DriveState> old;
    if (device->ResourceType == 22) {
        CurrentDisk = device->InstanceID;
        // Taken before the removal below, as afterwards the drive is no longer in the device list.
        old = DriveStateOf(device->InstanceID);
        // The removed drive's id will not exist any more, so the rebuilt tree selects its former
        // controller instead.
        if (old)
            reselect = old->Controller;
        // Removal comes before the new attachment because both may use the same address, for
        // instance when only the file was changed.
        const HostError removed = RemoveResource(device->InstanceID, QString());
        if (removed.IsError()) {
            // The drive stays as it is: nothing is added beside it.
            ShowFailure(QStringLiteral("Changing the disk"), removed);
            Rebuild(reselect, device->InstanceID);
            return;
        }
        RefreshIt();
        if (m_gone)
            return;
    }
    QString drive;
    const HostError failure = AttachDrive(target, false, address, file, drive);
    if (m_gone)
        return;
    // Restoring applies only when a drive was there before; a failed plain add is just reported
    // below.
    if (failure.IsError() && old) {
        // The machine never silently loses its disk.
        PutDriveBack(*old, drive, failure);
        return;
    }
    ShowFailure(QStringLiteral("Adding the disk"), failure);
    if (!StillThere())
        return;
    Rebuild(reselect, drive);
}

// On a stopped machine the whole drive is replaced, so controller and address may change along
// with the medium. On a running one only the medium is taken out and inserted, and without a
// selected DVD drive nothing is changed.
void TVMSettings::onApplyDvd()
{
    const auto device = SelectedDevice();
    const QString target = ControllersDVDCB->currentData().toString();
    if (!device)
        return;
    // Empty means that a new drive is being added, not an existing one changed; the branches below
    // test for this.
    CurrentDisk = device->ResourceType == 16 ? device->InstanceID : QString();
    // The medium chosen: none, an image, or a host drive by its DeviceID.
    QString connection;
    if (PhysDVDChb->isChecked()) {
        // Each line is "name=DeviceID". Section 1 runs to the end of the line, so an id that
        // itself contains "=" stays whole: "D:=a=b" gives "a=b". If two lines share a name, the
        // last one counts.
        for (const QString &line : DVDDrivesList)
            if (line.section(QLatin1Char('='), 0, 0) == PhysDVD->currentText())
                connection = line.section(QLatin1Char('='), 1);
    } else if (IsoFile->isChecked()) {
        connection = DVDFileName->text();
    }
    const bool wantMedium = !NoDisk->isChecked();
    const QString what = QStringLiteral("Changing the DVD drive");
    const std::optional<DriveState> old = CurrentDisk.isEmpty() ? std::nullopt : DriveStateOf(CurrentDisk);
    HostError failure;
    QString newest;
    if (Stopped()) {
        // Controller and address matter only when the drive is attached anew, so a missing choice
        // does not stop a change of medium on a running machine.
        if (target.isEmpty() || AdressDVDCB->currentIndex() < 0)
            return;
        if (!CurrentDisk.isEmpty()) {
            failure = RemoveResource(CurrentDisk, QString());
            if (failure.IsError()) {
                // The drive stays as it is: nothing is added beside it.
                ShowFailure(what, failure);
                Rebuild(CurrentDisk);
                return;
            }
            RefreshIt();
            if (m_gone)
                return;
        }
        QString drive;
        failure = AttachDrive(target, true, AdressDVDCB->currentText().toInt(), wantMedium ? connection : QString(), drive);
        if (m_gone)
            return;
        if (failure.IsError() && old) {
            PutDriveBack(*old, drive, failure);
            return;
        }
        // The replaced drive has a new id, and CurrentDisk has to follow it.
        CurrentDisk = drive;
        newest = drive;
    } else if (!CurrentDisk.isEmpty()) {
        // A running machine keeps its drive: only the medium changes.
        const std::vector<DeviceSnapshot> devices = Devices();
        // Set only when a medium was really taken out, so the rollback below never inserts one
        // that is still in the drive.
        bool ejected = false;
        if (const DeviceSnapshot *drive = ById(devices, CurrentDisk)) {
            const auto media = ChildrenOf(devices, *drive, QString());
            if (!media.empty()) {
                failure = RemoveResource(media.front()->InstanceID, QString());
                ejected = !failure.IsError();
                if (ejected)
                    RefreshIt();
            }
        }
        // The new medium goes in only when the drive is empty or was emptied; a failed ejection
        // leaves the old medium where it is. With "no disk" chosen, the ejection was the whole
        // change.
        if (!failure.IsError() && !m_gone && wantMedium) {
            PropertyChangeList medium;
            medium.AddObject(QStringLiteral("Connection"), wmi::WmiValue(connection));
            failure = AddResource(CurrentDisk, QStringLiteral("21"), QStringLiteral("Microsoft Virtual CD/DVD Disk"),
                                  medium, {});
            // The medium it had goes back in.
            if (failure.IsError() && ejected && old && !old->Medium.isEmpty() && !m_gone) {
                PropertyChangeList back;
                back.AddObject(QStringLiteral("Connection"), wmi::WmiValue(old->Medium));
                const HostError restored = AddResource(CurrentDisk, QStringLiteral("21"),
                                                       QStringLiteral("Microsoft Virtual CD/DVD Disk"), back, {});
                MessageDlg(what +
                               (restored.IsError() ? QStringLiteral(" failed, and its old medium could not be inserted "
                                                                    "again.\n\n")
                                                   : QStringLiteral(" failed; its old medium is inserted again.\n\n")) +
                               failure.Message(),
                           QMessageBox::Critical, QMessageBox::Ok, this);
                if (restored.IsError())
                    ShowFailure(QStringLiteral("Inserting the old medium again"), restored);
                // The failure has been shown in the box above; clearing it keeps ShowFailure below
                // from reporting it a second time.
                failure = HostError();
            }
        }
    }
    if (m_gone)
        return;
    ShowFailure(what, failure);
    if (!StillThere())
        return;
    const QString added = RefreshIt();
    if (m_gone)
        return;
    // After a replacement on a stopped machine the target controller is selected. On a running one
    // the drive keeps its id, so it stays selected itself.
    const QString controller = target.isEmpty() || !Stopped() ? QString() : target;
    // The drive's id from AttachDrive goes before this last re-read's result: AttachDrive has
    // already re-read once for the drive, so what is new now may be its medium.
    Rebuild(controller.isEmpty() ? CurrentDisk : controller, newest.isEmpty() ? added : newest, false);
}

// Writes an adapter's changes in two steps: first name and MAC address, on a stopped machine only,
// then the switch connection, which is also changed while it runs. A failure in the first step
// skips the second, and only values that differ from the adapter's current ones are sent.
void TVMSettings::onApplyAdapter(bool legacy)
{
    const AdapterPage &p = adapterPages[legacy ? 1 : 0];
    const auto adapter = SelectedDevice();
    if (!adapter || adapter->ResourceType != 10)
        return;
    const QString cls = legacy ? kEmulatedClass : kSyntheticClass;
    const QString id = adapter->InstanceID;
    TCorvana &core = m_context.Core();
    // A stopped machine takes the name and the address, each when it changed.
    PropertyChangeList values;
    if (Stopped()) {
        const bool isStatic = p.staticMac->isChecked();
        const QString address = isStatic ? RemoveDashes(p.mac->text()) : QStringLiteral("000000000000");
        // The setting arrives as text, so it is compared without regard to case: "True" and "TRUE"
        // both count as static.
        const bool wasStatic = adapter->StaticMacAddress.trimmed().toUpper() == QLatin1String("TRUE");
        // Mode and address are sent as a pair. Going from static to dynamic sends false with
        // twelve zeros; staying dynamic sends nothing, whatever the address field shows; staying
        // static sends them only when the address differs by more than letter case.
        if (isStatic != wasStatic || (isStatic && address.compare(adapter->Address, Qt::CaseInsensitive) != 0)) {
            values.AddObject(QStringLiteral("StaticMacAddress"), wmi::WmiValue(isStatic));
            values.AddObject(QStringLiteral("Address"), wmi::WmiValue(address));
        }
        if (p.name->text() != adapter->ElementName)
            values.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(p.name->text()));
    }
    HostError failure;
    if (values.Count() > 0) {
        // Stays false when the host is no longer listed, so that case ends in the error below too.
        bool done = false;
        failure = Run([&] {
            if (const auto host = core.hostByKey(AMachine.HostKey))
                done = core.SetRecource_SettingDataInt(wmi::Services(), AMachine.Name, host, values, id, cls);
        });
        if (!failure.IsError() && !done)
            failure = HostError::Found(QStringLiteral("The host did not take the change."), kModify);
    }
    if (!failure.IsError() && StillThere()) {
        // The switch's Name, empty for "Not connected"; the adapter's own, empty when it is
        // connected to nothing.
        const QString wanted = p.sw->currentIndex() > 0 ? p.sw->currentData().toString() : QString();
        const QString current = adapter->ConnectionAsSwitchName();
        // On the switch it already uses it keeps its port.
        if (wanted != current) {
            const QString switchText = p.sw->currentText();
            bool done = false;
            failure = Run([&] {
                const auto host = core.hostByKey(AMachine.HostKey);
                if (!host)
                    return;
                done = wanted.isEmpty() ? core.DisConnectNWCardInt(wmi::Services(), host, AMachine.Name, cls, id)
                                        : core.ConnectNWCardInt(wmi::Services(), host, AMachine.Name, cls, id, switchText);
            });
            if (!failure.IsError() && !done)
                failure = HostError::Found(QStringLiteral("The host did not change the connection."), kModify);
        }
    }
    if (m_gone)
        return;
    ShowFailure(QStringLiteral("Changing the network adapter"), failure);
    if (!StillThere())
        return;
    Rebuild(id);
}
