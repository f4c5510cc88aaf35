/*
 * Shows the current machine in four columns built by the constructor: preview, processor chart,
 * status text, and name with notes. What is displayed comes from snapshots held by the core, and
 * the page's one direct call to the host saves the name and notes. Becoming the active page asks
 * the context for a summary fill, and ShowMachine is the step that moves a snapshot into the
 * controls, the picture going through ShowThumb. Saving runs the other way: from the boxes to the
 * host and, once it confirms, into the core's item that later fills read. The preview size is
 * shared through the core's ImageSize.
 */
#include "console/main/pages/MachineSummaryPage.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "console/main/RunOnHost.h"
#include "console/widgets/ConsoleImages.h"
#include "console/widgets/LoadChart.h"

#include "console/Logging.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/CommaText.h"
#include "core/model/PropertyChangeList.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TMachineSummaryPage::TMachineSummaryPage(TMainContext &context)
    : TMainPage(context, QStringLiteral("vmSummary"), QStringLiteral("VM Summary"), ConsoleImages::MachinePage)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    auto *page = new QWidget(this);
    outer->addWidget(page);
    auto *row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);

    auto *previewColumn = new QVBoxLayout();
    previewImage = new QLabel();
    previewImage->setObjectName(QStringLiteral("previewImage"));
    previewImage->setFixedSize(80, 60);
    previewImage->setFrameShape(QFrame::Box);
    previewImage->setStyleSheet(QStringLiteral("background: #101418; color: #9aa4ae;"));
    previewImage->setAlignment(Qt::AlignCenter);
    previewImage->setToolTip(QStringLiteral("Double-click to open the machine's console"));
    // QLabel has no double-click signal, so the page watches the label's events and picks the
    // double-click out in eventFilter.
    previewImage->installEventFilter(this);
    previewColumn->addWidget(previewImage, 0, Qt::AlignLeft | Qt::AlignTop);
    previewColumn->addWidget(new QLabel(QStringLiteral("Preview")));
    previewSizeBox = new QComboBox();
    previewSizeBox->setObjectName(QStringLiteral("previewSizeBox"));
    previewSizeBox->addItems({QStringLiteral("80 x 60"), QStringLiteral("160 x 120"), QStringLiteral("320 x 240")});
    previewSizeBox->setCurrentIndex(0);
    previewColumn->addWidget(previewSizeBox, 0, Qt::AlignLeft);
    previewColumn->addStretch(1);
    refreshButton = new QPushButton(QStringLiteral("Refresh"));
    refreshButton->setObjectName(QStringLiteral("refreshButton"));
    refreshButton->hide();
    previewColumn->addWidget(refreshButton);
    ClientSide = new QCheckBox(QStringLiteral("ClientSide"));
    ClientSide->setObjectName(QStringLiteral("ClientSide"));
    ClientSide->setChecked(true);
    ClientSide->hide();
    previewColumn->addWidget(ClientSide);
    row->addLayout(previewColumn);

    auto *chartColumn = new QVBoxLayout();
    chartColumn->addWidget(new QLabel(QStringLiteral("CPU History")));
    processorChart = new TLoadChart(QStringLiteral("processorChart"), {TLoadChart::ProcessorColour()});
    processorChart->setMinimumSize(220, 140);
    chartColumn->addWidget(processorChart, 1);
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

    machineGroup = new QGroupBox(QStringLiteral("Virtual machine"));
    machineGroup->setObjectName(QStringLiteral("machineGroup"));
    auto *form = new QFormLayout(machineGroup);
    ElementName = new QLineEdit();
    ElementName->setObjectName(QStringLiteral("ElementName"));
    form->addRow(QStringLiteral("Name:"), ElementName);
    NotesMemo = new QPlainTextEdit();
    NotesMemo->setObjectName(QStringLiteral("NotesMemo"));
    NotesMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
    form->addRow(QStringLiteral("Notes:"), NotesMemo);
    saveNameAndNotesButton = new QPushButton(QStringLiteral("Save"));
    saveNameAndNotesButton->setObjectName(QStringLiteral("saveNameAndNotesButton"));
    form->addRow(QString(), saveNameAndNotesButton);
    form->setAlignment(saveNameAndNotesButton, Qt::AlignRight);
    row->addWidget(machineGroup, 2);

    connect(refreshButton, &QPushButton::clicked, this, [this] { Context.RefreshClick(); });
    connect(saveNameAndNotesButton, &QPushButton::clicked, this, [this] { onSaveNameAndNotes(); });
    // activated fires for a choice made by the user and not for setCurrentIndex, so ShowMachine
    // can set the box from the core's ImageSize without that counting as a new choice.
    connect(previewSizeBox, &QComboBox::activated, this, [this] { onPreviewSizeChosen(); });
}

bool TMachineSummaryPage::TabShown(const TPageSelection &selection) const
{
    return selection.Machine;
}

// With no machine current the controls stay as they are. An exception ends here as a log entry
// instead of travelling up into the tab's OnShow call.
void TMachineSummaryPage::Shown()
{
    try {
        if (!Context.CurrentMachine())
            return;
        Context.FillMachineSummary(true);
    } catch (...) {
        const TNodeData key = Context.CurrentMachineKey();
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the summary of ") + key.MachineKey,
                              HostLabelOf(Context.ServerByKey(key.HostKey)));
    }
}

// Fills the boxes from one snapshot, so name, notes and status belong to the same state of the
// machine. When the core has no such machine, the controls keep what they show.
void TMachineSummaryPage::ShowMachine(const TNodeData &machineKey)
{
    const auto machine = Context.Core().machineSnapshot(MachineOf(machineKey));
    if (!machine)
        return;
    const QString elementName = machine->ElementName;
    const QString notes = machine->Notes;
    const QString jobs = machine->ConcreteJobs;
    const QString hb = machine->StatusDescriptionsHB;
    const QString heartbeat = machine->HeartBeatAsString();
    ElementName->setText(elementName);
    NotesMemo->setPlainText(notes);

    // The status text is built from the bottom up: the job entries come first, then the heartbeat
    // lines are put above them.
    QStringList lines = splitCommaText(jobs);
    // The heartbeat's description without its leading code.
    const int bar = hb.indexOf(QLatin1Char('|'));
    // With "3|OK" the bar is at 1 and the rest is "OK". A text without a bar is taken whole.
    const QString rest = bar >= 0 ? hb.mid(bar + 1) : hb;
    lines.prepend(QStringLiteral("Heartbeat:") + rest);
    // The heartbeat string gets its own line on top when it differs from the rest: with "OK" for
    // both, the text starts with "Heartbeat:OK"; with "Lost" as the heartbeat string it starts
    // with "Lost", followed by "Heartbeat:OK".
    if (rest != heartbeat)
        lines.prepend(heartbeat);
    StatusEd->setPlainText(lines.join(QLatin1Char('\n')));

    // The picture has its own handler, so a failure in it leaves the texts above in place and
    // still lets the size box be set below.
    try {
        ShowThumb(machine->FThumb);
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("showing the picture of ") + machineKey.MachineKey,
                              HostLabelOf(Context.ServerByKey(machineKey.HostKey)));
    }
    // ImageSize serves as an index into the box's three entries, so 0 to 2 are shown and any other
    // value leaves the box as it was.
    const int size = Context.Core().ImageSize;
    if (size >= 0 && size < previewSizeBox->count())
        previewSizeBox->setCurrentIndex(size);
}

void TMachineSummaryPage::ClearMachine()
{
    ElementName->clear();
    NotesMemo->clear();
    StatusEd->clear();
    previewImage->clear();
    // The same first argument as in DrawProcessorChart, so the history drawn there is replaced by
    // an empty one.
    processorChart->SetValues(0, {});
}

void TMachineSummaryPage::ShowThumb(const QImage &thumb)
{
    // A null picture empties the label but keeps its fixed size, so the column does not jump;
    // before the first picture that is the constructor's 80 x 60.
    if (thumb.isNull()) {
        previewImage->clear();
    } else {
        // The label follows the picture's own size, not the size box, so a new choice in the box
        // becomes visible once a picture of that size arrives.
        previewImage->setFixedSize(thumb.size());
        previewImage->setPixmap(QPixmap::fromImage(thumb));
    }
    // repaint draws at once, where update would wait for the event loop.
    previewImage->repaint();
}

void TMachineSummaryPage::DrawProcessorChart()
{
    try {
        TCorvana &core = Context.Core();
        const auto machine = core.machineSnapshot(MachineOf(Context.CurrentMachineKey()));
        if (!machine)
            return;
        const auto host = core.hostSnapshot(machine->HostKey);
        // Without a host snapshot the count is 0, so ProcessorFactor must accept 0 logical
        // processors.
        const int logical = host ? host->NrOfLogicalProcessors : 0;
        const int processors = machine->CPUCount;
        const QString history = machine->ProcessorLoadHistory;
        const int factor = LoadValues::ProcessorFactor(logical, processors);
        // Splitting an empty string would give one empty entry rather than none, so an empty
        // history is made an empty list here. "5|10|20" gives three values.
        const QStringList values = history.isEmpty() ? QStringList() : history.split(QLatin1Char('|'));
        processorChart->SetValues(0, LoadValues::LastToFirst(values, factor));
    } catch (...) {
        corvana::LogSwallowed(lcConsole(), QStringLiteral("drawing the machine's processor chart"),
                              HostLabelOf(Context.CurrentServer()));
    }
}

int TMachineSummaryPage::PreviewSize() const
{
    return previewSizeBox->currentIndex();
}

void TMachineSummaryPage::onSaveNameAndNotes()
{
    // The key is kept for the whole save, so the host call and the core's item both concern the
    // machine that was current at the click.
    const TNodeData key = Context.CurrentMachineKey();
    if (!key.IsMachine() || !Context.CurrentMachine())
        return;
    TCorvana &core = Context.Core();
    // Both texts are taken once, so the host and the core's item receive the same values.
    const QString name = ElementName->text();
    const QString notes = NotesMemo->toPlainText();
    PropertyChangeList values;
    values.AddObject(QStringLiteral("ElementName"), name);
    values.AddObject(QStringLiteral("Notes"), notes);
    bool saved = false;
    const HostError failure = RunOnHost([&] {
        saved = core.SetMachine_SettingData(key.MachineKey, QString(), Context.ServerByKey(key.HostKey), values,
                                            QString());
    });
    // The tree shows the new name at its next rebuild; a change the host did not take is
    // not shown as made.
    if (failure.IsError()) {
        ShowHostError(QStringLiteral("Saving the name and notes"), failure, &Context.Form());
        return;
    }
    // A call can end without an error and still return false; the core's item is then left alone.
    if (!saved)
        return;
    // Brings the core's item in line with what the host took; otherwise the next ShowMachine would
    // put the old name and notes back into the boxes.
    core.updateMachine(MachineOf(key), [&](TVirtualMachineItem &m) {
        m.ElementName = name;
        m.Notes = notes;
    });
}

void TMachineSummaryPage::onPreviewSizeChosen()
{
    Context.Core().ImageSize = previewSizeBox->currentIndex();
}

void TMachineSummaryPage::onPreviewDoubleClick()
{
    // The preview can be double-clicked with no machine current, and then there is nothing to
    // connect to.
    if (Context.CurrentMachine())
        Context.ConnectRDP(Context.CurrentMachineKey());
}

bool TMachineSummaryPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == previewImage && event->type() == QEvent::MouseButtonDblClick) {
        onPreviewDoubleClick();
        // True ends the handling of the double-click here; other events go on to the base class.
        return true;
    }
    return TMainPage::eventFilter(watched, event);
}
