// The settings dialog's device additions: controllers, drives with their media, network
// adapters, and the adapters' switch connections.
#include "console/dialogs/VMSettingsF.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "core/Corvana.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

namespace {

const QString kAdd = QStringLiteral("AddVirtualSystemResources");
const QString kSyntheticClass = QStringLiteral("Msvm_SyntheticEthernetPortSettingData");
const QString kEmulatedClass = QStringLiteral("Msvm_EmulatedEthernetPortSettingData");

} // namespace

HostError TVMSettings::AddResource(const QString &, const QString &, const QString &, const PropertyChangeList &,
                                   const QString &)
{
    return HostError::Found(QStringLiteral("Devices cannot be added from here yet."), kAdd);
}

void TVMSettings::onAddHardware()
{
    const QList<QListWidgetItem *> s = hardwareList->selectedItems();
    if (s.isEmpty() || RefuseWhileRunning())
        return;
    const QString what = s.first()->text();
    PropertyChangeList values;
    HostError failure;
    if (what == QLatin1String("SCSI Controller")) {
        failure = AddResource({}, QStringLiteral("6"), QStringLiteral("Microsoft Synthetic SCSI Controller"), values, {});
    } else if (what == QLatin1String("Network Adapter")) {
        values.AddObject(QStringLiteral("StaticMacAddress"), wmi::WmiValue(false));
        values.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(QStringLiteral("Network Adapter")));
        values.AddObject(QStringLiteral("VirtualSystemIdentifiers"),
                         wmi::WmiValue::array(wmi::CimType::String, {wmi::WmiValue(TCorvana::CreateGuid(false))}));
        failure = AddResource({}, QStringLiteral("10"), QStringLiteral("Microsoft Synthetic Ethernet Port"), values,
                              kSyntheticClass);
    } else {
        values.AddObject(QStringLiteral("StaticMacAddress"), wmi::WmiValue(false));
        values.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(QStringLiteral("Legacy Network Adapter")));
        failure = AddResource({}, QStringLiteral("10"), QStringLiteral("Microsoft Emulated Ethernet Port"), values,
                              kEmulatedClass);
    }
    ShowFailure(QStringLiteral("Adding the ") + what, failure);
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
    ControllersCB->setCurrentIndex(ControllersCB->findData(controller));
    SetController(controller, QString());
    // Nothing is written yet: the page's "Apply" adds the drive, the controller node still
    // selected.
    ShowPage(s.first()->text() == QLatin1String("Hard Drive") ? Disk_SH : DVD_SH);
}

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
    struct Old {
        QString controller, address, medium;
    };
    std::optional<Old> old;
    if (device->ResourceType == 22) {
        CurrentDisk = device->InstanceID;
        const std::vector<DeviceSnapshot> devices = Devices();
        const DeviceSnapshot *controller = ParentOf(devices, *device);
        const auto media = ChildrenOf(devices, *device, QStringLiteral("Virtual"));
        if (controller)
            reselect = controller->InstanceID;
        old = Old{controller ? controller->InstanceID : QString(), device->Address,
                  media.empty() ? QString() : media.front()->Connection};
        const HostError removed = RemoveResource(device->InstanceID, QString());
        if (removed.IsError()) {
            // The drive stays as it is: nothing is added beside it.
            ShowFailure(QStringLiteral("Changing the disk"), removed);
            Rebuild(reselect);
            return;
        }
        RefreshIt();
        if (m_gone)
            return;
    }
    auto attach = [&](const QString &controller, int position, const QString &path, QString &drive) {
        PropertyChangeList at;
        at.AddObject(QStringLiteral("Address"), wmi::WmiValue(qint32(position)));
        HostError f = AddResource(controller, QStringLiteral("22"), QStringLiteral("Microsoft Synthetic Disk Drive"), at, {});
        drive = f.IsError() ? QString() : RefreshIt();
        if (f.IsError() || m_gone || drive.isEmpty() || path.isEmpty())
            return f.IsError() || drive.isEmpty() || m_gone
                       ? (f.IsError() ? f : HostError::Found(QStringLiteral("The new drive is not listed."), kAdd))
                       : f;
        PropertyChangeList medium;
        medium.AddObject(QStringLiteral("Connection"), wmi::WmiValue(path));
        return AddResource(drive, QStringLiteral("21"), QStringLiteral("Microsoft Virtual Hard Disk"), medium, {});
    };
    QString drive;
    HostError failure = attach(target, address, file, drive);
    if (m_gone)
        return;
    if (failure.IsError() && old && !old->controller.isEmpty()) {
        // The machine never silently loses its disk: the old drive and medium go back.
        if (!drive.isEmpty()) {
            RemoveResource(drive, QString());
            RefreshIt();
        }
        QString back;
        const HostError restored = attach(old->controller, old->address.toInt(), old->medium, back);
        ShowHostError(restored.IsError() ? QStringLiteral("Changing the disk failed, and the old disk could not be "
                                                          "attached again")
                                         : QStringLiteral("Changing the disk failed; the old disk is attached again"),
                      failure, this);
        if (restored.IsError())
            ShowFailure(QStringLiteral("Attaching the old disk again"), restored);
        Rebuild(old->controller, back);
        return;
    }
    ShowFailure(QStringLiteral("Adding the disk"), failure);
    Rebuild(reselect, drive);
}

void TVMSettings::onApplyDvd()
{
    const auto device = SelectedDevice();
    const QString target = ControllersDVDCB->currentData().toString();
    if (!device)
        return;
    CurrentDisk = device->ResourceType == 16 ? device->InstanceID : QString();
    HostError failure;
    QString newest;
    if (Stopped()) {
        if (target.isEmpty() || AdressDVDCB->currentIndex() < 0)
            return;
        if (!CurrentDisk.isEmpty()) {
            failure = RemoveResource(CurrentDisk, QString());
            RefreshIt();
        }
        if (!failure.IsError() && !m_gone) {
            PropertyChangeList at;
            at.AddObject(QStringLiteral("Address"), wmi::WmiValue(qint32(AdressDVDCB->currentText().toInt())));
            failure = AddResource(target, QStringLiteral("16"), QStringLiteral("Microsoft Synthetic DVD Drive"), at, {});
            CurrentDisk = failure.IsError() ? QString() : RefreshIt();
            newest = CurrentDisk;
        }
    } else if (!CurrentDisk.isEmpty()) {
        const std::vector<DeviceSnapshot> devices = Devices();
        if (const DeviceSnapshot *drive = ById(devices, CurrentDisk)) {
            const auto media = ChildrenOf(devices, *drive, QString());
            if (!media.empty()) {
                failure = RemoveResource(media.front()->InstanceID, QString());
                RefreshIt();
            }
        }
    }
    if (m_gone)
        return;
    if (!failure.IsError() && !NoDisk->isChecked() && !CurrentDisk.isEmpty()) {
        QString connection;
        if (PhysDVDChb->isChecked()) {
            for (const QString &line : DVDDrivesList)
                if (line.section(QLatin1Char('='), 0, 0) == PhysDVD->currentText())
                    connection = line.section(QLatin1Char('='), 1);
        } else if (IsoFile->isChecked()) {
            connection = DVDFileName->text();
        }
        PropertyChangeList medium;
        medium.AddObject(QStringLiteral("Connection"), wmi::WmiValue(connection));
        failure = AddResource(CurrentDisk, QStringLiteral("21"), QStringLiteral("Microsoft Virtual CD/DVD Disk"), medium, {});
    }
    ShowFailure(QStringLiteral("Changing the DVD drive"), failure);
    const QString added = RefreshIt();
    if (m_gone)
        return;
    Rebuild(target.isEmpty() ? CurrentDisk : target, added.isEmpty() ? newest : added, false);
}

void TVMSettings::onApplyAdapter(bool legacy)
{
    const AdapterPage &p = adapterPages[legacy ? 1 : 0];
    const auto adapter = SelectedDevice();
    if (!adapter || adapter->ResourceType != 10)
        return;
    const QString cls = legacy ? kEmulatedClass : kSyntheticClass;
    const QString id = adapter->InstanceID;
    TCorvana &core = m_context.Core();
    PropertyChangeList values;
    if (Stopped()) {
        const bool isStatic = p.staticMac->isChecked();
        const QString address = isStatic ? RemoveDashes(p.mac->text()) : QStringLiteral("000000000000");
        const bool wasStatic = adapter->StaticMacAddress.toUpper() == QLatin1String("TRUE");
        if (isStatic != wasStatic || (isStatic && address.compare(adapter->Address, Qt::CaseInsensitive) != 0) ||
            (!isStatic && wasStatic)) {
            values.AddObject(QStringLiteral("StaticMacAddress"), wmi::WmiValue(isStatic));
            values.AddObject(QStringLiteral("Address"), wmi::WmiValue(address));
        }
        if (p.name->text() != adapter->ElementName)
            values.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(p.name->text()));
    }
    HostError failure;
    if (values.Count() > 0) {
        bool done = false;
        failure = Run([&] {
            if (const auto host = core.hostByKey(AMachine.HostKey))
                done = core.SetRecource_SettingDataInt(wmi::Services(), AMachine.Name, host, values, id, cls);
        });
        if (!failure.IsError() && !done)
            failure = HostError::Found(QStringLiteral("The host did not take the change."),
                                       QStringLiteral("ModifyVirtualSystemResources"));
    }
    if (!failure.IsError() && StillThere()) {
        const QString wanted = p.sw->currentIndex() > 0 ? p.sw->currentData().toString() : QString();
        const QString current = adapter->ConnectionAsSwitchName();
        const bool connectedNow = !current.isEmpty() && p.sw->findData(current) > 0;
        // The switch it already uses: no new port.
        if (wanted != (connectedNow ? current : QString())) {
            const QString switchText = p.sw->currentText();
            bool done = false;
            failure = Run([&] {
                const auto host = core.hostByKey(AMachine.HostKey);
                if (!host)
                    return;
                (void)switchText;
                (void)host;
            });
            if (!failure.IsError() && !done)
                failure = HostError::Found(QStringLiteral("The host did not change the connection."),
                                           QStringLiteral("ModifyVirtualSystemResources"));
        }
    }
    ShowFailure(QStringLiteral("Changing the network adapter"), failure);
    if (m_gone)
        return;
    Rebuild(id);
}
