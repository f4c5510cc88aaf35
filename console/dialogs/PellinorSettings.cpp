/*
 * Lets the user choose a volume, a machine and a virtual disk file for one assignment. SetAServer
 * must come first: it reads the host and fills the two lists together with m_volumes and
 * m_machines, whose positions match the entries of the boxes. The Choose and Select methods depend
 * on that match. The serial and UID fields beside the lists follow the user's choice, but can also
 * show a value that no entry has. A path from typing, browsing or the new-disk wizard passes
 * through VHDPathChange, which makes it relative.
 */
#include "console/dialogs/PellinorSettings.h"

#include "console/main/RemoteBrowse.h"
#include "console/main/RunOnHost.h"
#include "console/widgets/BusyCursor.h"
#include "console/wizards/NewDiskWiz.h"

#include "core/Corvana.h"
#include "core/storage/DiskAssignment.h"
#include "platform/runtime/Waits.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

TPellinorSettings *PellinorSettings = nullptr;

namespace {

QLineEdit *shownField(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    // The box and the vector are cleared together, since an index in one is used in the other.
    e->setEnabled(false);
    return e;
}

QPushButton *button(QWidget *parent, const QString &caption, const char *name)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    // In a dialog a push button is auto-default and would take over the Enter key when it gets the
    // focus. With this off, Enter stays with Apply, which is made the default explicitly.
    b->setAutoDefault(false);
    return b;
}

} // namespace

TPellinorSettings::TPellinorSettings(TCorvana &Core, QWidget *parent) : QDialog(parent), m_core(Core)
{
    setObjectName(QStringLiteral("PellinorSettings"));
    setWindowTitle(QStringLiteral("Pellinor Settings"));
    resize(433, 319);

    settingsUidLabel = new QLabel(QStringLiteral("Settings UID"), this);
    SettUID = shownField(this, "SettUID");
    driveLabel = new QLabel(QStringLiteral("Logical Volume"), this);
    Drive = new QComboBox(this);
    Drive->setObjectName(QStringLiteral("Drive"));
    Drive->setToolTip(QStringLiteral("Select the disk to use..."));
    volumeSerialLabel = new QLabel(QStringLiteral("Volume Serial"), this);
    VolSerial = shownField(this, "VolSerial");
    machineLabel = new QLabel(QStringLiteral("Attach to VM"), this);
    VM = new QComboBox(this);
    VM->setObjectName(QStringLiteral("VM"));
    VM->setToolTip(QStringLiteral("Select VM to attach disk to. Only VM's WITH SCSI-Controllers are visible!"));
    machineUidLabel = new QLabel(QStringLiteral("VM UID"), this);
    VMUID = shownField(this, "VMUID");
    vhdFileLabel = new QLabel(QStringLiteral("VHD-File to attach"), this);
    VHDPath = new QLineEdit(this);
    VHDPath->setObjectName(QStringLiteral("VHDPath"));
    VHDPath->setToolTip(QStringLiteral("Select an existing VHD on the disk or create a new one."));
    createFileButton = button(this, QStringLiteral("Create new file"), "createFileButton");
    browseButton = button(this, QStringLiteral("..."), "browseButton");
    applyButton = button(this, QStringLiteral("Apply"), "applyButton");
    applyButton->setDefault(true);
    cancelButton = button(this, QStringLiteral("Cancel"), "cancelButton");
    for (QLabel *l : {settingsUidLabel, driveLabel, volumeSerialLabel, machineLabel, machineUidLabel})
        l->setMinimumWidth(100);
    settingsUidLabel->setBuddy(SettUID);
    driveLabel->setBuddy(Drive);
    volumeSerialLabel->setBuddy(VolSerial);
    machineLabel->setBuddy(VM);
    machineUidLabel->setBuddy(VMUID);
    vhdFileLabel->setBuddy(VHDPath);

    auto *fields = new QGridLayout;
    int row = 0;
    for (auto [label, field] : std::initializer_list<std::pair<QLabel *, QWidget *>>{
             {settingsUidLabel, SettUID}, {driveLabel, Drive}, {volumeSerialLabel, VolSerial},
             {machineLabel, VM}, {machineUidLabel, VMUID}}) {
        // Label and field share a row: the counter moves on only in the second call.
        fields->addWidget(label, row, 0);
        fields->addWidget(field, row++, 1);
    }
    auto *file = new QHBoxLayout;
    file->addWidget(VHDPath, 1);
    file->addWidget(browseButton);
    auto *fileButtons = new QHBoxLayout;
    fileButtons->addWidget(createFileButton);
    fileButtons->addStretch(1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(applyButton);
    buttons->addWidget(cancelButton);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addSpacing(8);
    layout->addWidget(vhdFileLabel);
    layout->addLayout(file);
    layout->addLayout(fileButtons);
    layout->addStretch(1);
    layout->addLayout(buttons);

    // The activated signal comes from the user's pick, not from setCurrentIndex. That lets
    // SelectVolume and SelectMachine clear the choice and still leave an unlisted value in the
    // field beside the list.
    connect(Drive, QOverload<int>::of(&QComboBox::activated), this, [this] { DriveCloseUp(); });
    connect(VM, QOverload<int>::of(&QComboBox::activated), this, [this] { VMCloseUp(); });
    connect(VHDPath, &QLineEdit::textChanged, this, [this] { VHDPathChange(); });
    connect(browseButton, &QPushButton::clicked, this, [this] { onBrowse(); });
    connect(createFileButton, &QPushButton::clicked, this, [this] { onCreateFile(); });
    connect(applyButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancelButton, &QPushButton::clicked, this, &TPellinorSettings::reject);
    PellinorSettings = this;
}

TPellinorSettings::~TPellinorSettings()
{
    // A dialog opened later may already own the pointer, which then stays as it is.
    if (PellinorSettings == this)
        PellinorSettings = nullptr;
}

void TPellinorSettings::SetAServer(const QString &AServer)
{
    // A repeated call for the same host keeps the lists and the user's choices and makes no host
    // call.
    if (AServer.isEmpty() || AServer == FCurrentServer)
        return;
    FCurrentServer = AServer;
    Drive->clear();
    m_volumes.clear();
    const auto host = m_core.hostByKey(AServer);
    if (!host)
        return;
    // A failed read does not end the method: the lists are filled with whatever disks the core
    // holds, and the failure waits in LoadFailure.
    LoadFailure = RunOnHost([&] { m_core.GetServerDisks(host, false); });
    const std::vector<PhysicalDiskSnapshot> disks = m_core.physicalDisksOf(AServer);
    for (const LogicalDiskSnapshot &v : m_core.logicalDisksOf(AServer)) {
        // An assignment names its volume by serial number, so a volume without one cannot be
        // offered; the text "NULL" counts as no serial. Drive type 5 is an optical drive.
        if (v.DriveType == 5 || v.VolumeSerialNumber.isEmpty() || v.VolumeSerialNumber == QLatin1String("NULL"))
            continue;
        // The model stays empty unless a physical disk has the same PNP device ID. A volume with
        // an empty ID is not compared, or it would match a disk whose ID is empty too.
        Volume volume{v, std::nullopt};
        for (const PhysicalDiskSnapshot &d : disks)
            if (!v.PhysicalDiskPNPDeviceID.isEmpty() && d.PNPDeviceID == v.PhysicalDiskPNPDeviceID)
                volume.Model = d.Model;
        // A volume "D:" on a disk of model "X1" reads "D: [X1]", and just "D:" when the disk is
        // unknown. Entry and vector element are added in the same pass, which keeps their indexes
        // equal.
        Drive->addItem(volume.Model ? v.DeviceID + QStringLiteral(" [") + *volume.Model + QLatin1Char(']') : v.DeviceID);
        m_volumes.push_back(volume);
    }
    if (!m_volumes.empty()) {
        Drive->setCurrentIndex(0);
        // Set by hand, because changing the index in code does not run DriveCloseUp.
        VolSerial->setText(m_volumes.front().Disk.VolumeSerialNumber);
    }

    VM->clear();
    m_machines.clear();
    for (const MachineSnapshot &m : m_core.machinesOfHost(AServer)) {
        // The snapshot m dates from before this read. The controller test below therefore asks the
        // core for the devices by key and sees the fresh ones.
        if (!m.GotDevices) {
            const HostError failure = RunOnHost([&] {
                if (const auto h = m_core.hostByKey(AServer))
                    m_core.GetVirtualMachineRecourcesInt(wmi::Services(), m.Name, h, nullptr);
            });
            // The first failure is kept; a later machine that reads well does not erase it.
            if (!LoadFailure.IsError())
                LoadFailure = failure;
        }
        bool scsi = false;
        // One device whose subtype names a SCSI controller is enough to list the machine.
        for (const DeviceSnapshot &d : m_core.devicesOf(m.Key()))
            scsi = scsi || d.ResourceSubType.contains(QStringLiteral("SCSI Controller"));
        if (!scsi)
            continue;
        // The list shows the friendly name, while the UID field and SelectMachine use Name, so two
        // machines with equal friendly names stay distinct.
        VM->addItem(m.ElementName);
        m_machines.push_back(m);
    }
    if (!m_machines.empty()) {
        VM->setCurrentIndex(0);
        VMUID->setText(m_machines.front().Name);
    }
}

std::optional<TPellinorSettings::Volume> TPellinorSettings::ChosenVolume() const
{
    const int i = Drive->currentIndex();
    // The index is -1 while nothing is chosen, as after SelectVolume with an unknown serial.
    if (i < 0 || i >= int(m_volumes.size()))
        return std::nullopt;
    return m_volumes[size_t(i)];
}

std::optional<MachineSnapshot> TPellinorSettings::ChosenMachine() const
{
    const int i = VM->currentIndex();
    if (i < 0 || i >= int(m_machines.size()))
        return std::nullopt;
    return m_machines[size_t(i)];
}

void TPellinorSettings::SelectVolume(const QString &VolumeSerial)
{
    // Cleared first, so a serial that no listed volume has leaves no entry chosen instead of the
    // earlier one.
    Drive->setCurrentIndex(-1);
    for (size_t i = 0; i < m_volumes.size(); ++i)
        if (m_volumes[i].Disk.VolumeSerialNumber == VolumeSerial)
            Drive->setCurrentIndex(int(i));
    // Written even when nothing matched, so an edited assignment still shows the volume it names.
    VolSerial->setText(VolumeSerial);
}

void TPellinorSettings::SelectMachine(const QString &VMName)
{
    // Works as SelectVolume does: no match leaves the list without a choice and the field with the
    // given Name.
    VM->setCurrentIndex(-1);
    for (size_t i = 0; i < m_machines.size(); ++i)
        if (m_machines[i].Name == VMName)
            VM->setCurrentIndex(int(i));
    VMUID->setText(VMName);
}

void TPellinorSettings::DriveCloseUp()
{
    // With no entry chosen the field is left alone, which preserves a serial that SelectVolume put
    // there.
    if (const auto v = ChosenVolume())
        VolSerial->setText(v->Disk.VolumeSerialNumber);
}

void TPellinorSettings::VMCloseUp()
{
    if (const auto m = ChosenMachine())
        VMUID->setText(m->Name);
}

void TPellinorSettings::VHDPathChange()
{
    const QString relative = diskassignment::RelativePath(VHDPath->text());
    // Setting the text raises textChanged and enters this method again. The comparison ends that
    // as soon as the text equals its own relative form.
    if (relative != VHDPath->text())
        VHDPath->setText(relative);
}

QString TPellinorSettings::FileNamePart(const QString &ElementName)
{
    // Control characters and those a Windows file name cannot hold become "_": "Web: a/b" turns
    // into "Web_ a_b".
    QString out;
    for (const QChar c : ElementName)
        out += c.unicode() < 32 || QStringLiteral("\\/:*?\"<>|").contains(c) ? QLatin1Char('_') : c;
    // One pass is not enough: "a....b" becomes "a..b" and only then "a.b".
    while (out.contains(QStringLiteral("..")))
        out.replace(QStringLiteral(".."), QStringLiteral("."));
    return out;
}

// "D:\" and "\vm\a.vhd" give "D:\vm\a.vhd". An empty Name leaves the root with its backslash,
// "D:\" for "D:", which onCreateFile uses as the wizard's starting folder.
QString TPellinorSettings::JoinPath(const QString &Folder, const QString &Name)
{
    QString folder = Folder;
    while (folder.endsWith(QLatin1Char('\\')))
        folder.chop(1);
    QString name = Name;
    while (name.startsWith(QLatin1Char('\\')))
        name.remove(0, 1);
    return folder + QLatin1Char('\\') + name;
}

void TPellinorSettings::onBrowse()
{
    const auto volume = ChosenVolume();
    const auto host = m_core.hostSnapshot(FCurrentServer);
    // Browsing needs both a volume to start on and a host that is still known; otherwise the click
    // does nothing.
    if (!volume || !host)
        return;
    // No result leaves the path as it was. A picked one goes through VHDPathChange by way of
    // textChanged.
    if (const auto path = PickRemotePath(*host, volume->Disk.DeviceID, false))
        VHDPath->setText(*path);
}

void TPellinorSettings::onCreateFile()
{
    const auto volume = ChosenVolume();
    if (!volume || !m_core.hostSnapshot(FCurrentServer))
        return;
    TNewDWizF wizard(m_core, FCurrentServer, this);
    wizard.VHDPath->setText(JoinPath(volume->Disk.DeviceID, QString()));
    const QString uid = TCorvana::CreateGuid(true);
    const auto machine = ChosenMachine();
    // For a machine "Web" the suggested name is "Web-Pellinor_" and the new id; without a chosen
    // machine it starts at "Pellinor_". The friendly name is cleaned first because it may hold
    // characters a file name cannot.
    wizard.VHDName->setText(machine ? FileNamePart(VM->currentText()) + QStringLiteral("-Pellinor_") + uid
                                    : QStringLiteral("Pellinor_") + uid);
    // The volume's free space less a GiB, but never below the least size a disk can have.
    wizard.vhdSizeE->setText(QString::number(std::max(1.0, std::round(volume->Disk.FreeSpace - 1)), 'f', 0));
    int result = QDialog::Rejected;
    {
        // The block ends this object together with the wizard's modal loop, before the result is
        // used.
        const Waits::Pumping counted;
        result = wizard.exec();
    }
    // The wizard is a local, so its fields can still be read after it closed. The joined path is
    // then made relative by VHDPathChange.
    if (result == QDialog::Accepted)
        VHDPath->setText(JoinPath(wizard.VHDPath->text(), wizard.VHDName->text()));
}

void TPellinorSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Brings both fields in line with the entries chosen before the dialog was shown; where
    // nothing is chosen, a value set for an edit stays.
    DriveCloseUp();
    VMCloseUp();
}

void TPellinorSettings::reject()
{
    // The controls take no more input once the dialog is being dismissed. The class does not
    // enable itself again, so a cancelled dialog is not for showing a second time.
    setEnabled(false);
    QDialog::reject();
}
