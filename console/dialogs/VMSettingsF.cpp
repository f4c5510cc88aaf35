/*
 * Shows and edits the settings of one machine, found by its key in the core's model. FormShow
 * reads what the model lacks from the host and UpdateDeviceTree builds the tree from one copy of
 * the devices; selecting a node leads through DevTreeSelectionChanged and ShowPage to the page's
 * own fill method. Host calls go through Run, which locks the tree and the pages while the wait
 * serves events. Since the machine can vanish during such a wait, StillThere is asked afterwards.
 * The counter m_busy and the flags m_gone, m_closing and InDvtreeUpdate keep nested events from
 * starting overlapping work.
 */
#include "console/dialogs/VMSettingsF.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "console/main/RunOnHost.h"
#include "console/widgets/BusyCursor.h"
#include "console/widgets/ConsoleImages.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/model/CommaText.h"
#include "platform/runtime/Waits.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kRunning = QStringLiteral("Machine is running, cannot change propery!");
// Compared as a whole with an adapter's subtype to choose between the two adapter pages.
const QString kLegacySubType = QStringLiteral("Microsoft Emulated Ethernet Port");
const QString kNotConnected = QStringLiteral("Not connected");

// Resource types of the devices the tree shows.
enum ResourceKind { IdeControllerType = 5, ScsiControllerType = 6, AdapterType = 10, DvdDriveType = 16, DiskDriveType = 22 };

QLabel *wrappedText(const QString &text)
{
    // Made without a parent, like the other controls these helpers build; the layout that receives
    // it gives it one.
    auto *l = new QLabel(text);
    l->setWordWrap(true);
    return l;
}

// A page: its text on top, then what the caller adds.
QVBoxLayout *newPage(QWidget *&page, const QString &text)
{
    // The caller needs two things, the page to return and the layout to fill, so the page goes
    // back through the reference.
    page = new QWidget;
    auto *l = new QVBoxLayout(page);
    l->addWidget(wrappedText(text));
    return l;
}

QSpinBox *ramBox(const QString &name)
{
    auto *s = new QSpinBox;
    s->setObjectName(name);
    // A spin box holds a set value inside its range: 256 would show as 512.
    s->setRange(512, 1000000);
    s->setSingleStep(512);
    s->setValue(512);
    s->setSuffix(QStringLiteral(" MB"));
    return s;
}

QLineEdit *digitsEdit(const QString &name)
{
    auto *e = new QLineEdit;
    e->setObjectName(name);
    // The validator filters typing; text set by code is not held back by it, so a percentage such
    // as "12.5" can be shown. The edit is its parent and frees it.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
    return e;
}

QPushButton *button(const QString &caption, const QString &name)
{
    auto *b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

// Up to 15 significant digits without trailing zeros: 50.0 reads "50" and 12.5 reads "12.5".
QString floatText(double v) { return QString::number(v, 'g', 15); }

// The text after the first '=' of a name=value line, and the name.
QString lineName(const QString &line) { return line.section(QLatin1Char('='), 0, 0); }
// A value keeps any further "=": "Path=C:\a=b" gives the name "Path" and the value "C:\a=b".
QString lineValue(const QString &line) { return line.section(QLatin1Char('='), 1); }

} // namespace

TVMSettings::TVMSettings(TMainContext &context, const MachineKey &machine, QWidget *parent)
    : QDialog(parent), AMachine(machine), m_context(context)
{
    setObjectName(QStringLiteral("VMSettings"));
    setWindowTitle(QStringLiteral("VMSettings"));
    // Once a close is accepted, Qt frees the dialog by itself; whoever opened it must not keep a
    // plain pointer to it past that.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(650, 534);

    DevTree = new QTreeWidget;
    DevTree->setObjectName(QStringLiteral("DevTree"));
    DevTree->setColumnCount(1);
    DevTree->setHeaderHidden(true);
    DevTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    DevTree->setWordWrap(true);
    DevTree->setMinimumWidth(210);
    const TImageList &images = m_context.MainImages();
    // The order is fixed: UpdateDeviceTree fills entries 4 and 5 as the IDE controllers, FormShow
    // selects entry 0, and ClearDeviceTree keeps the first six top-level nodes.
    const struct {
        const char *text;
        NodeKind kind;
        int image;
    } fixed[] = {{"Add Hardware", AddHardwareNode, ConsoleImages::Disc},
                 {"Bios", BiosNode, ConsoleImages::Settings},
                 {"Memory", MemoryNode, ConsoleImages::Management},
                 {"Processor", ProcessorNode, ConsoleImages::Management},
                 {"IDE Controller 0", ControllerNode, ConsoleImages::Host},
                 {"IDE Controller 1", ControllerNode, ConsoleImages::Host}};
    for (int i = 0; i < 6; ++i) {
        m_fixed[i] = new QTreeWidgetItem(DevTree, QStringList{QString::fromLatin1(fixed[i].text)});
        // A node carries its kind and, for a device, an instance ID. The fixed nodes start without
        // an ID, and SelectedId is then empty for them.
        m_fixed[i]->setData(0, KindRole, fixed[i].kind);
        m_fixed[i]->setIcon(0, images.Icon(fixed[i].image));
    }
    auto *hardware = new QGroupBox(QStringLiteral("Hardware"));
    (new QVBoxLayout(hardware))->addWidget(DevTree);

    headerPanel = new QLabel;
    headerPanel->setObjectName(QStringLiteral("headerPanel"));
    QFont bold = headerPanel->font();
    bold.setBold(true);
    bold.setPixelSize(19);
    headerPanel->setFont(bold);

    pages = new QStackedWidget;
    pages->setObjectName(QStringLiteral("pages"));
    // ShowPage and CurrentPage convert between Page and the index in this stack, so the pages must
    // be added in the order of the Page values.
    pages->addWidget(buildAddHardwarePage());
    pages->addWidget(buildBiosPage());
    pages->addWidget(buildMemoryPage());
    pages->addWidget(buildProcessorPage());
    pages->addWidget(buildControllerPage());
    pages->addWidget(buildDiskPage());
    pages->addWidget(buildDvdPage());
    pages->addWidget(buildAdapterPage(false));
    pages->addWidget(buildAdapterPage(true));

    progressPanel = new QLabel(QStringLiteral("Please wait..."));
    progressPanel->setObjectName(QStringLiteral("progressPanel"));
    progressPanel->setAlignment(Qt::AlignCenter);
    progressPanel->setFrameShape(QFrame::Panel);
    progressPanel->hide();

    auto *right = new QVBoxLayout;
    right->addWidget(headerPanel);
    right->addWidget(progressPanel);
    right->addWidget(pages, 1);
    auto *body = new QHBoxLayout;
    body->addWidget(hardware);
    body->addLayout(right, 1);

    closeButton = button(QStringLiteral("Close"), QStringLiteral("closeButton"));
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(closeButton);

    auto *top = new QVBoxLayout(this);
    top->addLayout(body, 1);
    top->addLayout(bottom);

    connect(DevTree, &QTreeWidget::itemSelectionChanged, this, &TVMSettings::DevTreeSelectionChanged);
    // Sets the page directly, not through ShowPage: FormShow has not read anything for the pages
    // to show yet.
    pages->setCurrentIndex(AddHardware_SH);

    // A machine that goes (removed, its host disconnected or removed, dropped by a poll)
    // closes its dialog.
    connect(&m_context.Core(), &TCorvana::OnMachinesUpdated, this, [this](const QString &HostKey) {
        // The signal names a host, so updates of other hosts are passed over.
        if (HostKey == AMachine.HostKey)
            CheckMachineThere();
    });
    // A host that is disconnected or removed takes its machines without a poll: the model is
    // looked at now and then (no host is asked).
    auto *watch = new QTimer(this);
    // One look a second. The timer belongs to the dialog and ends with it.
    watch->setInterval(1000);
    connect(watch, &QTimer::timeout, this, &TVMSettings::CheckMachineThere);
    watch->start();
}

TVMSettings::~TVMSettings() = default;

// ---- pages ----

QWidget *TVMSettings::buildAddHardwarePage()
{
    QWidget *w = nullptr;
    QVBoxLayout *l = newPage(w, QStringLiteral("You can use this setting to add devices to your virtual machine. select the "
                                            "device you want to add and click the add button."));
    hardwareList = new QListWidget;
    hardwareList->setObjectName(QStringLiteral("hardwareList"));
    hardwareList->addItems({QStringLiteral("SCSI Controller"), QStringLiteral("Network Adapter"),
                            QStringLiteral("Legacy Network Adapter")});
    l->addWidget(hardwareList);
    addHardwareButton = button(QStringLiteral("Add"), QStringLiteral("addHardwareButton"));
    connect(addHardwareButton, &QPushButton::clicked, this, &TVMSettings::onAddHardware);
    l->addWidget(addHardwareButton, 0, Qt::AlignRight);
    return w;
}

QWidget *TVMSettings::buildBiosPage()
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    auto *machine = new QGroupBox(QStringLiteral("Virtual machine"));
    auto *f = new QFormLayout(machine);
    ElementName = new QLineEdit;
    ElementName->setObjectName(QStringLiteral("ElementName"));
    NotesMemo = new QPlainTextEdit;
    NotesMemo->setObjectName(QStringLiteral("NotesMemo"));
    NotesMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    BiosNumLock = new QCheckBox(QStringLiteral("Num Lock"));
    BiosNumLock->setObjectName(QStringLiteral("BiosNumLock"));
    f->addRow(QStringLiteral("Name:"), ElementName);
    f->addRow(QStringLiteral("Notes:"), NotesMemo);
    f->addRow(BiosNumLock);
    l->addWidget(machine);

    auto *startup = new QGroupBox(QStringLiteral("Startup order"));
    auto *sl = new QVBoxLayout(startup);
    sl->addWidget(wrappedText(
        QStringLiteral("Select the order in wich boot devices are checked to start the operating system.")));
    auto *row = new QHBoxLayout;
    BootOrderLB = new QListWidget;
    BootOrderLB->setObjectName(QStringLiteral("BootOrderLB"));
    row->addWidget(BootOrderLB, 1);
    auto *moves = new QVBoxLayout;
    Mup = button(QStringLiteral("Move Up"), QStringLiteral("Mup"));
    MDown = button(QStringLiteral("Move Down"), QStringLiteral("MDown"));
    moves->addWidget(Mup);
    moves->addWidget(MDown);
    moves->addStretch();
    row->addLayout(moves);
    sl->addLayout(row);
    l->addWidget(startup);
    SaveBO = button(QStringLiteral("Apply"), QStringLiteral("SaveBO"));
    // One button serves both groups of this page, the machine's own fields and the startup order.
    l->addWidget(SaveBO, 0, Qt::AlignRight);
    connect(Mup, &QPushButton::clicked, this, &TVMSettings::MupClick);
    connect(MDown, &QPushButton::clicked, this, &TVMSettings::MDownClick);
    connect(SaveBO, &QPushButton::clicked, this, &TVMSettings::SaveBOClick);
    return w;
}

QWidget *TVMSettings::buildMemoryPage()
{
    QWidget *w = nullptr;
    QVBoxLayout *l = newPage(w, QStringLiteral(
        "You can configure options for assigning and managing memory for this virtual machine. Specify the amount "
        "of memory that this virtual machine will be started with."));
    auto *f = new QFormLayout;
    StartupRAM_Ed = ramBox(QStringLiteral("StartupRAM_Ed"));
    f->addRow(QStringLiteral("Startup RAM"), StartupRAM_Ed);
    l->addLayout(f);
    auto *dyn = new QGroupBox(QStringLiteral("Dynamic Memory"));
    auto *dl = new QFormLayout(dyn);
    dl->addRow(wrappedText(QStringLiteral("You can manage the amount of memory assigned to this virtual machine "
                                          "dynamically within the specified range.")));
    EnableDynMem_CH = new QCheckBox(QStringLiteral("Enable dynamic memory"));
    EnableDynMem_CH->setObjectName(QStringLiteral("EnableDynMem_CH"));
    MinRam_Ed = ramBox(QStringLiteral("MinRam_Ed"));
    MaxRam_Ed = ramBox(QStringLiteral("MaxRam_Ed"));
    dl->addRow(EnableDynMem_CH);
    dl->addRow(QStringLiteral("Minimum RAM:"), MinRam_Ed);
    dl->addRow(QStringLiteral("Maximum RAM:"), MaxRam_Ed);
    l->addWidget(dyn);
    l->addStretch();
    memoryApplyButton = button(QStringLiteral("Apply"), QStringLiteral("memoryApplyButton"));
    l->addWidget(memoryApplyButton, 0, Qt::AlignRight);
    // Also runs when UpdateDeviceTree changes the check mark, but not when the mark stays the
    // same; that method therefore enables the two boxes itself as well.
    connect(EnableDynMem_CH, &QCheckBox::toggled, this, [this](bool on) {
        MinRam_Ed->setEnabled(on);
        MaxRam_Ed->setEnabled(on);
    });
    connect(memoryApplyButton, &QPushButton::clicked, this, &TVMSettings::onApplyMemory);
    return w;
}

QWidget *TVMSettings::buildProcessorPage()
{
    QWidget *w = nullptr;
    QVBoxLayout *l = newPage(w, QStringLiteral(
        "You can modify the number of virtual processors based on the number of processors on the physical host. "
        "You can also modify other resource control settings. "));
    auto *f = new QFormLayout;
    nrprocessors_ed = new QSpinBox;
    nrprocessors_ed->setObjectName(QStringLiteral("nrprocessors_ed"));
    // Values read from the machine are held to 1 to 64 here too.
    nrprocessors_ed->setRange(1, 64);
    f->addRow(QStringLiteral("Number of processors:"), nrprocessors_ed);
    l->addLayout(f);
    auto *rc = new QGroupBox(QStringLiteral("Recource control"));
    auto *rl = new QFormLayout(rc);
    rl->addRow(wrappedText(QStringLiteral("You can use recourcecontrol to balance recources among virtual machines.")));
    CPUres_Ed = digitsEdit(QStringLiteral("CPUres_Ed"));
    CPULimit_ED = digitsEdit(QStringLiteral("CPULimit_ED"));
    CPUWight_Ed = digitsEdit(QStringLiteral("CPUWight_Ed"));
    rl->addRow(QStringLiteral("Virtual machine reserve: (%)"), CPUres_Ed);
    rl->addRow(QStringLiteral("Virtual machine limit: (%)"), CPULimit_ED);
    rl->addRow(QStringLiteral("Relative weight:"), CPUWight_Ed);
    l->addWidget(rc);
    l->addStretch();
    processorApplyButton = button(QStringLiteral("Apply"), QStringLiteral("processorApplyButton"));
    l->addWidget(processorApplyButton, 0, Qt::AlignRight);
    connect(processorApplyButton, &QPushButton::clicked, this, &TVMSettings::onApplyProcessor);
    return w;
}

QWidget *TVMSettings::buildControllerPage()
{
    QWidget *w = nullptr;
    QVBoxLayout *l = newPage(w, QStringLiteral(
        "You can add hard drives and CD/DVD drives to your IDE Controller. Select the type of drive you want to "
        "attach to the controller and then click add. "));
    AddIDEDrive_LB = new QListWidget;
    AddIDEDrive_LB->setObjectName(QStringLiteral("AddIDEDrive_LB"));
    AddIDEDrive_LB->addItems({QStringLiteral("Hard Drive"), QStringLiteral("DVD Drive")});
    l->addWidget(AddIDEDrive_LB);
    auto *row = new QHBoxLayout;
    row->addStretch();
    AddIDEDrive_Bu = button(QStringLiteral("Add"), QStringLiteral("AddIDEDrive_Bu"));
    RemController = button(QStringLiteral("Remove"), QStringLiteral("RemController"));
    row->addWidget(AddIDEDrive_Bu);
    row->addWidget(RemController);
    l->addLayout(row);
    l->addStretch();
    connect(AddIDEDrive_Bu, &QPushButton::clicked, this, &TVMSettings::AddIDEDrive_BuClick);
    connect(RemController, &QPushButton::clicked, this, &TVMSettings::RemControllerClick);
    return w;
}

QWidget *TVMSettings::buildDiskPage()
{
    QWidget *w = nullptr;
    QVBoxLayout *l = newPage(w, QStringLiteral(
        "You can change how this virtual disk is attached to the virtual machine. If an operatingsystem is "
        "installed on the disk, changing the attachement may prevent the machine from starting."));
    auto *f = new QFormLayout;
    ControllersCB = new QComboBox;
    ControllersCB->setObjectName(QStringLiteral("ControllersCB"));
    AdressCB = new QComboBox;
    AdressCB->setObjectName(QStringLiteral("AdressCB"));
    f->addRow(QStringLiteral("Controller"), ControllersCB);
    f->addRow(QStringLiteral("Location"), AdressCB);
    l->addLayout(f);
    auto *media = new QGroupBox(QStringLiteral("Media"));
    auto *ml = new QVBoxLayout(media);
    vhdFileCB = new QRadioButton(QStringLiteral("Virtual hard disk:"));
    vhdFileCB->setObjectName(QStringLiteral("vhdFileCB"));
    vhdFileCB->setChecked(true);
    ml->addWidget(vhdFileCB);
    VHDFileName = new QLineEdit;
    VHDFileName->setObjectName(QStringLiteral("VHDFileName"));
    ml->addWidget(VHDFileName);
    auto *row = new QHBoxLayout;
    newDiskButton = button(QStringLiteral("New"), QStringLiteral("newDiskButton"));
    browseDiskButton = button(QStringLiteral("Browse..."), QStringLiteral("browseDiskButton"));
    VHDInfo = button(QStringLiteral("Refresh info"), QStringLiteral("VHDInfo"));
    row->addStretch();
    row->addWidget(newDiskButton);
    row->addWidget(browseDiskButton);
    row->addWidget(VHDInfo);
    ml->addLayout(row);
    VHDInfoMemo = new QPlainTextEdit;
    VHDInfoMemo->setObjectName(QStringLiteral("VHDInfoMemo"));
    VHDInfoMemo->setReadOnly(true);
    VHDInfoMemo->setFrameShape(QFrame::NoFrame);
    ml->addWidget(VHDInfoMemo);
    l->addWidget(media, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    diskApplyButton = button(QStringLiteral("Apply"), QStringLiteral("diskApplyButton"));
    RemoveDisk = button(QStringLiteral("Remove"), QStringLiteral("RemoveDisk"));
    buttons->addWidget(diskApplyButton);
    buttons->addWidget(RemoveDisk);
    l->addLayout(buttons);
    // The activated signal comes from the user's pick only, so filling the box during a rebuild
    // does not change the controller. CurrentDisk is read at the time of the pick, not when the
    // page is built.
    connect(ControllersCB, qOverload<int>(&QComboBox::activated), this,
            [this] { SetController(ControllersCB->currentData().toString(), CurrentDisk); });
    connect(newDiskButton, &QPushButton::clicked, this, &TVMSettings::onNewDisk);
    connect(browseDiskButton, &QPushButton::clicked, this, &TVMSettings::onBrowseDisk);
    connect(VHDInfo, &QPushButton::clicked, this, &TVMSettings::VHDInfoClick);
    // The information follows the file once its name is typed, not at every key.
    connect(VHDFileName, &QLineEdit::editingFinished, this, [this] {
        // Leaving the field raises editingFinished even when nothing was typed. The modified flag
        // is set by typing and reset by setText, so a file name filled in from the model causes no
        // extra host read.
        if (VHDFileName->isModified()) {
            // Reset before the read: Run disables the pages and serves events, and the field
            // losing its focus can raise the signal again.
            VHDFileName->setModified(false);
            VHDInfoClick();
        }
    });
    connect(diskApplyButton, &QPushButton::clicked, this, &TVMSettings::onApplyDisk);
    connect(RemoveDisk, &QPushButton::clicked, this, &TVMSettings::RemoveDiskClick);
    return w;
}

QWidget *TVMSettings::buildDvdPage()
{
    QWidget *w = nullptr;
    QVBoxLayout *l = newPage(w, QStringLiteral("Select the controller and the position on the controller to attach the DVD drive."));
    auto *f = new QFormLayout;
    ControllersDVDCB = new QComboBox;
    ControllersDVDCB->setObjectName(QStringLiteral("ControllersDVDCB"));
    AdressDVDCB = new QComboBox;
    AdressDVDCB->setObjectName(QStringLiteral("AdressDVDCB"));
    f->addRow(QStringLiteral("Controller"), ControllersDVDCB);
    f->addRow(QStringLiteral("Location"), AdressDVDCB);
    l->addLayout(f);
    auto *media = new QGroupBox(QStringLiteral("Media"));
    auto *ml = new QVBoxLayout(media);
    ml->addWidget(wrappedText(QStringLiteral("Specify the full path to the file.")));
    // The three choices share the group box as their parent, which makes them exclude one another.
    NoDisk = new QRadioButton(QStringLiteral("None"));
    NoDisk->setObjectName(QStringLiteral("NoDisk"));
    NoDisk->setChecked(true);
    IsoFile = new QRadioButton(QStringLiteral("ISO-File:"));
    IsoFile->setObjectName(QStringLiteral("IsoFile"));
    DVDFileName = new QLineEdit;
    DVDFileName->setObjectName(QStringLiteral("DVDFileName"));
    browseImageButton = button(QStringLiteral("Browse..."), QStringLiteral("browseImageButton"));
    PhysDVDChb = new QRadioButton(QStringLiteral("Physical CD/DVD drive:"));
    PhysDVDChb->setObjectName(QStringLiteral("PhysDVDChb"));
    PhysDVD = new QComboBox;
    PhysDVD->setObjectName(QStringLiteral("PhysDVD"));
    ml->addWidget(NoDisk);
    ml->addWidget(IsoFile);
    auto *iso = new QHBoxLayout;
    iso->addWidget(DVDFileName, 1);
    iso->addWidget(browseImageButton);
    ml->addLayout(iso);
    ml->addWidget(PhysDVDChb);
    ml->addWidget(PhysDVD);
    l->addWidget(media);
    l->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    removeDvdButton = button(QStringLiteral("Remove"), QStringLiteral("removeDvdButton"));
    dvdApplyButton = button(QStringLiteral("Apply"), QStringLiteral("dvdApplyButton"));
    buttons->addWidget(removeDvdButton);
    buttons->addWidget(dvdApplyButton);
    l->addLayout(buttons);
    // Goes through the same SetController as the disk page, which fills the location boxes of both
    // pages.
    connect(ControllersDVDCB, qOverload<int>(&QComboBox::activated), this,
            [this] { SetController(ControllersDVDCB->currentData().toString(), CurrentDisk); });
    connect(browseImageButton, &QPushButton::clicked, this, &TVMSettings::onBrowseImage);
    connect(removeDvdButton, &QPushButton::clicked, this, &TVMSettings::RemoveDiskClick);
    connect(dvdApplyButton, &QPushButton::clicked, this, &TVMSettings::onApplyDvd);
    return w;
}

QWidget *TVMSettings::buildAdapterPage(bool legacy)
{
    // One builder makes both adapter pages: slot 0 is the ordinary adapter, slot 1 the legacy one.
    // The suffix keeps the object names of the two apart.
    AdapterPage &p = adapterPages[legacy ? 1 : 0];
    const QString suffix = legacy ? QStringLiteral("L") : QString();
    QWidget *w = nullptr;
    QVBoxLayout *l = newPage(w, QStringLiteral("Specify the configuration of the network adapter or remove the adapter."));
    auto *f = new QFormLayout;
    p.name = new QLineEdit;
    p.name->setObjectName(QStringLiteral("NWName") + suffix);
    p.sw = new QComboBox;
    p.sw->setObjectName(QStringLiteral("NetW") + suffix);
    f->addRow(QStringLiteral("Name"), p.name);
    f->addRow(QStringLiteral("Virtual Switch"), p.sw);
    l->addLayout(f);
    auto *mac = new QGroupBox(QStringLiteral("MAC-Address"));
    auto *ml = new QVBoxLayout(mac);
    p.dynamicMac = new QRadioButton(QStringLiteral("Dynamic"));
    p.dynamicMac->setObjectName(QStringLiteral("DynMAC") + suffix);
    p.dynamicMac->setChecked(true);
    p.staticMac = new QRadioButton(QStringLiteral("Static"));
    p.staticMac->setObjectName(QStringLiteral("StaticMAC") + suffix);
    p.mac = new QLineEdit;
    p.mac->setObjectName((legacy ? QStringLiteral("MACL") : QStringLiteral("Mac")));
    // Hex digits only, in six groups of two.
    p.mac->setInputMask(QStringLiteral("HH-HH-HH-HH-HH-HH;_"));
    // Written in the grouped form that FormatMacAddress produces, so it fits the input mask.
    p.mac->setText(QStringLiteral("00-00-00-00-00-00"));
    p.mac->setEnabled(false);
    ml->addWidget(p.dynamicMac);
    ml->addWidget(p.staticMac);
    ml->addWidget(p.mac);
    l->addWidget(mac);
    l->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    p.remove = button(QStringLiteral("Remove"), (legacy ? QStringLiteral("removeLegacyAdapterButton")
                                                        : QStringLiteral("removeAdapterButton")));
    p.apply = button(QStringLiteral("Apply"), (legacy ? QStringLiteral("applyLegacyAdapterButton")
                                                      : QStringLiteral("applyAdapterButton")));
    buttons->addWidget(p.remove);
    buttons->addWidget(p.apply);
    l->addLayout(buttons);
    QLineEdit *edit = p.mac;
    // The address can be typed only for "Static". NetWAdapt_SHShow narrows this further for a
    // machine that is not stopped.
    connect(p.staticMac, &QRadioButton::toggled, edit, &QWidget::setEnabled);
    // The flag is captured by value, so each page's buttons tell the handler which slot of
    // adapterPages to use.
    connect(p.apply, &QPushButton::clicked, this, [this, legacy] { onApplyAdapter(legacy); });
    connect(p.remove, &QPushButton::clicked, this, [this, legacy] { onRemoveAdapter(legacy); });
    return w;
}

// ---- reading the model ----

std::optional<MachineSnapshot> TVMSettings::Machine() const { return m_context.Core().machineSnapshot(AMachine); }

std::vector<DeviceSnapshot> TVMSettings::Devices() const { return m_context.Core().devicesOf(AMachine); }

bool TVMSettings::Stopped() const
{
    const auto m = Machine();
    // State 3 is a machine that is switched off. A machine the model no longer has counts as not
    // stopped, so what depends on this stays locked.
    return m && m->EnabledState == 3;
}

// The result points into the vector passed in, so the caller must keep that vector alive and
// unchanged while using it.
const DeviceSnapshot *TVMSettings::ById(const std::vector<DeviceSnapshot> &devices, const QString &id)
{
    // Nodes without a device have an empty ID; that must not match a device whose ID is empty.
    if (id.isEmpty())
        return nullptr;
    for (const DeviceSnapshot &d : devices)
        if (d.InstanceID == id)
            return &d;
    return nullptr;
}

// A child names its parent by the parent's path, or by a text that holds it.
std::vector<const DeviceSnapshot *> TVMSettings::ChildrenOf(const std::vector<DeviceSnapshot> &devices,
                                                            const DeviceSnapshot &parent, const QString &subType)
{
    // The pointers lead into devices and last no longer than that vector.
    std::vector<const DeviceSnapshot *> r;
    // An empty path is contained in any text, so without this test each device would look like a
    // child of a parent that has no path.
    if (parent.Path.isEmpty())
        return r;
    // An empty subType accepts any child; otherwise it need only be part of the child's subtype,
    // so "Virtual" matches any subtype holding that word.
    for (const DeviceSnapshot &d : devices)
        if ((subType.isEmpty() || d.ResourceSubType.contains(subType)) &&
            (d.Parent == parent.Path || d.ParentAsStrippedString().contains(parent.Path)))
            r.push_back(&d);
    return r;
}

const DeviceSnapshot *TVMSettings::ParentOf(const std::vector<DeviceSnapshot> &devices, const DeviceSnapshot &child)
{
    // The reverse of ChildrenOf with the same two ways to match; a device without a path is passed
    // over because its empty path would match any child.
    for (const DeviceSnapshot &d : devices)
        if (!d.Path.isEmpty() && (child.Parent == d.Path || child.ParentAsStrippedString().contains(d.Path)))
            return &d;
    return nullptr;
}

QString TVMSettings::SelectedId() const
{
    const QList<QTreeWidgetItem *> s = DevTree->selectedItems();
    return s.isEmpty() ? QString() : s.first()->data(0, InstanceRole).toString();
}

std::optional<DeviceSnapshot> TVMSettings::SelectedDevice() const
{
    // Looks the device up afresh and returns a copy, since the vector it was found in ends with
    // this method. None comes back for a fixed node without an ID and for a device that has left
    // the model.
    const std::vector<DeviceSnapshot> devices = Devices();
    if (const DeviceSnapshot *d = ById(devices, SelectedId()))
        return *d;
    return std::nullopt;
}

TVMSettings::Page TVMSettings::CurrentPage() const { return Page(pages->currentIndex()); }

// Works on a copy, because QString::remove changes the string it is called on.
QString TVMSettings::RemoveDashes(const QString &Text) { return QString(Text).remove(QLatin1Char('-')); }

QString TVMSettings::FormatMacAddress(const QString &Text)
{
    // Takes an address with or without dashes: "00155D012345" becomes "00-15-5D-01-23-45". Longer
    // text is cut to 12 digits, shorter text is filled with zeros on the right, so "0015" gives
    // "00-15-00-00-00-00" and an empty text all zeros.
    QString plain = RemoveDashes(Text).left(12);
    plain = plain.leftJustified(12, QLatin1Char('0'));
    QStringList groups;
    for (int i = 0; i < 12; i += 2)
        groups << plain.mid(i, 2);
    return groups.join(QLatin1Char('-'));
}

// The model counts in thousandths of a percent: 10000 reads "10" and 12500 reads "12.5".
QString TVMSettings::PercentText(int Thousandths) { return floatText(Thousandths / 1000.0); }

// ---- host calls ----

HostError TVMSettings::Run(const std::function<void()> &call)
{
    // The wait serves the GUI: no second change starts from the dialog meanwhile.
    if (m_busy++ == 0) {
        // Only the outermost call locks the controls. Run can be entered again from events served
        // during a wait, and the inner call must not unlock what the outer one still needs locked.
        DevTree->setEnabled(false);
        pages->setEnabled(false);
    }
    progressPanel->show();
    progressPanel->raise();
    HostError failure;
    {
        const TBusyCursor busy;
        // Lets the disabled controls and the wait text be painted before the host call begins.
        Waits::processGuiEvents();
        failure = RunOnHost(call);
    }
    // The count drops before Run returns, so that the caller can go on to StillThere: closeEvent
    // ignores a close while the count is above zero.
    if (--m_busy == 0) {
        progressPanel->hide();
        DevTree->setEnabled(true);
        pages->setEnabled(true);
    }
    return failure;
}

void TVMSettings::ShowFailure(const QString &what, const HostError &failure)
{
    // A result without an error shows nothing, so callers can pass on the outcome of Run untested.
    if (failure.IsError())
        ShowHostError(what, failure, this);
}

bool TVMSettings::StillThere()
{
    // Once the machine was found missing the answer stays false, and the message is not repeated.
    if (m_gone)
        return false;
    if (Machine())
        return true;
    // Set before the message box opens: the box runs an event loop in which the timer or a machine
    // update can call this method again, and a second box would appear.
    m_gone = true;
    MessageDlg(QStringLiteral("The machine \"%1\" is no longer on its host; its settings are closed.").arg(AMachine.Name),
               QMessageBox::Information, QMessageBox::Ok, this);
    // With m_gone set, closeEvent makes no last read. The dialog is freed later from the event
    // loop, not inside this call, so returning to the caller is possible; the false result tells
    // it to stop.
    close();
    return false;
}

void TVMSettings::CheckMachineThere()
{
    // Inside a change the change looks again when it is done.
    if (m_busy == 0 && !m_closing)
        StillThere();
}

bool TVMSettings::RefuseWhileRunning()
{
    // True means refused, and the message has been shown. As Stopped is false for a machine that
    // is gone, that case is refused as well.
    if (Stopped())
        return false;
    MessageDlg(kRunning, QMessageBox::Information, QMessageBox::Ok, this);
    return true;
}

bool TVMSettings::ConfirmRemoval(const QString &question)
{
    // Any answer but OK counts as no, including closing the box.
    return MessageDlg(question, QMessageBox::Warning, QMessageBox::Ok | QMessageBox::Cancel, this) == QMessageBox::Ok;
}

QString TVMSettings::RefreshIt()
{
    // The IDs known before the read are the only way to tell which device is new. The result is
    // the first ID not among them, or empty when nothing was added or the machine has gone.
    QStringList before;
    for (const DeviceSnapshot &d : Devices())
        before << d.InstanceID;
    bool read = true;
    HostError failure = Run([&] {
        // The half-second wait lies inside Run, so the dialog stays locked during it as well as
        // during the read.
        Waits::pause(500);
        read = ReadDevicesAgain();
    });
    // A read that gave up waiting raises no error of its own. It is turned into one here, so the
    // user learns that the list may be out of date.
    if (!failure.IsError() && !read)
        failure = HostError::Found(QStringLiteral("Another read of the machine's devices did not end in time; the "
                                                  "devices shown may not be the host's."),
                                   QStringLiteral("Msvm_ResourceAllocationSettingData"));
    ShowFailure(QStringLiteral("Reading the machine's devices"), failure);
    if (!StillThere())
        return {};
    // The device this re-read added: one the collection did not hold before.
    for (const DeviceSnapshot &d : Devices())
        if (!before.contains(d.InstanceID))
            return d.InstanceID;
    return {};
}

bool TVMSettings::ReadDevicesAgain()
{
    // Reads the devices until one read was really its own or the time is up. Another reader may
    // hold the collection, and a call made meanwhile can return without reading; the loop notices
    // that, waits for the other reader to end and tries again. False means that the deadline
    // passed without such a read.
    TCorvana &core = m_context.Core();
    const auto host = core.hostByKey(AMachine.HostKey);
    const auto machine = core.machineByKey(AMachine);
    if (!host || !machine)
        return true; // gone: the caller looks the machine up again
    // A shared pointer taken inside the update keeps the collection alive for the loop, even if
    // the machine leaves the model while events are served.
    std::shared_ptr<THyperVDeviceCollection> devices;
    core.updateMachine(AMachine, [&](TVirtualMachineItem &m) {
        m.GotDevices = false;
        devices = m.HyperVDeviceCollection;
    });
    if (!devices)
        return true;
    // A read that found the devices held by another (before or after the call) and left no
    // mark of its own was skipped.
    const auto marks = [&] {
        std::pair<corvana::Clock::TimePoint, std::optional<corvana::Clock::TimePoint>> seen;
        // Both times are compared, that of the last good read and that of the last failure, so a
        // read that failed also counts as one that took place.
        core.updateMachine(AMachine, [&](TVirtualMachineItem &m) { seen = {m.LastGotDevices, m.DevicesReadFailedAt}; });
        return seen;
    };
    // Set once, before the loop: all attempts together share this one limit.
    const TPollTime deadline = SteadyNow() + corvana::Clock::Duration(BusyReadWaitMs);
    bool read = false;
    for (;;) {
        // The marks and the busy flag must be taken before the call, as they are what its effect
        // is measured against.
        const auto before = marks();
        const bool busy = devices->Updating.load();
        core.GetVirtualMachineRecourcesInt(wmi::Services(), AMachine.Name, host, nullptr);
        // Skipped needs both signs: the collection was held before or after the call, and neither
        // time moved. If nobody held it, or a time changed, the loop ends.
        const bool skipped = (busy || devices->Updating.load()) && marks() == before;
        if (!skipped) {
            read = true;
            break;
        }
        // That read may have begun before this change: once it ended, read again.
        if (!Waits::pumpUntil([&] { return !devices->Updating.load(); }, deadline) || SteadyNow() >= deadline)
            break;
    }
    // The processor values are read even when the wait for the devices ran out.
    core.GetVirtualMachineCPUInformationInt(wmi::Services(), host, AMachine.Name);
    return read;
}

void TVMSettings::FormShow()
{
    TCorvana &core = m_context.Core();
    const auto machine = Machine();
    if (!machine)
        return;
    QStringList drives;
    // All first reads share one Run, so the dialog locks and unlocks once. Devices, memory and
    // summary are read only where the model lacks them, while the processor values and the host's
    // DVD drives are read at each call.
    const HostError failure = Run([&] {
        const auto host = core.hostByKey(AMachine.HostKey);
        if (!host)
            return;
        if (!machine->GotDevices)
            core.GetVirtualMachineRecourcesInt(wmi::Services(), AMachine.Name, host, nullptr);
        if (!machine->GotMemInfo)
            core.GetVirtualMachineMemoryInt(wmi::Services(), AMachine.Name, host);
        core.GetVirtualMachineCPUInformationInt(wmi::Services(), host, AMachine.Name);
        // The BIOS page shows the machine's own settings.
        if (machine->BootOrder.isEmpty())
            core.GetVMSummaryInformationInt(wmi::Services(), AMachine.Name, host, QStringLiteral("2"), QString(), nullptr);
        core.EnumeratePhysicalDVD(host, drives);
    });
    ShowFailure(QStringLiteral("Reading the machine's devices"), failure);
    if (!StillThere())
        return;
    // The lines have the form name=value. The box shows the names, and the whole lines are kept so
    // that a medium's connection can be matched to a drive later.
    DVDDrivesList = drives;
    PhysDVD->clear();
    for (const QString &line : DVDDrivesList)
        PhysDVD->addItem(lineName(line));
    UpdateDeviceTree();
    // Selecting the first node brings up its page. A selection that UpdateDeviceTree restored is
    // left alone.
    if (DevTree->selectedItems().isEmpty())
        DevTree->setCurrentItem(m_fixed[0]);
}

// ---- the tree ----

void TVMSettings::ClearDeviceTree()
{
    // Goes backwards because deleting a top-level node moves those behind it forward. Nodes 0 to 5
    // stay, as m_fixed points to them, and lose only their children.
    for (int i = DevTree->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *n = DevTree->topLevelItem(i);
        if (i > 5)
            delete n;
        else
            qDeleteAll(n->takeChildren());
    }
}

QTreeWidgetItem *TVMSettings::FindDataInTree(const QString &InstanceID) const
{
    // The fixed nodes have no ID, so a search for an empty one would hit the first of them.
    if (InstanceID.isEmpty())
        return nullptr;
    // Searches depth first, each node before its children. The function object has a name so that
    // it can call itself for the next level.
    std::function<QTreeWidgetItem *(QTreeWidgetItem *)> below = [&](QTreeWidgetItem *n) -> QTreeWidgetItem * {
        for (int i = 0; i < n->childCount(); ++i) {
            QTreeWidgetItem *c = n->child(i);
            if (c->data(0, InstanceRole).toString() == InstanceID)
                return c;
            if (QTreeWidgetItem *hit = below(c))
                return hit;
        }
        return nullptr;
    };
    return below(DevTree->invisibleRootItem());
}

void TVMSettings::FillControllerNode(QTreeWidgetItem *node, const DeviceSnapshot *controller,
                                     const std::vector<DeviceSnapshot> &devices, bool physicalDrives)
{
    // Also written without a controller, so that a fixed node does not keep the ID of one that has
    // gone.
    node->setData(0, InstanceRole, controller ? controller->InstanceID : QString());
    if (!controller)
        return;
    // The controllers enter the box in the order the nodes are filled: first the IDE ones, then
    // SCSI. The ID stored with the entry is what SetController receives on a pick.
    ControllersCB->addItem(controller->ElementName, controller->InstanceID);
    const TImageList &images = m_context.MainImages();
    for (const DeviceSnapshot *drive : ChildrenOf(devices, *controller, QString())) {
        // Devices other than drives can hang on a controller; they get no node.
        if (drive->ResourceType != DiskDriveType && drive->ResourceType != DvdDriveType)
            continue;
        auto *n = new QTreeWidgetItem(node, QStringList{drive->Caption});
        n->setData(0, KindRole, DriveNode);
        n->setData(0, InstanceRole, drive->InstanceID);
        n->setIcon(0, images.Icon(drive->ResourceType == DvdDriveType ? ConsoleImages::DvdDrive : ConsoleImages::Disc));
        // The medium is a child of the drive, two levels below the controller. Its file becomes
        // the second line of the node, as in "Hard Drive" over "D:\vm\a.vhd".
        for (const DeviceSnapshot *medium : ChildrenOf(devices, *drive, QString())) {
            // A physical disc names its drive by a connection text. The drive's readable name is
            // looked up in DVDDrivesList, and without a match the node keeps the plain caption.
            if (physicalDrives && medium->ElementName == QLatin1String("CD/DVD Disk")) {
                for (const QString &line : DVDDrivesList)
                    if (lineValue(line) == medium->Connection)
                        n->setText(0, drive->Caption + QStringLiteral(":\n") + lineName(line));
            } else {
                n->setText(0, drive->Caption + QStringLiteral(":\n") + medium->Connection);
            }
        }
    }
}

void TVMSettings::UpdateDeviceTree()
{
    const auto machine = Machine();
    // A second rebuild started by an event during the first one would delete nodes still in use.
    if (!machine || InDvtreeUpdate)
        return;
    InDvtreeUpdate = true;
    // What was selected is selected again by its key.
    const QString selectedId = SelectedId();
    const QList<QTreeWidgetItem *> sel = DevTree->selectedItems();
    // Needed for the nodes without an ID, which can only be found again by position. A child node
    // gives -1 here.
    const int selectedFixed = sel.isEmpty() ? -1 : DevTree->indexOfTopLevelItem(sel.first());
    // Clearing and refilling would raise selection changes for a half-built tree; the page is
    // brought up to date once, at the end.
    const QSignalBlocker blockTree(DevTree);
    const QSignalBlocker blockControllers(ControllersCB);
    DevTree->setUpdatesEnabled(false);

    ControllersCB->clear();
    ClearDeviceTree();
    headerPanel->setText(machine->ElementName);
    // One copy of the devices, taken under the model lock: a read of the host that runs
    // meanwhile never leaves the rebuild half a collection.
    const std::vector<DeviceSnapshot> devices = Devices();
    // These hold pointers into devices, which therefore must not change until the tree is built.
    std::vector<const DeviceSnapshot *> ide, scsi, adapters;
    for (const DeviceSnapshot &d : devices) {
        if (d.ResourceType == IdeControllerType)
            ide.push_back(&d);
        else if (d.ResourceType == ScsiControllerType)
            scsi.push_back(&d);
        else if (d.ResourceType == AdapterType)
            adapters.push_back(&d);
    }
    // The first two IDE controllers go to the fixed nodes in the order of the collection; a
    // missing one leaves its node empty.
    FillControllerNode(m_fixed[4], ide.size() > 0 ? ide[0] : nullptr, devices, true);
    FillControllerNode(m_fixed[5], ide.size() > 1 ? ide[1] : nullptr, devices, true);
    const TImageList &images = m_context.MainImages();
    for (const DeviceSnapshot *c : scsi) {
        // SCSI controllers and adapters get new top-level nodes behind the six fixed ones, where
        // ClearDeviceTree removes them at the next rebuild.
        auto *n = new QTreeWidgetItem(DevTree, QStringList{c->Caption});
        n->setData(0, KindRole, ControllerNode);
        n->setIcon(0, images.Icon(ConsoleImages::Management));
        FillControllerNode(n, c, devices, false);
    }
    const std::vector<SwitchSnapshot> switches = m_context.Core().switchesOf(AMachine.HostKey);
    for (const DeviceSnapshot *a : adapters) {
        QString text = a->Caption + QStringLiteral(":\nNot Connected");
        // The adapter refers to its switch by Name, while the user sees ElementName. An adapter
        // without a switch, or with one the host does not list, keeps "Not Connected".
        const QString switchName = a->ConnectionAsSwitchName();
        for (const SwitchSnapshot &s : switches)
            if (!switchName.isEmpty() && s.Name == switchName)
                text = a->Caption + QStringLiteral(":\nConnected to: ") + s.ElementName;
        auto *n = new QTreeWidgetItem(DevTree, QStringList{text});
        n->setData(0, KindRole, AdapterNode);
        n->setData(0, InstanceRole, a->InstanceID);
        n->setIcon(0, images.Icon(a->ResourceSubType.contains(QLatin1String("Emulated")) ? ConsoleImages::Unplugged
                                                                                         : ConsoleImages::ConnectedHost));
    }

    // The boot order, memory and processor fields.
    BootOrderLB->clear();
    // These fields are refilled at each rebuild, so values typed but not applied are replaced by
    // those of the model.
    BootOrderLB->addItems(splitCommaText(machine->BootOrderAsString()));
    StartupRAM_Ed->setValue(int(machine->MemoryVirtualQuantity));
    // The model keeps this flag as text; case and surrounding spaces do not matter.
    EnableDynMem_CH->setChecked(machine->DynamicMemoryEnabled.trimmed().toUpper() == QLatin1String("TRUE"));
    MinRam_Ed->setValue(int(machine->MemoryReservation));
    MaxRam_Ed->setValue(int(machine->MemoryLimit));
    // Set directly as well, because the toggled signal stays silent when the check mark did not
    // change.
    MinRam_Ed->setEnabled(EnableDynMem_CH->isChecked());
    MaxRam_Ed->setEnabled(EnableDynMem_CH->isChecked());
    nrprocessors_ed->setValue(machine->CPUCount);
    CPUres_Ed->setText(PercentText(machine->CPUReservation));
    CPULimit_ED->setText(PercentText(machine->CPULimit));
    CPUWight_Ed->setText(QString::number(machine->CPUWeight));

    DevTree->expandAll();
    // A device is found again by its ID even if its position changed. Position serves for a fixed
    // node without an ID; if the selected device is gone, neither applies, so another device is
    // not selected in its place by index.
    if (QTreeWidgetItem *again = FindDataInTree(selectedId))
        DevTree->setCurrentItem(again);
    else if (selectedFixed >= 0 && selectedFixed < 6 && selectedId.isEmpty())
        DevTree->setCurrentItem(m_fixed[selectedFixed]);
    DevTree->setUpdatesEnabled(true);
    // Must be cleared before the call below, which returns at once while it is set.
    InDvtreeUpdate = false;
    // The page shows the values of the rebuild.
    DevTreeSelectionChanged();
}

void TVMSettings::SelectNode(const QString &InstanceID, bool expand)
{
    // An ID that is not in the tree changes nothing. Otherwise the new selection also brings up
    // the node's page.
    if (QTreeWidgetItem *n = FindDataInTree(InstanceID)) {
        DevTree->setCurrentItem(n);
        if (expand)
            n->setExpanded(true);
    }
}

// ---- pages ----

void TVMSettings::ShowPage(Page page)
{
    pages->setCurrentIndex(page);
    // Each page is brought up to date whenever it is shown, since the machine may have been
    // started, stopped or changed in the meantime.
    switch (page) {
    case AddHardware_SH: AddHardware_SHShow(); break;
    case BIOS_SH: BIOS_SHShow(); break;
    case Memory_SH: Memory_SHShow(); break;
    case Processor_SH: Processor_SHShow(); break;
    case IDEController_SH: IDEController_SHShow(); break;
    case Disk_SH: Disk_SHShow(); break;
    case DVD_SH: DVD_SHShow(); break;
    case NetWAdapt_SH: NetWAdapt_SHShow(false); break;
    case LegNetworkAdapt_SH: NetWAdapt_SHShow(true); break;
    }
}

// The page follows what the node stands for (its kind, and a device's resource type), never
// the node's text: an image under a folder called "Virtual Hard Disks" is a DVD medium, and an
// adapter on a switch called "DVD-Net" is an adapter.
void TVMSettings::DevTreeSelectionChanged()
{
    const QList<QTreeWidgetItem *> s = DevTree->selectedItems();
    // During a rebuild the nodes may not match the model yet, so the page waits for the call at
    // its end.
    if (s.isEmpty() || InDvtreeUpdate)
        return;
    switch (NodeKind(s.first()->data(0, KindRole).toInt())) {
    case AddHardwareNode: ShowPage(AddHardware_SH); return;
    case BiosNode: ShowPage(BIOS_SH); return;
    case MemoryNode: ShowPage(Memory_SH); return;
    case ProcessorNode: ShowPage(Processor_SH); return;
    default: break;
    }
    // The four kinds above stand for no device. The remaining nodes do, and the device is read
    // from the model now because it may have gone since the tree was built.
    const auto device = SelectedDevice();
    if (!device) {
        // A controller node without a device, such as the second IDE node of a machine that has
        // one controller, still gets the controller page; IDEController_SHShow then disables both
        // of its buttons.
        ShowPage(s.first()->data(0, KindRole).toInt() == ControllerNode ? IDEController_SH : AddHardware_SH);
        return;
    }
    switch (device->ResourceType) {
    case IdeControllerType:
    case ScsiControllerType: ShowPage(IDEController_SH); return;
    case DiskDriveType: ShowPage(Disk_SH); return;
    case DvdDriveType: ShowPage(DVD_SH); return;
    // Both adapter kinds share one resource type, so the subtype decides which of the two pages
    // appears.
    case AdapterType: ShowPage(device->ResourceSubType == kLegacySubType ? LegNetworkAdapt_SH : NetWAdapt_SH); return;
    default: ShowPage(AddHardware_SH); return;
    }
}

void TVMSettings::AddHardware_SHShow() { addHardwareButton->setEnabled(Stopped()); }

void TVMSettings::BIOS_SHShow()
{
    const auto m = Machine();
    if (!m)
        return;
    // The state comes from the same snapshot as the texts below, so the button and the fields
    // describe the same moment.
    SaveBO->setEnabled(m->EnabledState == 3);
    ElementName->setText(m->ElementName);
    NotesMemo->setPlainText(m->Notes);
    BiosNumLock->setChecked(m->BIOSNumLock == QLatin1String("True"));
}

void TVMSettings::Memory_SHShow()
{
    // The memory values themselves come from UpdateDeviceTree; showing the page only sets what can
    // be used.
    memoryApplyButton->setEnabled(Stopped());
    MinRam_Ed->setEnabled(EnableDynMem_CH->isChecked());
    MaxRam_Ed->setEnabled(EnableDynMem_CH->isChecked());
}

void TVMSettings::Processor_SHShow() { processorApplyButton->setEnabled(Stopped()); }

void TVMSettings::IDEController_SHShow()
{
    const auto device = SelectedDevice();
    const bool stopped = Stopped();
    // The emulated IDE controllers belong to the machine: never removed.
    RemController->setEnabled(stopped && device && device->ResourceType == ScsiControllerType);
    // A drive can be added to a SCSI controller while the machine runs, to an IDE controller only
    // when it is stopped.
    AddIDEDrive_Bu->setEnabled(device && (device->ResourceType == ScsiControllerType || stopped));
}

void TVMSettings::FillLocations(QComboBox *target, const QStringList &entries, const QString &selected)
{
    target->clear();
    target->addItems(entries);
    // If the wanted position is not offered, the first free one is chosen; with no position left,
    // nothing is.
    const int at = entries.indexOf(selected);
    target->setCurrentIndex(at >= 0 ? at : (entries.isEmpty() ? -1 : 0));
}

void TVMSettings::SetController(const QString &AController, const QString &ACurrentDisk)
{
    // Kept even when the controller is not found; the locations are then emptied, so none can be
    // chosen.
    FController = AController;
    const std::vector<DeviceSnapshot> devices = Devices();
    const DeviceSnapshot *controller = ById(devices, AController);
    if (!controller) {
        AdressCB->clear();
        AdressDVDCB->clear();
        return;
    }
    const DeviceSnapshot *current = ById(devices, ACurrentDisk);
    // When the page was reached from a controller node, CurrentDisk holds the controller's own ID.
    // That means a new drive, which has no position yet.
    if (current && (current->ResourceType == IdeControllerType || current->ResourceType == ScsiControllerType))
        current = nullptr;
    const DeviceSnapshot *currentController = current ? ParentOf(devices, *current) : nullptr;
    QStringList free;
    // A SCSI controller offers positions 0 to 63, an IDE controller 0 and 1.
    const int positions = controller->ResourceType == ScsiControllerType ? 64 : 2;
    for (int i = 0; i < positions; ++i)
        free << QString::number(i);
    for (const DeviceSnapshot *drive : ChildrenOf(devices, *controller, QString())) {
        if (drive->ResourceType != DiskDriveType && drive->ResourceType != DvdDriveType)
            continue;
        // The same address occurs on several controllers, so the drive's own place is recognised
        // by address and controller together. On an IDE controller with another drive at 0 and the
        // current one at 1, 0 is removed and 1 stays offered and selected.
        const bool own = current && drive->Address == current->Address && currentController &&
                         currentController->InstanceID == controller->InstanceID;
        if (!own)
            free.removeAll(drive->Address);
    }
    // After a change of controller the old address is kept if it is free there; otherwise
    // FillLocations takes the first free one.
    const QString selected = current ? current->Address : QString();
    FillLocations(AdressCB, free, selected);
    FillLocations(AdressDVDCB, free, selected);
}

void TVMSettings::Disk_SHShow()
{
    const bool stopped = Stopped();
    ControllersCB->setEnabled(stopped);
    AdressCB->setEnabled(stopped);
    // A local copy: VHDInfoClick below serves events and the model may change meanwhile, but the
    // pointers taken from this vector stay valid.
    const std::vector<DeviceSnapshot> devices = Devices();
    const DeviceSnapshot *device = ById(devices, SelectedId());
    CurrentDisk = device ? device->InstanceID : QString();
    if (!device)
        return;
    // Restricts the children to virtual media; the first one supplies the file name.
    const auto media = ChildrenOf(devices, *device, QStringLiteral("Virtual"));
    const DeviceSnapshot *controller = ParentOf(devices, *device);
    if (device->ResourceType == DiskDriveType) {
        if (!media.empty()) {
            VHDFileName->setText(media.front()->Connection);
            // Called directly, because setText does not raise editingFinished.
            VHDInfoClick();
        }
        if (controller)
            ControllersCB->setCurrentIndex(ControllersCB->findData(controller->InstanceID));
        // Comes after the controller box was set, and also covers a disk whose controller is not
        // found: the empty ID clears the locations.
        SetController(controller ? controller->InstanceID : QString(), CurrentDisk);
    } else {
        // Reached from a controller node: a new drive on that controller.
        ControllersCB->setCurrentIndex(ControllersCB->findData(device->InstanceID));
        SetController(device->InstanceID, QString());
    }
}

void TVMSettings::DVD_SHShow()
{
    const bool stopped = Stopped();
    ControllersDVDCB->setEnabled(stopped);
    AdressDVDCB->setEnabled(stopped);
    const std::vector<DeviceSnapshot> devices = Devices();
    const DeviceSnapshot *device = ById(devices, SelectedId());
    CurrentDisk = device ? device->InstanceID : QString();
    ControllersDVDCB->clear();
    // The controllers were collected in ControllersCB when the tree was built. Copying them keeps
    // both pages on the same list and IDs.
    for (int i = 0; i < ControllersCB->count(); ++i)
        ControllersDVDCB->addItem(ControllersCB->itemText(i), ControllersCB->itemData(i));
    // Starts from "None", so that nothing of the drive shown before remains when this one has no
    // medium.
    DVDFileName->clear();
    NoDisk->setChecked(true);
    if (!device)
        return;
    if (device->ResourceType == DvdDriveType) {
        const auto media = ChildrenOf(devices, *device, QString());
        if (!media.empty()) {
            const DeviceSnapshot *medium = media.front();
            // Three cases: a physical disc selects the host's drive whose value equals the
            // connection, a medium called "DVD Drive" leaves "None" checked, and anything else is
            // taken as an image file.
            if (medium->ElementName == QLatin1String("CD/DVD Disk")) {
                PhysDVDChb->setChecked(true);
                for (const QString &line : DVDDrivesList)
                    if (lineValue(line) == medium->Connection && PhysDVD->findText(lineName(line)) >= 0)
                        PhysDVD->setCurrentIndex(PhysDVD->findText(lineName(line)));
            } else if (medium->ElementName != QLatin1String("DVD Drive")) {
                IsoFile->setChecked(true);
                DVDFileName->setText(medium->Connection);
            }
        }
        const DeviceSnapshot *controller = ParentOf(devices, *device);
        if (controller)
            ControllersDVDCB->setCurrentIndex(ControllersDVDCB->findData(controller->InstanceID));
        SetController(controller ? controller->InstanceID : QString(), CurrentDisk);
    } else {
        ControllersDVDCB->setCurrentIndex(ControllersDVDCB->findData(device->InstanceID));
        // Reached from a controller node: a new DVD drive, so no current disk is passed.
        SetController(device->InstanceID, QString());
    }
}

void TVMSettings::NetWAdapt_SHShow(bool legacy)
{
    AdapterPage &p = adapterPages[legacy ? 1 : 0];
    p.sw->clear();
    // Entry 0 stands for no switch and carries no data; the switches follow from entry 1 with
    // their Name as data.
    p.sw->addItem(kNotConnected);
    const std::vector<SwitchSnapshot> switches = m_context.Core().switchesOf(AMachine.HostKey);
    for (const SwitchSnapshot &s : switches)
        p.sw->addItem(s.ElementName, s.Name);
    p.sw->setCurrentIndex(0);
    const auto device = SelectedDevice();
    if (device && device->ResourceType == AdapterType) {
        p.mac->setText(FormatMacAddress(device->Address));
        p.name->setText(device->ElementName);
        (device->StaticMacAddress.toUpper() == QLatin1String("TRUE") ? p.staticMac : p.dynamicMac)->setChecked(true);
        const int at = p.sw->findData(device->ConnectionAsSwitchName());
        // An empty switch name is not looked up, and the index must be above 0, because entry 0 is
        // "Not connected". A switch the host no longer lists leaves that entry chosen.
        if (!device->ConnectionAsSwitchName().isEmpty() && at > 0)
            p.sw->setCurrentIndex(at);
    } else {
        // No adapter is selected, so the page offers the values for a new one.
        p.name->setText(QStringLiteral("Network Adapter"));
        p.mac->setText(QStringLiteral("00-00-00-00-00-00"));
        p.dynamicMac->setChecked(true);
    }
    // A running machine's adapter changes its switch only.
    const bool stopped = Stopped();
    p.name->setEnabled(stopped);
    p.dynamicMac->setEnabled(stopped);
    p.staticMac->setEnabled(stopped);
    // Must come after the radio buttons were set: their toggled signal enables the field for
    // "Static" whether or not the machine is stopped.
    p.mac->setEnabled(stopped && p.staticMac->isChecked());
}

void TVMSettings::VHDInfoClick()
{
    // Cleared before the read, so information about the previous file does not stand beside the
    // new name.
    VHDInfoMemo->clear();
    const QString path = VHDFileName->text();
    if (path.isEmpty())
        return;
    TCorvana &core = m_context.Core();
    QStringList lines;
    const HostError failure = Run([&] {
        if (const auto host = core.hostByKey(AMachine.HostKey))
            core.GetVHDInfoInt(wmi::Services(), host, path, lines);
    });
    if (failure.IsError()) {
        // Shown where the information would be, so typing a path does not raise messages.
        VHDInfoMemo->setPlainText(QStringLiteral("The disk information cannot be read:\n") + failure.Text +
                                  (failure.Code ? QStringLiteral(" (%1)").arg(failure.Code) : QString()));
        return;
    }
    // Lines are passed through as they came, apart from the saved-state line, which is left out,
    // and the two sizes, which are turned from bytes into GB.
    QStringList shown;
    for (const QString &line : lines) {
        const QString name = lineName(line);
        if (name == QLatin1String("InSavedState"))
            continue;
        if (name == QLatin1String("FileSize") || name == QLatin1String("MaxInternalSize")) {
            bool ok = false;
            const double bytes = lineValue(line).toDouble(&ok);
            // Divides by 1024 three times over and rounds to whole numbers: 10737418240 bytes read
            // "10 GB" and 1610612736 bytes, which is 1.5, read "2 GB".
            shown << name + QLatin1Char('=') + QStringLiteral("%1 GB").arg(qRound64((ok ? bytes : -1) / 1073741824.0));
        } else {
            shown << line;
        }
    }
    VHDInfoMemo->setPlainText(shown.join(QLatin1Char('\n')));
}

void TVMSettings::closeEvent(QCloseEvent *event)
{
    // A change under way finishes first; its own wait is still on the stack.
    if (m_busy > 0 || m_closing) {
        // An ignored event keeps the dialog open, so the change on the stack returns to a living
        // object. The user can close again once it is done.
        event->ignore();
        return;
    }
    // Set before Run, which serves events: a second close is then ignored and CheckMachineThere
    // stands back while the last read goes on.
    m_closing = true;
    if (!m_gone && Machine()) {
        TCorvana &core = m_context.Core();
        const HostError failure = Run([&] {
            const auto host = core.hostByKey(AMachine.HostKey);
            if (!host)
                return;
            // Marks the devices as not read before reading them again. FormShow reads them
            // whenever this flag is false.
            core.updateMachine(AMachine, [](TVirtualMachineItem &m) { m.GotDevices = false; });
            core.GetVirtualMachineRecourcesInt(wmi::Services(), AMachine.Name, host, nullptr);
            core.GetVirtualMachineCPUInformationInt(wmi::Services(), host, AMachine.Name);
        });
        ShowFailure(QStringLiteral("Reading the machine's devices"), failure);
    }
    // The close goes ahead even when the last read failed; the failure has been shown by then.
    event->accept();
}
