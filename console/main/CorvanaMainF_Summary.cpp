// The pages below the tree, the machine summary page and the handlers of the core's events.
#include "console/main/CorvanaMainF.h"

#include "console/widgets/LoadChart.h"
#include "console/widgets/PageControl.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/CommaText.h"
#include "platform/runtime/Waits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// ---- pages ----

void TCorvanaMainF::CreatePages()
{
    PageControl1 = new TPageControl(this);
    PageControl1->SetImages(ImageList2);
    svrSummary = new TTabSheet(QStringLiteral("svrSummary"), QStringLiteral("Server Summary"), -1);
    SrvPerf = new TTabSheet(QStringLiteral("SrvPerf"), QStringLiteral("Server Info"), 5);
    vmSummary = new TTabSheet(QStringLiteral("vmSummary"), QStringLiteral("VM Summary"), 1);
    svrNet = new TTabSheet(QStringLiteral("svrNet"), QStringLiteral("Server Virtual Networks"), 2);
    SnapTab = new TTabSheet(QStringLiteral("SnapTab"), QStringLiteral("Snapshots"), 3);
    SvrDisks = new TTabSheet(QStringLiteral("SvrDisks"), QStringLiteral("Server disks"), 4);
    for (TTabSheet *page : {svrSummary, SrvPerf, vmSummary, svrNet, SnapTab, SvrDisks})
        PageControl1->AddPage(page);

    auto *summary = new QVBoxLayout(vmSummary);
    summary->setContentsMargins(6, 6, 6, 6);
    summary->addWidget(CreateSummaryPage());
    // Showing the tab fills it: vmSummaryShow asks FillMachineSummary for the current machine with
    // the waiting notice on.
    vmSummary->OnShow = [this] { vmSummaryShow(); };

    Chart2 = new TLoadChart(QStringLiteral("Chart2"), {TLoadChart::ProcessorColour(), TLoadChart::MemoryColour()});
    auto *perf = new QVBoxLayout(SrvPerf);
    perf->setContentsMargins(6, 6, 6, 6);
    perf->addWidget(Chart2);
}

// Builds the machine summary as one row: preview, processor chart, status history, and the name
// and notes. The page is made without a parent; adding it to the layout in CreatePages gives it to
// vmSummary, which then deletes it.
QWidget *TCorvanaMainF::CreateSummaryPage()
{
    auto *page = new QWidget();
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto *previewColumn = new QVBoxLayout();
    Image1 = new QLabel();
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(80, 60);
    Image1->setFrameShape(QFrame::Box);
    Image1->setStyleSheet(QStringLiteral("background: #101418; color: #9aa4ae;"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->setToolTip(QStringLiteral("Double-click to open the machine's console"));
    previewColumn->addWidget(Image1, 0, Qt::AlignLeft | Qt::AlignTop);
    previewColumn->addWidget(new QLabel(QStringLiteral("Preview")));
    RadioGroup1 = new QComboBox();
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    // The position in this list is the value of Corvana1->ImageSize: FillMachineSummary selects
    // the row by it, so the order must not change on its own.
    RadioGroup1->addItems({QStringLiteral("80 x 60"), QStringLiteral("160 x 120"), QStringLiteral("320 x 240")});
    RadioGroup1->setCurrentIndex(0);
    previewColumn->addWidget(RadioGroup1, 0, Qt::AlignLeft);
    previewColumn->addStretch(1);
    Refresh = new QPushButton(QStringLiteral("Refresh"));
    Refresh->setObjectName(QStringLiteral("Refresh"));
    Refresh->hide();
    connect(Refresh, &QPushButton::clicked, this, [this] { RefreshClick(); });
    previewColumn->addWidget(Refresh);
    ClientSide = new QCheckBox(QStringLiteral("ClientSide"));
    ClientSide->setObjectName(QStringLiteral("ClientSide"));
    ClientSide->setChecked(true);
    ClientSide->hide();
    previewColumn->addWidget(ClientSide);
    row->addLayout(previewColumn);

    auto *chartColumn = new QVBoxLayout();
    chartColumn->addWidget(new QLabel(QStringLiteral("CPU History")));
    Chart1 = new TLoadChart(QStringLiteral("Chart1"), {TLoadChart::ProcessorColour()});
    Chart1->setMinimumSize(220, 140);
    chartColumn->addWidget(Chart1, 1);
    // Stretch factors: beside the preview column, which has none, 700 free pixels split into about
    // 300 for the chart and 200 each for the status history and the machine's group.
    row->addLayout(chartColumn, 3);

    auto *statusColumn = new QVBoxLayout();
    statusColumn->addWidget(new QLabel(QStringLiteral("Status history:")));
    StatusEd = new QPlainTextEdit();
    StatusEd->setObjectName(QStringLiteral("StatusEd"));
    StatusEd->setLineWrapMode(QPlainTextEdit::NoWrap);
    StatusEd->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StatusEd->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    statusColumn->addWidget(StatusEd, 1);
    row->addLayout(statusColumn, 2);

    VMGroup = new QGroupBox(QStringLiteral("Virtual machine"));
    VMGroup->setObjectName(QStringLiteral("GroupBox1"));
    auto *form = new QFormLayout(VMGroup);
    ElementName = new QLineEdit();
    ElementName->setObjectName(QStringLiteral("ElementName"));
    form->addRow(QStringLiteral("Name:"), ElementName);
    NotesMemo = new QPlainTextEdit();
    NotesMemo->setObjectName(QStringLiteral("NotesMemo"));
    NotesMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    form->addRow(QStringLiteral("Notes:"), NotesMemo);
    Button2 = new QPushButton(QStringLiteral("Save"));
    Button2->setObjectName(QStringLiteral("Button2"));
    form->addRow(QString(), Button2);
    form->setAlignment(Button2, Qt::AlignRight);
    row->addWidget(VMGroup, 2);
    return page;
}

void TCorvanaMainF::vmSummaryShow()
{
    try {
        if (!CurrentMachine())
            return;
        FillMachineSummary(FCurrentMachine, true);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the summary of ") + FCurrentMachine.MachineKey,
                              HostLabelOf(ServerByKey(FCurrentMachine.HostKey)));
    }
}

// Fills the summary in two steps. If the machine's devices are not read yet, it has the core read
// them; then it looks the machine up afresh, copies its texts under ModelLock and sets the
// controls from the copies. pleaseWait only chooses how the window behaves during the read: a
// TPleaseWait, or the whole widget disabled. A machine missing from the model at either lookup
// ends the method quietly.
void TCorvanaMainF::FillMachineSummary(const TNodeData &machineKey, bool pleaseWait)
{
    auto machine = MachineByKey(machineKey);
    if (!machine)
        return;
    bool gotDevices = false;
    QString name;
    std::shared_ptr<THyperVServerItem> host;
    {
        // The lock covers only the copying. It is released before the core's read, which can take
        // long and must not hold up other users of the model.
        TModelGuard guard(Corvana1->ModelLock);
        gotDevices = machine->GotDevices;
        name = machine->Name;
        host = machine->Host;
    }
    // The reference is dropped for the time of the read, and the machine is found again by key, so
    // an item that leaves the model meanwhile is neither kept alive nor shown here.
    machine.reset();
    if (!gotDevices) {
        const auto read = [&] {
            // Messages ran: go on only while this machine is still the current one.
            if (!(FCurrentMachine == machineKey))
                return false;
            Corvana1->GetVirtualMachineRecourcesInt(wmi::Services(), name, host, nullptr);
            return true;
        };
        bool stillCurrent = true;
        if (pleaseWait) {
            TPleaseWait wait(*this);
            stillCurrent = read();
        } else {
            // Pending input is handled first, while the widget is still enabled; what arrives
            // during the read then meets a disabled one.
            Waits::processGuiEvents();
            // Disabling the widget takes the focus from the control that has it, so it is
            // remembered and given back. The QPointer turns null if the control is destroyed
            // meanwhile.
            QPointer<QWidget> focus = focusWidget();
            setEnabled(false);
            try {
                stillCurrent = read();
            } catch (...) {
                // The widget has to be enabled again on this path too, or a failed read would
                // leave the whole form dead to input; the exception then goes on to the caller.
                setEnabled(true);
                throw;
            }
            setEnabled(true);
            if (focus)
                focus->setFocus();
        }
        if (!stillCurrent)
            return;
    }
    host.reset();

    UpdateSnapShotTree();
    machine = MachineByKey(machineKey);
    if (!machine)
        return;
    // Copied together under one lock, so the texts belong to the same state of the machine, and
    // the controls are set without holding it.
    QString elementName, notes, jobs, hb, heartbeat;
    {
        TModelGuard guard(Corvana1->ModelLock);
        elementName = machine->ElementName;
        notes = machine->Notes;
        jobs = machine->ConcreteJobs;
        hb = machine->StatusDescriptionsHB;
        heartbeat = machine->HeartBeatAsString();
    }
    setWindowTitle(QStringLiteral("Corvana [") + elementName + QLatin1Char(']'));
    ElementName->setText(elementName);
    NotesMemo->setPlainText(notes);

    QStringList lines = splitCommaText(jobs);
    // The heartbeat's description without its leading code.
    const int bar = hb.indexOf(QLatin1Char('|'));
    // With "2|OK" the bar is at 1 and rest is "OK"; without a bar the whole text is used.
    const QString rest = bar >= 0 ? hb.mid(bar + 1) : hb;
    lines.prepend(QStringLiteral("Heartbeat:") + rest);
    // Lines are put in front one after another, so the result reads heartbeat, "Heartbeat:" line,
    // jobs. When both heartbeat texts are the same, only the "Heartbeat:" line stays.
    if (rest != heartbeat)
        lines.prepend(heartbeat);
    StatusEd->setPlainText(lines.join(QLatin1Char('\n')));

    // A picture that cannot be shown is logged on its own, so the texts already set stay in place
    // and the size choice below is still made.
    try {
        ShowThumb(machine);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the picture of ") + machineKey.MachineKey,
                              HostLabelOf(ServerByKey(machineKey.HostKey)));
    }
    const int size = Corvana1->ImageSize;
    if (size >= 0 && size < RadioGroup1->count())
        RadioGroup1->setCurrentIndex(size);
}

// AMachine must not be null. The QImage shares its pixels with the model's, so taking it under the
// lock is cheap, and a later assignment in the model leaves this one as it is. The pixmap is made
// after the lock is released.
void TCorvanaMainF::ShowThumb(const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    QImage thumb;
    {
        TModelGuard guard(Corvana1->ModelLock);
        thumb = AMachine->FThumb;
    }
    if (thumb.isNull()) {
        Image1->clear();
    } else {
        Image1->setFixedSize(thumb.size());
        Image1->setPixmap(QPixmap::fromImage(thumb));
    }
    Image1->repaint();
}

// Copies the processor counts and the load history under the lock, then works the chart's values
// out of the copies. Without a current machine the chart keeps what it showed.
void TCorvanaMainF::DrawProcessorChart()
{
    try {
        const auto machine = CurrentMachine();
        if (!machine || !Chart1)
            return;
        int logical = 0, processors = 0;
        QString history;
        {
            TModelGuard guard(Corvana1->ModelLock);
            logical = machine->Host ? machine->Host->NrOfLogicalProcessors.load() : 0;
            processors = machine->CPUCount;
            history = machine->ProcessorLoadHistory;
        }
        const int factor = LoadValues::ProcessorFactor(logical, processors);
        // Splitting an empty text would give a list with one empty value, so it is kept out;
        // "12|40|7" gives three values.
        const QStringList values = history.isEmpty() ? QStringList() : history.split(QLatin1Char('|'));
        Chart1->SetValues(0, LoadValues::LastToFirst(values, factor));
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("drawing the machine's processor chart"),
                              HostLabelOf(CurrentServer()));
    }
}

void TCorvanaMainF::Image1DblClick()
{
    if (const auto machine = CurrentMachine())
        ConnectRDP(machine);
}

bool TCorvanaMainF::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Image1 && event->type() == QEvent::MouseButtonDblClick) {
        Image1DblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- the core's events ----

void TCorvanaMainF::Corvana1MachinesUpdated(const std::shared_ptr<THyperVServerItem> &AServer)
{
    // Stops an exception here, so that a failed refresh does not break into the core's code that
    // raised the event. The other handlers of this group do the same.
    try {
        RefreshClick();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnMachinesUpdated"), HostLabelOf(AServer));
    }
}

void TCorvanaMainF::Corvana1SelectedMachineUpdated(const std::shared_ptr<TVirtualMachineItem> &)
{
    try {
        RefreshClick();
        DrawProcessorChart();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnSelectedMachineUpdated"), HostLabelOf(CurrentServer()));
    }
}

void TCorvanaMainF::Corvana1MachineBitMapUpdated(const std::shared_ptr<TVirtualMachineItem> &AMachine)
{
    try {
        // Another machine's picture (a late notice after the selection moved) is not shown.
        const auto current = CurrentMachine();
        // Compares the objects themselves, not their keys. The check also leaves out a null
        // AMachine.
        if (current && AMachine && current == AMachine)
            ShowThumb(current);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnMachineBitMapUpdated"), HostLabelOf(CurrentServer()));
    }
}

void TCorvanaMainF::Corvana1ServerPerfDataUpdated(const std::shared_ptr<THyperVServerItem> &AServer)
{
    try {
        if (const TTreeNode *n = MainTree->FirstSelected(); n && n->Kind != TNodeKind::Machine)
            RefreshClick();
        if (HVSettings) {
            const auto host = CurrentServer();
            // The current host decides, not AServer, which may be another host and serves only the
            // log here.
            HVSettings->setVisible(host && host->Status == ssConnected);
        }
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnServerPerfDataUpdated"), HostLabelOf(AServer));
    }
}

void TCorvanaMainF::Corvana1JobComplete(const std::shared_ptr<THyperVServerItem> &AServer,
                                        const std::shared_ptr<TConcreteJobItem> &AJob)
{
    try {
        if (!AJob)
            return;
        QString caption;
        {
            TModelGuard guard(Corvana1->ModelLock);
            caption = AJob->Caption;
        }
        // Found by the caption in upper or lower case: "Creating Snapshot" passes, and a job
        // without the word changes nothing.
        if (!caption.toUpper().contains(QLatin1String("SNAPSHOT")))
            return;
        const auto machine = CurrentMachine();
        if (!machine)
            return;
        std::shared_ptr<THyperVServerItem> host;
        {
            TModelGuard guard(Corvana1->ModelLock);
            // The mark must be cleared before ResetPolls, so that polling begun afterwards sees
            // it.
            machine->GotMachineInfo = false;
            host = machine->Host;
        }
        if (host)
            host->ResetPolls();
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("OnJobComplete"), HostLabelOf(AServer));
    }
}
