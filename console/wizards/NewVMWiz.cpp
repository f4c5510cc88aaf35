/*
 * Runs the new-machine wizard: it collects a machine's settings on five pages and, on Finish,
 * builds the machine on the host step by step. Until then the pages only fill each other's fields,
 * and the summary page is rebuilt from the controls when it is entered. onFinish first validates
 * through CheckInputs, then creates the machine, whose key in AMachine the later steps work on.
 * The order matters: the devices are read before findControllers, the controllers are known before
 * the drives are added, and a drive's InstanceID is the parent of its medium. Steps after the
 * creation do not stop each other; they add lines to Created and Failures, which showSummary
 * presents at the end.
 */
#include "console/wizards/NewVMWiz.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/RunOnHost.h"
#include "console/widgets/WizardControl.h"
#include "console/wizards/HostPathPicker.h"
#include "console/wizards/NewDiskWiz.h"
#include "core/Corvana.h"
#include "core/devices/DeviceChangeSupport.h"
#include "core/devices/HyperVDeviceItem.h"
#include "core/files/VHDInfo.h"
#include "core/machines/VirtualMachineItem.h"

#include "filebrowser/RemotePaths.h"
#include "platform/runtime/PollClock.h"
#include "platform/runtime/Waits.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Must stay the first entry of NetW: the summary and addNetworkAdapter test for index 0 and never
// compare this text.
const QString kNotConnected = QStringLiteral("Not connected");
// Used both to add the adapter and to connect it, so the two calls name the same class.
const QString kSyntheticClass = QStringLiteral("Msvm_SyntheticEthernetPortSettingData");
// The operation named in errors about adding a device.
const QString kAdd = QStringLiteral("AddVirtualSystemResources");

// Basis of the time shown while a fixed-size disk is made: 127 GB gives 127 * 15000 = 1905000 ms,
// which is 31 minutes 45 seconds.
constexpr qint64 kEstimateMsPerGB = 15000;
// A fixed-size disk is waited for at most this many times its estimate (at least
// kLeastDiskWaitMs); past it the disk counts as still in the making and is not attached.
constexpr qint64 kDiskWaitEstimates = 3;
// This floor decides for small disks. Three times the estimate is 45000 ms per GB, so up to 13 GB
// (585000 ms) the wait is the full 600000 ms; from 14 GB (630000 ms) the estimate decides.
constexpr qint64 kLeastDiskWaitMs = 10 * 60 * 1000;
// How long a new device (the adapter's InstanceID among them) is waited for; past it the
// device counts as not made, and what needs it (the adapter's connection) is skipped.
constexpr qint64 kNewDeviceWaitMs = 15000;
// This limit and the two memory limits below set the ranges of the spin boxes and are tested again
// in CheckInputs, whose messages quote them.
constexpr int kMostProcessors = 64;
constexpr int kLeastMemoryMb = 512;
constexpr int kMostMemoryMb = 1000000;
// CheckInputs picks one of these two limits by the chosen format: 3000 GB passes as VHDX and is
// refused as VHD.
constexpr qint64 kVhdMostGB = 2040;
constexpr qint64 kVhdxMostGB = 65536;

QString folderText(const QString &text) { return hostpaths::FolderText(text); }

// Removes all the backslashes at the end, so that a caller can add exactly one before the next
// part: "D:\VMs\\" becomes "D:\VMs". An empty path stays empty.
QString withoutTrailingDelimiter(QString path)
{
    while (path.endsWith(QLatin1Char('\\')))
        path.chop(1);
    return path;
}

// An empty result means the path can be used. Otherwise the text names what is wrong in a form
// that fits after "it holds" in the messages of CheckInputs.
QString pathProblem(const QString &path) { return filebrowser::folderCommandProblem(path); }

// Stricter than pathProblem, because a disk name has to be a single part of a path: backslash,
// slash and colon are refused on top of what pathProblem refuses. "a:b" gives "the character :".
QString nameProblem(const QString &name)
{
    const QString p = pathProblem(name);
    if (!p.isEmpty())
        return p;
    for (const QChar c : name)
        if (QStringLiteral("\\/:").contains(c))
            return QStringLiteral("the character ") + c;
    return {};
}

// The object name lets the control be found with findChild.
QSpinBox *spin(QWidget *parent, const char *name, int least, int most, int step, int value)
{
    auto *s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    // The range has to be set before the value: QSpinBox forces a value into its current range,
    // and a new box goes only up to 99, so a 512 set first would be cut down.
    s->setRange(least, most);
    s->setSingleStep(step);
    s->setValue(value);
    return s;
}

QLineEdit *edit(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

QPushButton *browseButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(QStringLiteral("Browse..."), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

// Builds the pages, then makes the connections, then calls FormShow. The page numbers reported by
// PageEntered are compared with DiskPage, HardwarePage and SummaryPage, so the order of the
// AddPage calls and those constants have to be changed together.
TNewVMXiz::TNewVMXiz(TCorvana &Core, const QString &HostKey, QWidget *parent)
    : QDialog(parent), Host(HostKey), m_core(Core)
{
    setWindowTitle(QStringLiteral("NewVM Wizard"));
    resize(646, 394);
    jwWizard = new TWizardControl(this);
    jwWizard->setObjectName(QStringLiteral("jwWizard"));
    auto *all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->addWidget(jwWizard);

    using B = TWizardControl;
    // Buttons of the three pages between the welcome page and the summary. Finish is offered on
    // the summary page alone.
    const int middle = B::ToStart | B::ToLast | B::Back | B::Next | B::Cancel;

    auto *welcome = new QWidget;
    welcome->setEnabled(false);
    jwWizard->AddPage(QStringLiteral("Welcome"), QStringLiteral("This wizard helps you create a new virtual machine.."),
                      welcome, B::Next | B::Cancel);

    // Name and location.
    auto *name = new QWidget;
    VMName = edit(name, "VMName");
    VMPath = edit(name, "VMPath");
    browseLocationButton = browseButton(name, "browseLocationButton");
    auto *pathNote = new QLabel(QStringLiteral("Path will be created if it does not exist."), name);
    pathNote->setEnabled(false);
    NotesMemo = new QPlainTextEdit(name);
    NotesMemo->setObjectName(QStringLiteral("NotesMemo"));
    NotesMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    BiosNumLock = new QCheckBox(QStringLiteral("Num Lock"), name);
    BiosNumLock->setObjectName(QStringLiteral("BiosNumLock"));
    auto *nameGrid = new QGridLayout(name);
    nameGrid->addWidget(new QLabel(QStringLiteral("Name:"), name), 0, 0);
    nameGrid->addWidget(VMName, 0, 1);
    nameGrid->addWidget(new QLabel(QStringLiteral("Location:"), name), 1, 0);
    nameGrid->addWidget(VMPath, 1, 1);
    nameGrid->addWidget(browseLocationButton, 1, 2);
    nameGrid->addWidget(pathNote, 2, 1);
    nameGrid->addWidget(new QLabel(QStringLiteral("Notes:"), name), 3, 0, Qt::AlignTop);
    nameGrid->addWidget(NotesMemo, 3, 1, 1, 2);
    nameGrid->addWidget(BiosNumLock, 4, 1);
    jwWizard->AddPage(QStringLiteral("Specify name and location"),
                      QStringLiteral("Specify the name and location for the new virtual machine."), name, middle);

    // Disk.
    auto *disk = new QWidget;
    // Radio buttons with the same parent exclude each other. This one and existingDiskChoice are
    // children of the page, while the two format buttons are children of the group box, so picking
    // a format leaves the choice between new and existing disk alone.
    newDiskChoice = new QRadioButton(disk);
    newDiskChoice->setObjectName(QStringLiteral("newDiskChoice"));
    newDiskChoice->setChecked(true);
    newDiskGroup = new QGroupBox(QStringLiteral("New Disk..."), disk);
    NVHDName = edit(newDiskGroup, "NVHDName");
    NVHDPath = edit(newDiskGroup, "NVHDPath");
    FullNFileName = new QLabel(newDiskGroup);
    FullNFileName->setObjectName(QStringLiteral("FullNFileName"));
    FullNFileName->setWordWrap(true);
    VHDSize = edit(newDiskGroup, "VHDSize");
    VHDSize->setText(QStringLiteral("127"));
    // The pattern keeps out anything but digits, yet it accepts an empty text and any number of
    // digits. CheckInputs therefore still has to test the conversion and the range.
    VHDSize->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), VHDSize));
    vhdFormat = new QRadioButton(QStringLiteral("VHD"), newDiskGroup);
    vhdFormat->setObjectName(QStringLiteral("vhdFormat"));
    VHDXFormat = new QRadioButton(QStringLiteral("VHDX"), newDiskGroup);
    VHDXFormat->setObjectName(QStringLiteral("VHDXFormat"));
    VHDXFormat->setChecked(true);
    FixedSize = new QCheckBox(QStringLiteral("Fixed size"), newDiskGroup);
    FixedSize->setObjectName(QStringLiteral("FixedSize"));
    auto *fixedNote = new QLabel(QStringLiteral("Note that creating a fixed size disk may take a long time!"), newDiskGroup);
    fixedNote->setEnabled(false);
    browseDiskFolderButton = browseButton(newDiskGroup, "browseDiskFolderButton");
    auto *newGrid = new QGridLayout(newDiskGroup);
    newGrid->addWidget(new QLabel(QStringLiteral("Name"), newDiskGroup), 0, 0);
    newGrid->addWidget(NVHDName, 0, 1);
    newGrid->addWidget(new QLabel(QStringLiteral(".VHD(x)"), newDiskGroup), 0, 2);
    newGrid->addWidget(new QLabel(QStringLiteral("Location"), newDiskGroup), 1, 0);
    newGrid->addWidget(NVHDPath, 1, 1);
    newGrid->addWidget(browseDiskFolderButton, 1, 2);
    newGrid->addWidget(new QLabel(QStringLiteral("Filename"), newDiskGroup), 2, 0);
    newGrid->addWidget(FullNFileName, 2, 1, 1, 2);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(VHDSize);
    sizeRow->addWidget(new QLabel(QStringLiteral("GB"), newDiskGroup));
    sizeRow->addSpacing(12);
    sizeRow->addWidget(vhdFormat);
    sizeRow->addWidget(VHDXFormat);
    sizeRow->addSpacing(12);
    sizeRow->addWidget(FixedSize);
    sizeRow->addStretch(1);
    newGrid->addWidget(new QLabel(QStringLiteral("Size:"), newDiskGroup), 3, 0);
    newGrid->addLayout(sizeRow, 3, 1, 1, 2);
    newGrid->addWidget(fixedNote, 4, 1, 1, 2);
    existingDiskChoice = new QRadioButton(disk);
    existingDiskChoice->setObjectName(QStringLiteral("existingDiskChoice"));
    existingDiskGroup = new QGroupBox(QStringLiteral("Existing disk..."), disk);
    // Matches newDiskChoice being checked at the start; onDiskChoice switches the two groups from
    // then on.
    existingDiskGroup->setEnabled(false);
    EVHDFile = edit(existingDiskGroup, "EVHDFile");
    browseDiskFileButton = browseButton(existingDiskGroup, "browseDiskFileButton");
    auto *existingGrid = new QGridLayout(existingDiskGroup);
    existingGrid->addWidget(new QLabel(QStringLiteral("VHD(x) File"), existingDiskGroup), 0, 0);
    existingGrid->addWidget(EVHDFile, 0, 1);
    existingGrid->addWidget(browseDiskFileButton, 0, 2);
    auto *diskGrid = new QGridLayout(disk);
    diskGrid->addWidget(newDiskChoice, 0, 0, Qt::AlignTop);
    diskGrid->addWidget(newDiskGroup, 0, 1);
    diskGrid->addWidget(existingDiskChoice, 1, 0, Qt::AlignTop);
    diskGrid->addWidget(existingDiskGroup, 1, 1);
    diskGrid->setRowStretch(2, 1);
    jwWizard->AddPage(QStringLiteral("Disk settings"), QStringLiteral("Specify settings for virtual hard disk."), disk,
                      middle);

    // Other hardware.
    auto *hardware = new QWidget;
    auto *dvdGroup = new QGroupBox(QStringLiteral("DVD settings"), hardware);
    DVDIso = edit(dvdGroup, "DVDIso");
    browseIsoButton = browseButton(dvdGroup, "browseIsoButton");
    auto *dvdRow = new QHBoxLayout(dvdGroup);
    dvdRow->addWidget(new QLabel(QStringLiteral("ISO File:"), dvdGroup));
    dvdRow->addWidget(DVDIso, 1);
    dvdRow->addWidget(browseIsoButton);
    auto *netGroup = new QGroupBox(QStringLiteral("Network settings"), hardware);
    NetW = new QComboBox(netGroup);
    NetW->setObjectName(QStringLiteral("NetW"));
    auto *netRow = new QHBoxLayout(netGroup);
    netRow->addWidget(new QLabel(QStringLiteral("Virtual Switch"), netGroup));
    netRow->addWidget(NetW, 1);
    auto *cpuGroup = new QGroupBox(QStringLiteral("Processor and memory"), hardware);
    nrprocessors_ed = spin(cpuGroup, "nrprocessors_ed", 1, kMostProcessors, 1, 1);
    StartupRAM_Ed = spin(cpuGroup, "StartupRAM_Ed", kLeastMemoryMb, kMostMemoryMb, 512, 512);
    EnableDynMem_CH = new QCheckBox(QStringLiteral("Enable dynamic memory"), cpuGroup);
    EnableDynMem_CH->setObjectName(QStringLiteral("EnableDynMem_CH"));
    MinRam_Ed = spin(cpuGroup, "MinRam_Ed", kLeastMemoryMb, kMostMemoryMb, 512, 512);
    MaxRam_Ed = spin(cpuGroup, "MaxRam_Ed", kLeastMemoryMb, kMostMemoryMb, 512, 512);
    auto *cpuGrid = new QGridLayout(cpuGroup);
    cpuGrid->addWidget(new QLabel(QStringLiteral("Number of processors:"), cpuGroup), 0, 0);
    cpuGrid->addWidget(nrprocessors_ed, 0, 1);
    cpuGrid->addWidget(new QLabel(QStringLiteral("RAM"), cpuGroup), 1, 0);
    cpuGrid->addWidget(StartupRAM_Ed, 1, 1);
    cpuGrid->addWidget(new QLabel(QStringLiteral("MB"), cpuGroup), 1, 2);
    cpuGrid->addWidget(EnableDynMem_CH, 2, 0, 1, 3);
    cpuGrid->addWidget(new QLabel(QStringLiteral("Minimum RAM:"), cpuGroup), 3, 0);
    cpuGrid->addWidget(MinRam_Ed, 3, 1);
    cpuGrid->addWidget(new QLabel(QStringLiteral("Maximum RAM:"), cpuGroup), 4, 0);
    cpuGrid->addWidget(MaxRam_Ed, 4, 1);
    cpuGrid->addWidget(new QLabel(QStringLiteral("MB"), cpuGroup), 4, 2);
    cpuGrid->setColumnStretch(3, 1);
    auto *hardwareLayout = new QVBoxLayout(hardware);
    hardwareLayout->addWidget(dvdGroup);
    hardwareLayout->addWidget(netGroup);
    hardwareLayout->addWidget(cpuGroup);
    hardwareLayout->addStretch(1);
    jwWizard->AddPage(QStringLiteral("Other hardwaresettings"),
                      QStringLiteral("Here you can change other hardwaresettings for the new virtual machine."), hardware,
                      middle);

    // Summary.
    auto *summary = new QWidget;
    summaryMemo = new QPlainTextEdit(summary);
    summaryMemo->setObjectName(QStringLiteral("summaryMemo"));
    // Disabled because it only displays the choices; onSummaryPageEntered writes the text.
    summaryMemo->setEnabled(false);
    summaryMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    summaryMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *summaryLayout = new QVBoxLayout(summary);
    summaryLayout->addWidget(summaryMemo);
    jwWizard->AddPage(QStringLiteral("Summary"),
                      QStringLiteral("You hve successfully completed the New virtual machine wizard. You are about to "
                                     "create the following virtual machine. "),
                      summary, B::Back | B::Finish | B::Cancel);
    jwWizard->helpButton->hide();

    // The progress panel over the wizard.
    ProgressPanel = new QFrame(this);
    ProgressPanel->setObjectName(QStringLiteral("ProgressPanel"));
    ProgressPanel->setFrameShape(QFrame::Panel);
    ProgressPanel->setFrameShadow(QFrame::Raised);
    ProgressPanel->setAutoFillBackground(true);
    progressText = new QLabel(ProgressPanel);
    progressText->setObjectName(QStringLiteral("progressText"));
    progressText->setAlignment(Qt::AlignCenter);
    progressText->setWordWrap(true);
    skipStepButton = new QPushButton(QStringLiteral("Skip step..."), ProgressPanel);
    skipStepButton->setObjectName(QStringLiteral("skipStepButton"));
    // Shown only while waitForDisk waits, the one place where CancelDiskCreate has an effect.
    skipStepButton->hide();
    auto *panelLayout = new QVBoxLayout(ProgressPanel);
    panelLayout->addWidget(progressText, 1);
    panelLayout->addWidget(skipStepButton, 0, Qt::AlignHCenter);
    ProgressPanel->hide();

    // The welcome page and the name page need no preparation. The other three depend on the host
    // or on earlier pages and are brought up to date on each entry.
    connect(jwWizard, &TWizardControl::PageEntered, this, [this](int page, int) {
        if (page == DiskPage)
            onDiskPageEntered();
        else if (page == HardwarePage)
            onHardwarePageEntered();
        else if (page == SummaryPage)
            onSummaryPageEntered();
    });
    // textChanged also fires for a setText from code, so one typed letter runs down the chain:
    // VMNameExit sets VMPath, VMPathChange sets the disk fields, and NVHDNameChange rebuilds the
    // shown file name.
    connect(VMName, &QLineEdit::textChanged, this, &TNewVMXiz::VMNameExit);
    connect(VMPath, &QLineEdit::textChanged, this, &TNewVMXiz::VMPathChange);
    connect(NVHDPath, &QLineEdit::textChanged, this, &TNewVMXiz::NVHDNameChange);
    connect(NVHDName, &QLineEdit::textChanged, this, &TNewVMXiz::NVHDNameChange);
    connect(vhdFormat, &QRadioButton::clicked, this, &TNewVMXiz::NVHDNameChange);
    connect(VHDXFormat, &QRadioButton::clicked, this, &TNewVMXiz::NVHDNameChange);
    // clicked is sent only for the user's clicks. toggled also reports a setChecked from code, as
    // in onDiskPageEntered, so the shown extension follows in both cases.
    connect(VHDXFormat, &QRadioButton::toggled, this, &TNewVMXiz::NVHDNameChange);
    // One connection covers both buttons, since checking existingDiskChoice unchecks this one and
    // so toggles it.
    connect(newDiskChoice, &QRadioButton::toggled, this, &TNewVMXiz::onDiskChoice);
    connect(EnableDynMem_CH, &QCheckBox::toggled, this, &TNewVMXiz::EnableDynMem_CHClick);
    connect(browseLocationButton, &QPushButton::clicked, this, &TNewVMXiz::onBrowseLocation);
    connect(browseDiskFolderButton, &QPushButton::clicked, this, &TNewVMXiz::onBrowseDiskFolder);
    connect(browseDiskFileButton, &QPushButton::clicked, this, &TNewVMXiz::onBrowseDiskFile);
    connect(browseIsoButton, &QPushButton::clicked, this, &TNewVMXiz::onBrowseIso);
    connect(skipStepButton, &QPushButton::clicked, this, &TNewVMXiz::onSkipStep);
    connect(jwWizard, &TWizardControl::FinishClicked, this, &TNewVMXiz::onFinish);
    connect(jwWizard, &TWizardControl::CancelClicked, this, &TNewVMXiz::reject);

    // Has to come last: it writes to the edits whose signals were just connected, and it centres
    // the panel using the size set by resize above.
    FormShow();
}

TNewVMXiz::~TNewVMXiz() = default;

// Empty when the host is not known or its default folder yields no text. VMNameExit takes empty as
// "leave the location alone".
QString TNewVMXiz::defaultFolder() const
{
    const auto host = m_core.hostSnapshot(Host);
    return host ? folderText(host->DefaultVMPath) : QString();
}

// Includes the dot, so NVHDName holds the name without an extension and each full path is the
// folder, a backslash, the name and this.
QString TNewVMXiz::extension() const
{
    return VHDXFormat->isChecked() ? QStringLiteral(".vhdx") : QStringLiteral(".vhd");
}

// Fills in the start values. The host's default folder goes into the location and both disk
// fields; once a name is typed, VMNameExit puts a folder of that name below it.
void TNewVMXiz::FormShow()
{
    VMPath->setText(defaultFolder());
    EVHDFile->setText(VMPath->text());
    NVHDPath->setText(VMPath->text());
    onDiskChoice();
    refillSwitches();
    // Centres a panel of 408 by 120. With the initial 646 by 394 its corner is at (646 - 408) / 2
    // = 119 and (394 - 120) / 2 = 137.
    ProgressPanel->setGeometry((width() - 408) / 2, (height() - 120) / 2, 408, 120);
}

// Builds the list anew from the switches the core currently holds for the host. The result is that
// index 0 means no connection and a higher index is a switch, which the readers of NetW rely on.
void TNewVMXiz::refillSwitches()
{
    NetW->clear();
    NetW->addItem(kNotConnected);
    for (const SwitchSnapshot &s : m_core.switchesOf(Host))
        NetW->addItem(s.ElementName);
    NetW->setCurrentIndex(0);
}

// Derives the location from the host's default folder and the name: "D:\VMs\" and "web" give
// "D:\VMs\web". The location is composed anew on each change of the name, replacing what the edit
// held.
void TNewVMXiz::VMNameExit()
{
    // Without a default folder on the host, the location stays as typed.
    const QString folder = defaultFolder();
    if (!folder.isEmpty())
        VMPath->setText(withoutTrailingDelimiter(folder) + QLatin1Char('\\') + VMName->text());
    // Called directly because setText sends no signal when the text stays the same, and is not
    // called at all without a default folder. The disk's name would then not follow the machine's
    // name.
    VMPathChange();
}

// Carries the machine's name and location over to the disk page, for the new disk as well as for
// the existing one. A change of either replaces what was entered there, so values typed on the
// disk page hold only as long as the name page is left as it is.
void TNewVMXiz::VMPathChange()
{
    EVHDFile->setText(VMPath->text());
    NVHDPath->setText(VMPath->text());
    NVHDName->setText(VMName->text());
}

// Shows the file the new disk would get, for example "D:\VMs\web" and "web" with VHDX give
// "D:\VMs\web\web.vhdx". The label is for display only; makeOrAttachDisk composes the path from
// the edits itself, with surrounding spaces removed.
void TNewVMXiz::NVHDNameChange()
{
    FullNFileName->setText(withoutTrailingDelimiter(NVHDPath->text()) + QLatin1Char('\\') + NVHDName->text() +
                           extension());
}

// Takes newDiskChoice as the one source of the choice and sets the two groups and the other button
// to match. This cannot loop, because by then newDiskChoice already has the state that the last
// line implies.
void TNewVMXiz::onDiskChoice()
{
    newDiskGroup->setEnabled(newDiskChoice->isChecked());
    existingDiskGroup->setEnabled(!newDiskChoice->isChecked());
    existingDiskChoice->setChecked(!newDiskChoice->isChecked());
}

// Offers VHDX only when the host is known and reports wmi2012, and selects the format anew on each
// entry: VHDX where it is offered, otherwise VHD.
void TNewVMXiz::onDiskPageEntered()
{
    const auto host = m_core.hostSnapshot(Host);
    const bool vhdx = host && host->ServerVersion == wmi2012;
    VHDXFormat->setEnabled(vhdx);
    // The wanted button is checked instead of unchecking the other: Qt does not let the checked
    // button of an exclusive group be unchecked directly.
    if (vhdx)
        VHDXFormat->setChecked(true);
    else
        vhdFormat->setChecked(true);
    // Needed when the format did not change, since no toggled signal refreshes the file name then.
    NVHDNameChange();
}

// Dynamic memory is offered unless the host is unknown or reports wmi2008.
void TNewVMXiz::onHardwarePageEntered()
{
    const auto host = m_core.hostSnapshot(Host);
    EnableDynMem_CH->setEnabled(host && host->ServerVersion != wmi2008);
    // A disabled box could still be checked, and CheckInputs, the summary and setMemory look only
    // at isChecked, so the check mark has to go as well.
    if (!EnableDynMem_CH->isEnabled())
        EnableDynMem_CH->setChecked(false);
    // Called directly because toggled is silent when the check mark did not change, and the
    // minimum and maximum edits still have to match it.
    EnableDynMem_CHClick();
    refillSwitches();
}

// The minimum and maximum are read only with dynamic memory on, so they can be edited only then.
void TNewVMXiz::EnableDynMem_CHClick()
{
    MinRam_Ed->setEnabled(EnableDynMem_CH->isChecked());
    MaxRam_Ed->setEnabled(EnableDynMem_CH->isChecked());
}

// Lists the settings as the controls hold them now. Nothing is validated here; that happens in
// onFinish. With dynamic memory on, the minimum and maximum are listed in place of the single RAM
// value.
void TNewVMXiz::onSummaryPageEntered()
{
    QStringList lines;
    lines << QStringLiteral("Name: ") + VMName->text() << QStringLiteral("Location: ") + VMPath->text()
          << QStringLiteral("CPU Count: ") + nrprocessors_ed->text();
    if (EnableDynMem_CH->isChecked())
        lines << QStringLiteral("Dynamic Memory: True") << QStringLiteral("Minimum RAM: ") + MinRam_Ed->text()
              << QStringLiteral("Maximum RAM: ") + MaxRam_Ed->text();
    else
        lines << QStringLiteral("RAM: ") + StartupRAM_Ed->text();
    lines << QString();
    if (newDiskChoice->isChecked())
        lines << QStringLiteral("Disk file:  ") + NVHDPath->text() + QLatin1Char('\\') + NVHDName->text() + extension()
              << (FixedSize->isChecked() ? QStringLiteral("Disk Type: Fixed size")
                                         : QStringLiteral("Disk Type: Dynamically expanding"));
    else
        lines << QStringLiteral("Existing Disk:  ") + EVHDFile->text();
    lines << QString();
    lines << (DVDIso->text().isEmpty() ? QStringLiteral("ISO file: <NONE>") : QStringLiteral("ISO file:  ") + DVDIso->text());
    lines << QString();
    // Less than or equal also covers -1, the index of a combo box without a selection.
    lines << (NetW->currentIndex() <= 0 ? QStringLiteral("Network: <NONE>")
                                        : QStringLiteral("Network:  ") + NetW->currentText());
    summaryMemo->setPlainText(lines.join(QLatin1Char('\n')));
}

void TNewVMXiz::browse(QLineEdit *edit, bool foldersOnly) { hostpaths::Browse(m_core, Host, edit, foldersOnly); }

void TNewVMXiz::onBrowseLocation() { browse(VMPath, true); }
void TNewVMXiz::onBrowseDiskFolder() { browse(NVHDPath, true); }
void TNewVMXiz::onBrowseDiskFile() { browse(EVHDFile, false); }
void TNewVMXiz::onBrowseIso() { browse(DVDIso, false); }

// Hands the hook on to hostpaths, whose Browse serves all four browse buttons, so setting it once
// covers them.
void TNewVMXiz::SetBrowserHook(std::function<int(TFrmMain &)> hook) { hostpaths::SetBrowserHook(std::move(hook)); }

// Only sets a flag. The click arrives while waitForDisk processes GUI events, and its loop ends at
// the next test of the flag; the host's job is not touched.
void TNewVMXiz::onSkipStep() { CancelDiskCreate = true; }

// Adds the full stop while time is left, because waitForDisk appends further sentences. Once the
// estimate has passed, the text is used as TimeLeftText gives it.
QString TNewVMXiz::DiskWaitText(qint64 msLeft)
{
    const QString text = TNewDWizF::TimeLeftText(msLeft);
    return msLeft > 0 ? text + QLatin1Char('.') : text;
}

// Goes through the pages in order and returns the first problem with its page, the control to
// focus and the message; nullopt means that the creation may start. It changes nothing itself. The
// order of tests matters within a page too: emptiness comes before the content, so the message
// fits the actual mistake.
std::optional<TNewVMXiz::Check> TNewVMXiz::CheckInputs() const
{
    // One snapshot serves the whole check, so the processor and memory limits come from the same
    // reading of the host.
    const auto host = m_core.hostSnapshot(Host);
    if (!host)
        return Check{NameAndLocationPage, VMName, QStringLiteral("No host is chosen for the new virtual machine.")};
    // createMachine trims the name in the same way, so the name tested here is the name the
    // machine gets.
    const QString name = VMName->text().trimmed();
    if (name.isEmpty())
        return Check{NameAndLocationPage, VMName, QStringLiteral("Please enter a name for the new virtual machine.")};
    // Case is ignored: with "Web" on the host, "web" is refused, and the message shows the
    // existing spelling.
    for (const MachineSnapshot &m : m_core.machinesOfHost(Host))
        if (m.ElementName.compare(name, Qt::CaseInsensitive) == 0)
            return Check{NameAndLocationPage, VMName,
                         QStringLiteral("The host already has a virtual machine named \"%1\".").arg(m.ElementName)};
    const QString location = VMPath->text().trimmed();
    if (folderText(location).isEmpty())
        return Check{NameAndLocationPage, VMPath, QStringLiteral("Please enter a location for the new virtual machine.")};
    if (const QString p = pathProblem(location); !p.isEmpty())
        return Check{NameAndLocationPage, VMPath,
                     QStringLiteral("The location \"%1\" cannot be used: it holds %2.").arg(location, p)};

    if (newDiskChoice->isChecked()) {
        if (NVHDName->text().trimmed().isEmpty())
            return Check{DiskPage, NVHDName, QStringLiteral("Please enter a name for the new disk.")};
        if (const QString p = nameProblem(NVHDName->text()); !p.isEmpty())
            return Check{DiskPage, NVHDName,
                         QStringLiteral("The disk name \"%1\" cannot be used: it holds %2.").arg(NVHDName->text(), p)};
        if (folderText(NVHDPath->text().trimmed()).isEmpty())
            return Check{DiskPage, NVHDPath, QStringLiteral("Please enter a location for the new disk.")};
        if (const QString p = pathProblem(NVHDPath->text()); !p.isEmpty())
            return Check{DiskPage, NVHDPath,
                         QStringLiteral("The disk location \"%1\" cannot be used: it holds %2.").arg(NVHDPath->text(), p)};
        bool ok = false;
        // The conversion fails for an empty text and also for a number too large for 64 bits, so
        // testing ok first keeps both away from the range tests.
        const qint64 size = VHDSize->text().trimmed().toLongLong(&ok);
        const qint64 most = VHDXFormat->isChecked() ? kVhdxMostGB : kVhdMostGB;
        if (!ok)
            return Check{DiskPage, VHDSize, QStringLiteral("'%1' is not a valid integer value").arg(VHDSize->text())};
        if (size < 1)
            return Check{DiskPage, VHDSize, QStringLiteral("The disk size must be at least 1 GB.")};
        if (size > most)
            return Check{DiskPage, VHDSize,
                         QStringLiteral("A %1 disk can be at most %2 GB in size.")
                             .arg(VHDXFormat->isChecked() ? QStringLiteral("VHDX") : QStringLiteral("VHD"))
                             .arg(most)};
    } else if (EVHDFile->text().trimmed().isEmpty()) {
        // For an existing disk only an entry is required. Whether the host can use the file turns
        // out when makeOrAttachDisk attaches it.
        return Check{DiskPage, EVHDFile, QStringLiteral("Please choose the existing disk file.")};
    }

    const int processors = nrprocessors_ed->value();
    if (processors < 1 || processors > kMostProcessors)
        return Check{HardwarePage, nrprocessors_ed,
                     QStringLiteral("The number of processors must be between 1 and %1.").arg(kMostProcessors)};
    // The host's own count can be lower than kMostProcessors and then decides: 8 logical
    // processors refuse a machine with 12. A count of 0 is not compared at all.
    if (host->NrOfLogicalProcessors > 0 && processors > host->NrOfLogicalProcessors)
        return Check{HardwarePage, nrprocessors_ed,
                     QStringLiteral("The host has %1 logical processors; the machine cannot have %2.")
                         .arg(host->NrOfLogicalProcessors)
                         .arg(processors)};
    const bool dynamic = EnableDynMem_CH->isChecked();
    // Without dynamic memory the minimum and maximum are not used, so their values must not block
    // Finish.
    for (QSpinBox *s : {StartupRAM_Ed, MinRam_Ed, MaxRam_Ed}) {
        if (!dynamic && s != StartupRAM_Ed)
            continue;
        if (s->value() < kLeastMemoryMb || s->value() > kMostMemoryMb)
            return Check{HardwarePage, s,
                         QStringLiteral("The memory must be between %1 and %2 MB.").arg(kLeastMemoryMb).arg(kMostMemoryMb)};
    }
    const int startup = StartupRAM_Ed->value();
    // The same rule as in setMemory: without dynamic memory the startup value also serves as the
    // minimum.
    const int least = dynamic ? MinRam_Ed->value() : startup;
    // Example with a host of 8192 MB, RAM 4096 and minimum 10000: the startup value fits, the
    // minimum does not, so the focus goes to MinRam_Ed and the message names max(4096, 10000) =
    // 10000. A host memory of 0 skips the test.
    if (host->ServerMemory > 0 && (startup > host->ServerMemory || least > host->ServerMemory))
        return Check{HardwarePage, startup > host->ServerMemory ? StartupRAM_Ed : MinRam_Ed,
                     QStringLiteral("The host has %1 MB of memory; the machine cannot start with %2 MB.")
                         .arg(qint64(host->ServerMemory))
                         .arg(std::max(startup, least))};
    // Requires minimum <= RAM <= maximum. The maximum starts at 512, so raising the RAM to 1024
    // with dynamic memory on also needs a higher maximum; until then this returns MaxRam_Ed.
    if (dynamic && (MinRam_Ed->value() > startup || MaxRam_Ed->value() < startup))
        return Check{HardwarePage, MinRam_Ed->value() > startup ? MinRam_Ed : MaxRam_Ed,
                     QStringLiteral("The minimum RAM cannot be above the RAM, nor the maximum RAM below it.")};
    return std::nullopt;
}

// The events are processed so that the new text is painted before the next host call occupies the
// GUI thread.
void TNewVMXiz::showStep(const QString &text)
{
    progressText->setText(text);
    Waits::processGuiEvents();
}

// Adds one line for the final summary. Callers with nothing from the host to report pass an empty
// HostError, and the line is then just their own text.
void TNewVMXiz::failed(const QString &what, const HostError &error)
{
    Failures << (error.IsError() ? what + QStringLiteral(": ") + error.Message() : what);
}

// Runs one change on the host and records its failure. The step counts as failed when an error
// came back, when Call returned false, or when the host is no longer registered, in which case
// Call does not run and done stays false.
bool TNewVMXiz::write(const QString &What, const std::function<bool(const std::shared_ptr<THyperVServerItem> &)> &Call)
{
    bool done = false;
    const HostError failure = RunOnHost([&] {
        if (const auto host = m_core.hostByKey(Host))
            done = Call(host);
    });
    if (failure.IsError() || !done) {
        failed(What, failure);
        return false;
    }
    return true;
}

// Adds one device to the new machine. The result is 0 when it was added at once, 4096 when a job
// was started and has completed, -1 when it could not be tried or its job did not complete, and
// otherwise the number the core returned. Callers run it inside RunOnHost and prefer the error
// from there to the bare number.
int TNewVMXiz::CreateNewDeviceInt(const QString &RecourceParent, const QString &ResourceType,
                                  const QString &ResourceSubType, const PropertyChangeList &NewValues,
                                  const QString &RecourceDefClass)
{
    const auto host = m_core.hostByKey(Host);
    if (!host) {
        HostError::Report(HostError::Found(QStringLiteral("The host is no longer registered."), kAdd));
        return -1;
    }
    // An empty key means a device without a parent, such as the network adapter. A key that is
    // given but not found has to stop here, because the null pointer would otherwise pass for "no
    // parent".
    const auto parent = RecourceParent.isEmpty() ? nullptr : m_core.deviceByKey(AMachine, RecourceParent);
    if (!RecourceParent.isEmpty() && !parent) {
        HostError::Report(HostError::Found(QStringLiteral("The machine has no device %1.").arg(RecourceParent), kAdd));
        return -1;
    }
    wmi::Object out, job;
    const int result = m_core.CreateNewDeviceInt(wmi::Services(), host, AMachine.Name, parent, ResourceType,
                                                 ResourceSubType, NewValues, out, job, RecourceDefClass);
    // A change with a job counts once the job completed; JobDone reports any other end.
    if (result == 4096 && !job.isNull() && !devicechanges::JobDone(job, kAdd))
        return -1;
    return result;
}

// Taken before an addition and handed to refreshNew afterwards, which recognises the new device by
// its absence from this list.
QStringList TNewVMXiz::deviceIds() const
{
    QStringList ids;
    for (const DeviceSnapshot &d : m_core.devicesOf(AMachine))
        ids << d.InstanceID;
    return ids;
}

// Reads the machine's devices again until one of the given type appears that is not in Before, and
// returns its InstanceID. Empty means that the time ran out, or that the machine or its device
// collection is gone.
QString TNewVMXiz::refreshNew(const QStringList &Before, int ResourceType)
{
    // The new device is one of that type the machine did not have before the addition: a
    // read that ran in between (the GUI's events run during the waits) may have taken the
    // collection's LastAdded already, so that alone would not tell.
    const auto fresh = [&] {
        for (const DeviceSnapshot &d : m_core.devicesOf(AMachine))
            if (d.ResourceType == ResourceType && !Before.contains(d.InstanceID))
                return d.InstanceID;
        return QString();
    };
    const TPollTime deadline = SteadyNow() + corvana::Clock::Duration(kNewDeviceWaitMs);
    for (;;) {
        const auto machine = m_core.machineByKey(AMachine);
        std::shared_ptr<THyperVDeviceCollection> devices;
        // Only the shared pointer is copied inside updateMachine. The refresh, which asks the
        // host, runs after that callback has returned, and the pointer keeps the collection alive
        // meanwhile.
        m_core.updateMachine(AMachine, [&](TVirtualMachineItem &m) { devices = m.HyperVDeviceCollection; });
        if (!machine || !devices)
            return {};
        devices->RefreshIt(machine, false);
        if (const QString id = fresh(); !id.isEmpty())
            return id;
        // Tested after the read, so the devices are read at least once and a device found by a
        // slow last read still counts.
        if (SteadyNow() >= deadline)
            return {};
    }
}

// Adds a device and returns its InstanceID, which the caller can use as the parent of the next
// one: first the drive, then the medium in it. An empty result means that the failure is already
// noted in Failures, so callers add no line of their own.
QString TNewVMXiz::addAndRead(const QString &What, const QString &Parent, const QString &ResourceType,
                              const QString &ResourceSubType, const PropertyChangeList &Values, const QString &Class)
{
    // Has to be read before the addition; afterwards the new device could be in the list and would
    // not be recognised as new.
    const QStringList before = deviceIds();
    // Starts as a failure, so a call that ends before it gives a result is not taken for success.
    int result = -1;
    HostError failure = RunOnHost([&] { result = CreateNewDeviceInt(Parent, ResourceType, ResourceSubType, Values, Class); });
    if (result != 0 && result != 4096) {
        failed(What, failure.IsError() ? failure : HostError::FromReturnValue(quint32(result), kAdd));
        return {};
    }
    QString added;
    failure = RunOnHost([&] { added = refreshNew(before, ResourceType.toInt()); });
    if (added.isEmpty())
        failed(What, failure.IsError() ? failure
                                       : HostError::Found(QStringLiteral("The host did not list it within 15 seconds."),
                                                          QStringLiteral("Reading the machine's devices")));
    return added;
}

// Creates the folder and the machine and stores its key in AMachine. False means there is no
// machine, and onFinish then skips all further steps.
bool TNewVMXiz::createMachine()
{
    const auto hostItem = m_core.hostByKey(Host);
    // The folder first; the machine's creation says whether the host could use it.
    const QString folder = VMPath->text().trimmed();
    // A failure here is noted but does not end the run, since the folder may be there already or
    // the creation may still succeed.
    if (hostItem) {
        const HostError md = RunOnHost([&] { hostItem->CreateRemoteProcess(filebrowser::folderCommandLine(folder)); });
        if (md.IsError())
            failed(QStringLiteral("Creating the folder ") + folder, md);
    }
    showStep(QStringLiteral("Creating virtual machine..."));
    std::shared_ptr<TVirtualMachineItem> machine;
    const HostError failure = RunOnHost([&] {
        // Looked up again because showStep processed GUI events in between, and the host may have
        // been removed in that time.
        if (const auto item = m_core.hostByKey(Host)) {
            PropertyChangeList values;
            values.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(VMName->text().trimmed()));
            values.AddObject(QStringLiteral("ExternalDataRoot"), wmi::WmiValue(folder));
            machine = m_core.CreateVirtualMachineInt(wmi::Services(), item, values, true);
        }
    });
    if (machine)
        AMachine = m_core.keyOf(machine);
    // One test for both cases, no machine returned and no usable key. It relies on onFinish having
    // cleared AMachine before this run.
    if (AMachine.Name.isEmpty()) {
        failed(QStringLiteral("Creating the virtual machine \"%1\"").arg(VMName->text().trimmed()),
               failure.IsError() ? failure
                                 : HostError::Found(QStringLiteral("The host created no machine."),
                                                    QStringLiteral("DefineVirtualSystem")));
        return false;
    }
    Created << QStringLiteral("The virtual machine \"%1\" in %2").arg(VMName->text().trimmed(), folder);
    return true;
}

// Like the later settings, this is best effort: write notes a failure, and the run goes on without
// the notes.
void TNewVMXiz::setGeneralInfo()
{
    showStep(QStringLiteral("Setting general info..."));
    PropertyChangeList values;
    values.AddObject(QStringLiteral("Notes"), wmi::WmiValue(NotesMemo->toPlainText()));
    values.AddObject(QStringLiteral("BIOSNumLock"), wmi::WmiValue(BiosNumLock->isChecked()));
    write(QStringLiteral("Setting the notes and Num Lock"), [&](const std::shared_ptr<THyperVServerItem> &host) {
        return m_core.SetMachine_SettingDataInt(wmi::Services(), AMachine.Name, QString(), host, values);
    });
}

// Takes the first two emulated IDE controllers in the order of the device list; an empty id
// afterwards means there is no such controller. The devices must have been read from the host
// before, and addDvdDrive and addDiskDrive depend on the result.
void TNewVMXiz::findControllers()
{
    IDE1.clear();
    IDE2.clear();
    for (const DeviceSnapshot &d : m_core.devicesOf(AMachine)) {
        if (!d.ResourceSubType.contains(QLatin1String("Emulated IDE")))
            continue;
        if (IDE1.isEmpty())
            IDE1 = d.InstanceID;
        else if (IDE2.isEmpty())
            IDE2 = d.InstanceID;
    }
}

// Works in two steps, the drive on the second controller and then the ISO file as a medium whose
// parent is that drive. "IDE 1:0" in the texts counts from zero: second controller, address 0.
void TNewVMXiz::addDvdDrive()
{
    showStep(QStringLiteral("Inserting DVD..."));
    if (IDE2.isEmpty()) {
        failed(QStringLiteral("Adding the DVD drive: the machine has no second IDE controller"), HostError());
        return;
    }
    PropertyChangeList at;
    at.AddObject(QStringLiteral("Address"), wmi::WmiValue(qint32(0)));
    const QString drive = addAndRead(QStringLiteral("Adding the DVD drive"), IDE2, QStringLiteral("16"),
                                     QStringLiteral("Microsoft Synthetic DVD Drive"), at, QString());
    if (drive.isEmpty())
        return;
    const QString iso = DVDIso->text().trimmed();
    if (iso.isEmpty()) {
        Created << QStringLiteral("A DVD drive at IDE 1:0, without a medium");
        return;
    }
    PropertyChangeList medium;
    medium.AddObject(QStringLiteral("Connection"), wmi::WmiValue(iso));
    const QString inserted = addAndRead(QStringLiteral("Inserting ") + iso, drive, QStringLiteral("21"),
                                        QStringLiteral("Microsoft Virtual CD/DVD Disk"), medium, QString());
    // The drive exists even when inserting the medium failed, so it is listed as created either
    // way; addAndRead has noted the failed medium.
    Created << (inserted.isEmpty() ? QStringLiteral("A DVD drive at IDE 1:0, without a medium")
                                   : QStringLiteral("A DVD drive at IDE 1:0 holding ") + iso);
}

// Adds the drive at address 0 of the first controller, called IDE 0:0 in the summary. The returned
// id is the parent of the disk; empty means no drive, which makeOrAttachDisk handles.
QString TNewVMXiz::addDiskDrive()
{
    showStep(QStringLiteral("Creating Disk Drive..."));
    if (IDE1.isEmpty()) {
        failed(QStringLiteral("Adding the disk drive: the machine has no IDE controller"), HostError());
        return {};
    }
    PropertyChangeList at;
    at.AddObject(QStringLiteral("Address"), wmi::WmiValue(qint32(0)));
    return addAndRead(QStringLiteral("Adding the disk drive"), IDE1, QStringLiteral("22"),
                      QStringLiteral("Microsoft Synthetic Disk Drive"), at, QString());
}

// Decides whether a disk whose job was started can be attached. Empty means attach it now;
// otherwise the text is the reason for not doing so and ends up in Failures. The loop ends when
// the file is free, the job stops running, reading the job fails, the user skips, or the time is
// up.
QString TNewVMXiz::waitForDisk(TNewDWizF &disk)
{
    // The disk's own wizard started the job and returned after one pass; a fixed-size disk
    // is waited for here, a dynamically expanding one is attached while its job runs.
    const QString file = disk.Path();
    int state = 0;
    // Read before the loop because its condition needs a state. If reading fails, the loop does
    // not start, and the error is returned for a fixed-size disk.
    HostError failure = RunOnHost([&] { state = int(disk.Job.Get(QStringLiteral("JobState")).toInt64()); });
    const qint64 estimateMs = VHDSize->text().trimmed().toLongLong() * kEstimateMsPerGB;
    const TPollTime start = SteadyNow();
    const TPollTime estimateEnd = start + corvana::Clock::Duration(estimateMs);
    // For 127 GB this is 3 * 1905000 = 5715000 ms, a little over 95 minutes. For 5 GB, 3 * 75000 =
    // 225000 ms is below the floor, so 600000 ms apply.
    const TPollTime giveUp = start + corvana::Clock::Duration(std::max(kLeastDiskWaitMs, estimateMs * kDiskWaitEstimates));
    bool free = false;
    while (FixedSize->isChecked() && !failure.IsError() && TCorvana::JobRunning(state) && !CancelDiskCreate &&
           SteadyNow() < giveUp) {
        progressText->setText(DiskWaitText(corvana::msBetween(SteadyNow(), estimateEnd)) +
                              QStringLiteral(" Press the button \"Skip step...\" if you do not want to wait. if you "
                                             "skip, you will have to attach the created disk manually later!"));
        skipStepButton->show();
        Waits::processGuiEvents();
        QStringList info;
        // The error of this query is deliberately left out of failure: the file may not be
        // readable while it is being made, and the job's state decides whether to go on.
        RunOnHost([&] {
            if (const auto host = m_core.hostByKey(Host))
                m_core.GetVHDInfoInt(wmi::Services(), host, file, info);
        });
        // A file no longer in use is enough to attach it, even if the job has not reported its end
        // yet.
        if (vhdinfo::notInUse(info)) {
            free = true;
            break;
        }
        failure = RunOnHost([&] {
            // The job object keeps the values of its last read, so without the refresh JobState
            // would stay the same and the loop would run until the time limit.
            disk.Job.Refresh_();
            state = int(disk.Job.Get(QStringLiteral("JobState")).toInt64());
        });
        Waits::processGuiEvents();
        // Keeps the loop from querying the host without a break. The events are processed on both
        // sides so that a click on the skip button is seen soon.
        Waits::pause(100);
        Waits::processGuiEvents();
    }
    skipStepButton->hide();
    // A dynamically expanding disk always leaves here, whatever its job reports. The tests below
    // concern only a fixed-size disk that was not found free.
    if (free || !FixedSize->isChecked())
        return {};
    if (failure.IsError())
        return failure.Message();
    if (CancelDiskCreate)
        return QStringLiteral("skipped while the host made it; attach it later");
    // With an error and a skip ruled out above, a job still running here means that the time limit
    // was reached.
    if (TCorvana::JobRunning(state))
        return QStringLiteral("still in the making on the host after %1 seconds; attach it later")
            .arg(corvana::msBetween(start, SteadyNow()) / 1000);
    // 7 is the state of a job that completed; any other final state is reported with the job's own
    // error.
    if (state != 7)
        return TCorvana::JobFailure(disk.Job, QStringLiteral("Creating Virtual Hard Disk")).Message();
    return {};
}

// Makes the new disk if one was chosen, then attaches the file to the drive. Both choices meet at
// EVHDFile: a new disk's path is written there, so the attaching part is the same for new and
// existing disks.
void TNewVMXiz::makeOrAttachDisk(const QString &drive)
{
    // Without a drive there is nothing to put a disk in.
    if (drive.isEmpty()) {
        Failures << (newDiskChoice->isChecked()
                         ? QStringLiteral("The disk %1 was not created: the machine has no disk drive")
                               .arg(withoutTrailingDelimiter(NVHDPath->text().trimmed()) + QLatin1Char('\\') +
                                    NVHDName->text().trimmed() + extension())
                         : QStringLiteral("The disk %1 was not attached: the machine has no disk drive")
                               .arg(EVHDFile->text().trimmed()));
        return;
    }
    if (newDiskChoice->isChecked()) {
        showStep(QStringLiteral("Creating VHD(x)..."));
        // Used without being shown. It has to live until waitForDisk is done, because it owns the
        // reference to the host's job.
        TNewDWizF disk(m_core, Host);
        disk.VhdFormat->setChecked(vhdFormat->isChecked());
        disk.VHDXFormat->setChecked(VHDXFormat->isChecked());
        // Checked before fixedSize so that this choice stands when the next line passes false;
        // passing true there selects the fixed size instead.
        disk.DVHD->setChecked(true);
        disk.fixedSize->setChecked(FixedSize->isChecked());
        disk.vhdSizeE->setText(VHDSize->text().trimmed());
        // The disk wizard expects the name with its extension, while NVHDName holds it without.
        disk.VHDName->setText(NVHDName->text().trimmed() + extension());
        disk.VHDPath->setText(withoutTrailingDelimiter(NVHDPath->text().trimmed()));
        disk.onFinish(this);
        const QString file = disk.Path();
        EVHDFile->setText(file);
        if (disk.Outcome == TNewDWizF::Failed) {
            failed(QStringLiteral("Creating the disk ") + file, disk.Failure);
            return;
        }
        Waits::pause(500);
        // Only a disk still in the making needs the wait; one reported as created is attached
        // right away.
        if (disk.Outcome == TNewDWizF::BeingCreated && !disk.Job.isNull()) {
            const QString why = waitForDisk(disk);
            if (!why.isEmpty()) {
                // The disk is left out of Created as well, and returning here keeps an unfinished
                // file from being attached.
                Failures << QStringLiteral("The disk %1 is not attached: %2").arg(file, why);
                return;
            }
        }
        Created << QStringLiteral("The disk %1 (%2, %3 GB)")
                       .arg(file, FixedSize->isChecked() ? QStringLiteral("fixed size")
                                                         : QStringLiteral("dynamically expanding"),
                            VHDSize->text().trimmed());
    }
    const QString file = EVHDFile->text().trimmed();
    showStep(QStringLiteral("Attaching ") + file);
    PropertyChangeList medium;
    medium.AddObject(QStringLiteral("Connection"), wmi::WmiValue(file));
    if (!addAndRead(QStringLiteral("Attaching ") + file, drive, QStringLiteral("21"),
                    QStringLiteral("Microsoft Virtual Hard Disk"), medium, QString())
             .isEmpty())
        Created << QStringLiteral("The disk %1 attached at IDE 0:0").arg(file);
}

// Goes through the steps of addAndRead itself, because it pauses between adding and reading, and
// because a missing adapter has to be reported together with the switch it was not connected to.
void TNewVMXiz::addNetworkAdapter()
{
    showStep(QStringLiteral("Creating Networkcard..."));
    PropertyChangeList values;
    values.AddObject(QStringLiteral("StaticMacAddress"), wmi::WmiValue(false));
    values.AddObject(QStringLiteral("ElementName"), wmi::WmiValue(QStringLiteral("Network Adapter")));
    values.AddObject(QStringLiteral("VirtualSystemIdentifiers"), wmi::WmiValue(TCorvana::CreateGuid(false)));
    // Read by index, so a switch that happens to be called "Not connected" still works. An empty
    // name means that no connection is wanted.
    const QString switchName = NetW->currentIndex() > 0 ? NetW->currentText() : QString();
    const QStringList before = deviceIds();
    int result = -1;
    HostError failure = RunOnHost([&] {
        result = CreateNewDeviceInt(QString(), QStringLiteral("10"), QStringLiteral("Microsoft Synthetic Ethernet Port"),
                                    values, kSyntheticClass);
    });
    if (result != 0 && result != 4096) {
        failed(QStringLiteral("Adding the network adapter"),
               failure.IsError() ? failure : HostError::FromReturnValue(quint32(result), kAdd));
        return;
    }
    Waits::processGuiEvents();
    Waits::pause(1000);
    Waits::processGuiEvents();
    // The adapter's InstanceID, once the host lists it; the re-reads give up after
    // kNewDeviceWaitMs on the clock, and the connection with it.
    QString adapter;
    // 10 is the type passed as text to the addition above; the two have to agree for the adapter
    // to be recognised.
    failure = RunOnHost([&] { adapter = refreshNew(before, 10); });
    if (adapter.isEmpty()) {
        const QString why = QStringLiteral("the host did not list it within %1 seconds").arg(kNewDeviceWaitMs / 1000);
        failed(switchName.isEmpty()
                   ? QStringLiteral("Adding the network adapter: ") + why
                   : QStringLiteral("Adding the network adapter: %1, so it is not connected to \"%2\"").arg(why, switchName),
               failure);
        return;
    }
    if (switchName.isEmpty()) {
        Created << QStringLiteral("A network adapter, not connected");
        return;
    }
    showStep(QStringLiteral("Connecting Network..."));
    Waits::pause(2000);
    Waits::processGuiEvents();
    bool connected = false;
    failure = RunOnHost([&] {
        if (const auto host = m_core.hostByKey(Host))
            connected = m_core.ConnectNWCardInt(wmi::Services(), host, AMachine.Name, kSyntheticClass, adapter, switchName);
    });
    // The adapter exists in both cases, so it is listed as created even if connecting fails, and
    // only the connection is listed as failed.
    if (connected) {
        Created << QStringLiteral("A network adapter connected to \"%1\"").arg(switchName);
    } else {
        Created << QStringLiteral("A network adapter, not connected");
        failed(QStringLiteral("Connecting the network adapter to \"%1\"").arg(switchName), failure);
    }
}

// Writes startup, minimum and maximum in one change. Without dynamic memory all three are equal,
// so 2048 MB is sent as 2048, 2048 and 2048; with it, CheckInputs has made sure that minimum <=
// startup <= maximum.
void TNewVMXiz::setMemory()
{
    Waits::pause(500);
    showStep(QStringLiteral("Setting memory..."));
    const bool dynamic = EnableDynMem_CH->isChecked();
    const int startup = StartupRAM_Ed->value();
    const int least = dynamic ? MinRam_Ed->value() : startup;
    const int most = dynamic ? MaxRam_Ed->value() : startup;
    PropertyChangeList values;
    values.AddObject(QStringLiteral("VirtualQuantity"), wmi::WmiValue(qint32(startup)));
    values.AddObject(QStringLiteral("Reservation"), wmi::WmiValue(qint32(least)));
    values.AddObject(QStringLiteral("Limit"), wmi::WmiValue(qint32(most)));
    values.AddObject(QStringLiteral("DynamicMemoryEnabled"), wmi::WmiValue(dynamic));
    if (write(QStringLiteral("Setting the memory"), [&](const std::shared_ptr<THyperVServerItem> &host) {
            return m_core.SetVirtualMachineMemoryInt(wmi::Services(), AMachine.Name, host, values);
        }))
        Created << (dynamic ? QStringLiteral("Dynamic memory: %1 MB (%2 to %3 MB)").arg(startup).arg(least).arg(most)
                            : QStringLiteral("Memory: %1 MB").arg(startup));
}

// The count was checked against the host's logical processors in CheckInputs; if the host refuses
// it all the same, write notes that and the machine keeps the count it has.
void TNewVMXiz::setProcessors()
{
    Waits::pause(500);
    showStep(QStringLiteral("Setting CPU..."));
    PropertyChangeList values;
    values.AddObject(QStringLiteral("VirtualQuantity"), wmi::WmiValue(qint32(nrprocessors_ed->value())));
    if (write(QStringLiteral("Setting the processors"), [&](const std::shared_ptr<THyperVServerItem> &host) {
            return m_core.SetVirtualMachineCPUCountInt(wmi::Services(), AMachine.Name, host, values);
        }))
        Created << QStringLiteral("Processors: %1").arg(nrprocessors_ed->value());
}

// Shows what was made and what failed in one message, as a warning if there is at least one
// failure. The text is not empty, because createMachine adds a line to one list or the other.
void TNewVMXiz::showSummary()
{
    QString text;
    if (!Created.isEmpty())
        text += QStringLiteral("Created:\n") + Created.join(QLatin1Char('\n'));
    if (!Failures.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += QStringLiteral("Failed:\n") + Failures.join(QLatin1Char('\n'));
    }
    MessageDlg(text, Failures.isEmpty() ? QMessageBox::Information : QMessageBox::Warning, QMessageBox::Ok, this);
}

// Runs the whole creation on the GUI thread. GUI events are processed between the steps, so
// m_finishing guards against a second start and against closing the dialog meanwhile.
void TNewVMXiz::onFinish()
{
    if (m_finishing)
        return;
    if (const auto bad = CheckInputs()) {
        // The page is opened before the message so that the user sees what it refers to; the focus
        // is set once the message is closed.
        jwWizard->SetActivePage(bad->page);
        MessageDlg(bad->message, QMessageBox::Warning, QMessageBox::Ok, this);
        bad->control->setFocus();
        return;
    }
    m_finishing = true;
    CancelDiskCreate = false;
    Created.clear();
    Failures.clear();
    // Clears the key of an earlier run; createMachine takes a key with a name as proof that a
    // machine was made.
    AMachine = MachineKey();
    progressText->setText(QStringLiteral("Please wait..."));
    ProgressPanel->raise();
    ProgressPanel->show();
    // Blocks the pages and their buttons, since the steps still read their values from the
    // controls while GUI events are processed.
    jwWizard->setEnabled(false);
    Waits::processGuiEvents();

    const bool made = createMachine();
    if (made) {
        showStep(QStringLiteral("Getting settings..."));
        // findControllers searches the devices this call brings in. If it fails, the run goes on,
        // and the drive steps report the missing controllers themselves.
        const HostError read = RunOnHost([&] {
            if (const auto host = m_core.hostByKey(Host))
                m_core.GetVirtualMachineRecourcesInt(wmi::Services(), AMachine.Name, host, nullptr);
        });
        if (read.IsError())
            failed(QStringLiteral("Reading the new machine's devices"), read);
        setGeneralInfo();
        findControllers();
        addDvdDrive();
        // The drive has to exist before the disk is made: with an empty id, makeOrAttachDisk
        // neither creates nor attaches a disk and notes why.
        makeOrAttachDisk(addDiskDrive());
        addNetworkAdapter();
        setMemory();
        setProcessors();
        Waits::pause(500);
        showStep(QStringLiteral("Done..."));
        Waits::pause(500);
        // Reads the devices once more so that the core knows the final settings. An error is not
        // listed, as the machine itself is already complete.
        RunOnHost([&] {
            if (const auto host = m_core.hostByKey(Host))
                m_core.GetVirtualMachineRecourcesInt(wmi::Services(), AMachine.Name, host, nullptr);
        });
    }

    ProgressPanel->hide();
    jwWizard->setEnabled(true);
    // Reset before the summary and accept, so the dialog can be closed again, also when it stays
    // open after a failed creation.
    m_finishing = false;
    showSummary();
    // Without a machine nothing was made: the wizard stays open for another try.
    if (made)
        accept();
}

// Refuses the close event while the creation runs; reject does the same for Cancel and Escape.
void TNewVMXiz::closeEvent(QCloseEvent *event)
{
    if (m_finishing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TNewVMXiz::reject()
{
    // Escape and the title bar's close must not leave a half-made machine behind the wizard.
    if (m_finishing)
        return;
    QDialog::reject();
}
