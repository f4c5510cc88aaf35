// The settings dialog's changes of the machine: memory, processors, name, notes, Num Lock and
// boot order, the network adapters' names and addresses, the removal of devices, and the
// buttons that help fill the disk and DVD pages.
#include "console/dialogs/VMSettingsF.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "console/main/RemoteBrowse.h"
#include "console/wizards/NewDiskWiz.h"
#include "core/Corvana.h"
#include "core/hosts/WmiVariantArrays.h"
#include "platform/runtime/Waits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

namespace {

// The position in this list is the code SaveBOClick sends for a boot device: "Floppy" is 0,
// "Network (Emulated)" is 3. The rows of the boot order box are matched by their exact text, so
// changing a text or the order here changes what the host is told.
const QStringList kBootDevices{QStringLiteral("Floppy"), QStringLiteral("CD/DVD"), QStringLiteral("IDE"),
                               QStringLiteral("Network (Emulated)")};

// A writer that gives False without saying why still reaches the user.
HostError OrRefused(const HostError &failure, bool done, const QString &operation)
{
    // A reported error wins over the flag. With done true and no error the empty failure goes back
    // unchanged, which callers read as success.
    if (failure.IsError() || done)
        return failure;
    // This is also where a call ends that returned early because its host or machine could no
    // longer be found: done stayed false and no error was raised.
    return HostError::Found(QStringLiteral("The host did not take the change."), operation);
}

// A modal loop run from the dialog (a browser, a wizard) counts as a change under way: a
// machine that goes meanwhile closes the dialog after the loop, not from under it.
class ModalFromDialog {
public:
    // The counter belongs to the dialog and is held by reference, so the dialog must outlive this
    // object. Copying is deleted because a copy would lower the counter a second time.
    explicit ModalFromDialog(int &busy) : m_busy(++busy) {}
    ~ModalFromDialog() { --m_busy; }
    ModalFromDialog(const ModalFromDialog &) = delete;
    ModalFromDialog &operator=(const ModalFromDialog &) = delete;

private:
    int &m_busy;
    const Waits::Pumping m_counted;
};

} // namespace

// Sends the four memory values in one list, so the host gets them together. The list is filled
// before Run starts, and the lambda only reads it.
void TVMSettings::onApplyMemory()
{
    if (RefuseWhileRunning())
        return;
    // Without dynamic memory the minimum follows the startup amount: with 2048 at startup and 512
    // as minimum, the field becomes 2048 and Reservation goes out equal to VirtualQuantity.
    if (!EnableDynMem_CH->isChecked())
        MinRam_Ed->setValue(StartupRAM_Ed->value());
    PropertyChangeList values;
    values.AddObject(QStringLiteral("VirtualQuantity"), wmi::WmiValue(qint64(StartupRAM_Ed->value())));
    values.AddObject(QStringLiteral("Reservation"), wmi::WmiValue(qint64(MinRam_Ed->value())));
    values.AddObject(QStringLiteral("Limit"), wmi::WmiValue(qint64(MaxRam_Ed->value())));
    values.AddObject(QStringLiteral("DynamicMemoryEnabled"), wmi::WmiValue(EnableDynMem_CH->isChecked()));
    TCorvana &core = m_context.Core();
    bool done = false;
    // The lambda writes done by reference, and done is read right after Run returns, so the call
    // has to be finished by then.
    const HostError failure = Run([&] {
        if (const auto host = core.hostByKey(AMachine.HostKey))
            done = core.SetVirtualMachineMemoryInt(wmi::Services(), AMachine.Name, host, values);
    });
    ShowFailure(QStringLiteral("Changing the memory"), OrRefused(failure, done, QStringLiteral("ModifyVirtualSystemResources")));
    StillThere();
}

// Sends the processor count with whichever of the three text fields hold a whole number, then
// reads the values back and shows those in place of what was typed.
void TVMSettings::onApplyProcessor()
{
    if (RefuseWhileRunning())
        return;
    PropertyChangeList values;
    values.AddObject(QStringLiteral("VirtualQuantity"), wmi::WmiValue(qint64(nrprocessors_ed->value())));
    bool ok = false;
    // The field is in percent and the host's value in thousandths of a percent: 50 goes out as
    // 50000. Text that does not parse as a whole number, an empty field included, clears ok and
    // leaves the property out of the list. Each parse sets ok anew.
    if (const qint64 v = CPUres_Ed->text().toLongLong(&ok); ok)
        values.AddObject(QStringLiteral("Reservation"), wmi::WmiValue(v * 1000));
    if (const qint64 v = CPULimit_ED->text().toLongLong(&ok); ok)
        values.AddObject(QStringLiteral("Limit"), wmi::WmiValue(v * 1000));
    if (const qint64 v = CPUWight_Ed->text().toLongLong(&ok); ok)
        values.AddObject(QStringLiteral("Weight"), wmi::WmiValue(v));
    TCorvana &core = m_context.Core();
    bool done = false;
    const HostError failure = Run([&] {
        const auto host = core.hostByKey(AMachine.HostKey);
        if (!host)
            return;
        // The read follows in the same Run even when the change was not taken, so the fields
        // refilled below come from a fresh read of the model.
        done = core.SetVirtualMachineCPUCountInt(wmi::Services(), AMachine.Name, host, values);
        core.GetVirtualMachineCPUInformationInt(wmi::Services(), host, AMachine.Name);
    });
    ShowFailure(QStringLiteral("Changing the processors"),
                OrRefused(failure, done, QStringLiteral("ModifyVirtualSystemResources")));
    if (!StillThere())
        return;
    if (const auto m = Machine()) {
        nrprocessors_ed->setValue(m->CPUCount);
        CPUres_Ed->setText(PercentText(m->CPUReservation));
        CPULimit_ED->setText(PercentText(m->CPULimit));
        CPUWight_Ed->setText(QString::number(m->CPUWeight));
    }
}

void TVMSettings::MupClick()
{
    const int row = BootOrderLB->currentRow();
    // A list can have a current row with nothing selected, so both are checked. Row 0 has nowhere
    // to go.
    if (row <= 0 || BootOrderLB->selectedItems().isEmpty())
        return;
    // The item is taken out before the insertion runs. Moving row 2 up takes it from 2 and inserts
    // it at 1, which pushes the former row 1 down to 2.
    BootOrderLB->insertItem(row - 1, BootOrderLB->takeItem(row));
    // The moved entry stays current, so repeated clicks carry the same device further.
    BootOrderLB->setCurrentRow(row - 1);
}

void TVMSettings::MDownClick()
{
    const int row = BootOrderLB->currentRow();
    if (row < 0 || row >= BootOrderLB->count() - 1 || BootOrderLB->selectedItems().isEmpty())
        return;
    // Once the item is out, the row below slides into its place, so row + 1 lands just after it:
    // from row 1, the old row 2 becomes 1 and the item goes in at 2.
    BootOrderLB->insertItem(row + 1, BootOrderLB->takeItem(row));
    BootOrderLB->setCurrentRow(row + 1);
}

// Sends boot order, name, notes and Num Lock as one change. The model and the header are updated
// only after the host has accepted it.
void TVMSettings::SaveBOClick()
{
    if (RefuseWhileRunning())
        return;
    // The loop below reads rows 0 to 3 without checking item() for null, so a shorter list must
    // stop here.
    if (BootOrderLB->count() < 4) {
        MessageDlg(QStringLiteral("The startup order must list four boot devices."), QMessageBox::Warning,
                   QMessageBox::Ok, this);
        return;
    }
    QVector<wmi::WmiValue> order;
    QStringList codes;
    for (int i = 0; i < 4; ++i) {
        // An unknown text gives -1. It then sends an empty value and adds an empty code, so the
        // later devices keep their positions. The rows IDE, CD/DVD, Network (Emulated), Floppy
        // give the codes 2|1|3|0.
        const int code = kBootDevices.indexOf(BootOrderLB->item(i)->text());
        order << (code >= 0 ? wmi::WmiValue::uinteger(wmi::CimType::UInt16, quint64(code)) : wmi::WmiValue());
        codes << (code >= 0 ? QString::number(code) : QString());
    }
    // Copies are taken before the call, so the model later gets exactly the values sent to the
    // host, whatever the widgets hold by then.
    const QString name = ElementName->text();
    const QString notes = NotesMemo->toPlainText();
    const bool numLock = BiosNumLock->isChecked();
    PropertyChangeList values;
    values.AddObject(QStringLiteral("BootOrder"), VariantsToVarArray(order));
    values.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(name));
    values.AddObject(QStringLiteral("Notes"), wmi::WmiValue(notes));
    values.AddObject(QStringLiteral("BIOSNumLock"), wmi::WmiValue(numLock));
    TCorvana &core = m_context.Core();
    bool done = false;
    const HostError failure = Run([&] {
        if (const auto host = core.hostByKey(AMachine.HostKey))
            done = core.SetMachine_SettingDataInt(wmi::Services(), AMachine.Name, QString(), host, values);
    });
    const HostError refused = OrRefused(failure, done, QStringLiteral("ModifyVirtualSystem"));
    if (!StillThere())
        return;
    if (refused.IsError()) {
        ShowFailure(QStringLiteral("Changing the machine's settings"), refused);
        return;
    }
    // The model takes what the host took.
    core.updateMachine(AMachine, [&](TVirtualMachineItem &m) {
        m.ElementName = name;
        m.Notes = notes;
        m.BIOSNumLock = numLock ? QStringLiteral("True") : QStringLiteral("False");
        m.BootOrder = codes.join(QLatin1Char('|'));
    });
    headerPanel->setText(name);
}

// Shared by the controller, drive and adapter removals; only adapters pass a class name. It
// neither shows the failure nor rebuilds the tree: both are left to the caller.
HostError TVMSettings::RemoveResource(const QString &InstanceID, const QString &RecourceDefClass)
{
    TCorvana &core = m_context.Core();
    bool done = false;
    const HostError failure = Run([&] {
        const auto host = core.hostByKey(AMachine.HostKey);
        const auto machine = core.machineByKey(AMachine);
        if (!host || !machine)
            return;
        // An adapter is found by its item (the core looks it up in its own class).
        const auto item = core.deviceByKey(AMachine, InstanceID);
        done = core.RemoveDeviceInt(wmi::Services(), host, AMachine.Name, item, RecourceDefClass, InstanceID);
    });
    return OrRefused(failure, done, QStringLiteral("RemoveVirtualSystemResources"));
}

void TVMSettings::RemControllerClick()
{
    // The emulated IDE controllers belong to the machine: only a SCSI controller goes.
    const auto device = SelectedDevice();
    // The order of the tests matters: the type is checked before the user is asked, and the
    // machine is looked up again after the question, which runs the event loop. The device is a
    // copy, so its InstanceID stays usable throughout.
    if (!device || device->ResourceType != 6 || !ConfirmRemoval(QStringLiteral("Remove Controller?")) || !StillThere())
        return;
    ShowFailure(QStringLiteral("Removing the controller"), RemoveResource(device->InstanceID, QString()));
    // The tree is rebuilt after a refusal too, so it shows the machine as re-read and not as the
    // request assumed.
    Rebuild(QString());
}

void TVMSettings::RemoveDiskClick()
{
    const auto device = SelectedDevice();
    if (!device || !ConfirmRemoval(QStringLiteral("Remove disk from machine (the diskfile is not deleted)?")) ||
        !StillThere())
        return;
    // A drive reached from its controller's page is not a drive: nothing to remove.
    if (device->ResourceType != 16 && device->ResourceType != 22)
        return;
    ShowFailure(QStringLiteral("Removing the drive"), RemoveResource(device->InstanceID, QString()));
    Rebuild(QString());
}

void TVMSettings::onRemoveAdapter(bool legacy)
{
    const auto adapter = SelectedDevice();
    if (!adapter || adapter->ResourceType != 10 || !ConfirmRemoval(QStringLiteral("Remove network?")) || !StillThere())
        return;
    ShowFailure(QStringLiteral("Removing the network adapter"),
                RemoveResource(adapter->InstanceID, legacy ? QStringLiteral("Msvm_EmulatedEthernetPortSettingData")
                                          : QStringLiteral("Msvm_SyntheticEthernetPortSettingData")));
    Rebuild(QString());
}

// The second selection is made last and therefore decides the page shown; the first only opens its
// node on the way, such as a controller above its drive.
void TVMSettings::Rebuild(const QString &select, const QString &thenSelect, bool refresh)
{
    if (refresh)
        RefreshIt();
    // The re-read can find the machine gone, and then there is nothing left to build a tree from.
    if (m_gone)
        return;
    ClearDeviceTree();
    UpdateDeviceTree();
    if (!select.isEmpty())
        SelectNode(select, true);
    if (!thenSelect.isEmpty())
        SelectNode(thenSelect, false);
}

bool TVMSettings::BrowseInto(QLineEdit *edit, QRadioButton *choice)
{
    const auto host = m_context.Core().hostSnapshot(AMachine.HostKey);
    const auto machine = Machine();
    if (!host || !machine)
        return false;
    // The default folder is written into the edit itself, so it stays there when the user cancels
    // the picker.
    if (edit->text().isEmpty())
        edit->setText(machine->ExternalDataRoot);
    std::optional<QString> path;
    {
        // The braces end the count before StillThere runs, so the picker no longer counts as a
        // change under way when the machine is looked up.
        const ModalFromDialog modal(m_busy);
        path = PickRemotePath(*host, edit->text(), false);
    }
    if (!StillThere() || !path)
        return false;
    edit->setText(*path);
    choice->setChecked(true);
    return true;
}

void TVMSettings::onBrowseDisk()
{
    if (BrowseInto(VHDFileName, vhdFileCB))
        VHDInfoClick();
}

void TVMSettings::onBrowseImage() { BrowseInto(DVDFileName, IsoFile); }

void TVMSettings::onNewDisk()
{
    TNewDWizF wizard(m_context.Core(), AMachine.HostKey, this);
    // Declared outside the braces because it is read after the modal scope has ended. The wizard
    // lives until the function returns, so Path() can still be asked then.
    int result = QDialog::Rejected;
    {
        const ModalFromDialog modal(m_busy);
        result = wizard.exec();
    }
    if (!StillThere())
        return;
    // Accepting only fills the disk page and shows the file's details; this handler does not
    // attach the new disk to the machine.
    if (result == QDialog::Accepted) {
        VHDFileName->setText(wizard.Path());
        vhdFileCB->setChecked(true);
        VHDInfoClick();
    }
}
