/*
 * Shows the event logs of the current host: the user picks a log, sets levels and record count,
 * and sees its records in a list. Picking and applying follow the same path: write the settings
 * into the host's log list, show a waiting line, read from the host, then fill the list from
 * snapshots. Events are processed while the waiting line appears, so the host is checked again
 * before the read. No log is selected until the user picks one, and several methods stop on that
 * state.
 */
#include "console/main/pages/EventLogPage.h"

#include "console/dialogs/EventForm.h"
#include "console/dialogs/MessageDlg.h"
#include "console/main/MainContext.h"
#include "console/main/RunOnHost.h"
#include "console/widgets/BusyCursor.h"
#include "console/widgets/CheckedComboBox.h"
#include "console/widgets/ConsoleImages.h"

#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "eventlog/zkWMIEventLogList.h"
#include "platform/runtime/Waits.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <functional>

namespace {

// A drop-down list that tells when it is about to open.
class TDropDownList : public QComboBox {
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;
    // The handler runs first, so the popup opens with the refilled entries.
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

// The picture of a record's line by its event type; none for a type the log does not name.
int imageOfEventType(int eventType)
{
    switch (eventType) {
    case 1: return ConsoleImages::ErrorSign;
    case 2: return ConsoleImages::ErrorCross;
    case 3: return ConsoleImages::InformationSign;
    case 4: return ConsoleImages::InformationSign;
    case 5: return ConsoleImages::ErrorSign;
    default: return ConsoleImages::NoImage;
    }
}

// Writes the shortest text that stands for the value, so 30000 / 1000.0 appears as 30 without
// decimals.
QString numberText(double value)
{
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

TEventLogPage::TEventLogPage(TMainContext &context, QWidget *parent) : QWidget(parent), Context(context)
{
    setObjectName(QStringLiteral("EventLogPage"));

    auto *dropDown = new TDropDownList(this);
    dropDown->OnDropDown = [this] { EventLoggsDropDownDropDown(); };
    EventLoggsDropDown = dropDown;
    EventLoggsDropDown->setObjectName(QStringLiteral("EventLoggsDropDown"));
    EventLoggsDropDown->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    EventLoggsDropDown->setMinimumContentsLength(4);

    levelsComboBox = new TCheckedComboBox(this);
    levelsComboBox->setObjectName(QStringLiteral("levelsComboBox"));
    // The order is a contract: EventLoggsDropDownCloseUp and onApply match these entries to the
    // log's flags by position, 0 for errors up to 4 for audit failures.
    levelsComboBox->SetItems({QStringLiteral("Error"), QStringLiteral("Warning"), QStringLiteral("Information"),
                              QStringLiteral("Security Audit Success"), QStringLiteral("Security Audit Failure")});
    levelsComboBox->setMaxVisibleItems(10);
    levelsComboBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    levelsComboBox->setMinimumContentsLength(4);

    NrRecords = new QLineEdit(QStringLiteral("20"), this);
    NrRecords->setObjectName(QStringLiteral("NrRecords"));
    NrRecords->setValidator(new QIntValidator(0, 999999, NrRecords));
    NrRecords->setMaximumWidth(60);
    applyButton = new QPushButton(QStringLiteral("Apply"), this);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    auto *intervalLabel = new QLabel(QStringLiteral("Refresh int."), this);
    Refreshintv = new QLineEdit(QStringLiteral("30"), this);
    Refreshintv->setObjectName(QStringLiteral("Refreshintv"));
    Refreshintv->setValidator(new QIntValidator(0, 999999, Refreshintv));
    Refreshintv->setMaximumWidth(60);
    // The component's own update runs never; its interval is only kept per host.
    intervalLabel->setVisible(false);
    Refreshintv->setVisible(false);

    auto *topBar = new QHBoxLayout;
    topBar->addWidget(new QLabel(QStringLiteral("Select Log"), this));
    topBar->addWidget(EventLoggsDropDown, 1);
    topBar->addWidget(new QLabel(QStringLiteral("Logged events"), this));
    topBar->addWidget(levelsComboBox, 1);
    topBar->addWidget(new QLabel(QStringLiteral("Nr. records"), this));
    topBar->addWidget(NrRecords);
    topBar->addWidget(applyButton);
    topBar->addWidget(intervalLabel);
    topBar->addWidget(Refreshintv);

    recordList = new QTreeWidget(this);
    recordList->setObjectName(QStringLiteral("recordList"));
    recordList->setRootIsDecorated(false);
    // The list takes the room the page has; it asks for none of its own.
    recordList->setMinimumHeight(1);
    recordList->setUniformRowHeights(true);
    recordList->setSelectionBehavior(QAbstractItemView::SelectRows);
    recordList->setSelectionMode(QAbstractItemView::SingleSelection);
    recordList->setHeaderLabels({QStringLiteral("Level"), QStringLiteral("Date/Time"), QStringLiteral("Source"),
                                 QStringLiteral("EventID"), QStringLiteral("Message")});
    const int widths[] = {90, 110, 120, 55, 500};
    for (int c = 0; c < 5; ++c)
        recordList->setColumnWidth(c, widths[c]);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(topBar);
    layout->addWidget(recordList, 1);

    // The activated signal comes only from the user's choice, even of the same entry, so refilling
    // the box in code starts no read.
    connect(EventLoggsDropDown, &QComboBox::activated, this, [this] { EventLoggsDropDownCloseUp(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { onApply(); });
    connect(recordList, &QTreeWidget::itemDoubleClicked, this, [this] { onRecordDoubleClick(); });
}

// Empty when the current key no longer names a known host, which callers treat as nothing to do.
QString TEventLogPage::hostKey() const
{
    const QString key = Context.CurrentServerKey();
    return Context.Core().hostSnapshot(key) ? key : QString();
}

// Everything is cleared before the host is looked up, so an unknown key leaves an empty page. The
// log names are then filled for the context's current server, not for the argument, so the two
// should already agree.
void TEventLogPage::ShowServer(const QString &key)
{
    m_hostKey = key;
    recordList->clear();
    EventLoggsDropDown->clear();
    const auto host = Context.Core().hostSnapshot(key);
    if (!host)
        return;
    NrRecords->setText(numberText(host->EventLogPageSize));
    Refreshintv->setText(numberText(host->EventLogUpdateIntervall / 1000.0));
    EventLoggsDropDownDropDown();
}

void TEventLogPage::EventLoggsDropDownDropDown()
{
    EventLoggsDropDown->clear();
    const QString key = hostKey();
    if (key.isEmpty())
        return;
    for (const EventLogSnapshot &log : Context.Core().eventLogsOf(key))
        EventLoggsDropDown->addItem(log.LogName, log.LogName);
    // Adding to an empty box selects its first entry. Undoing that keeps a log from counting as
    // chosen; it also means that opening the list drops the previous choice.
    EventLoggsDropDown->setCurrentIndex(-1);
}

// Puts a waiting line on screen before a read that blocks the window. False means the page no
// longer belongs to that host, and the caller must stop without touching the list.
bool TEventLogPage::showUpdating(const QString &key)
{
    recordList->clear();
    auto *line = new QTreeWidgetItem(recordList, {QStringLiteral("Updating...")});
    line->setIcon(0, Context.MainImages().Icon(ConsoleImages::StartingMachine));
    // Draws at once; an ordinary update would wait until the read is over.
    recordList->repaint();
    Waits::processGuiEvents();
    // Messages ran: the host may have gone or another become current (which shows itself).
    if (hostKey() == key && m_hostKey == key)
        return true;
    // With no host left, the waiting line has to be removed here. If another host took over, its
    // ShowServer has already replaced the content.
    if (hostKey().isEmpty())
        recordList->clear();
    return false;
}

void TEventLogPage::readAndList(const QString &key)
{
    recordList->setUpdatesEnabled(false);
    // Turns painting back on however the method is left, including by an exception.
    const auto updates = qScopeGuard([this] { recordList->setUpdatesEnabled(true); });
    HostError failure;
    {
        // The block restores the cursor before a message box can appear.
        const TBusyCursor busy;
        failure = RunOnHost([&] { Context.Core().readEventLogs(key); });
    }
    // Also runs after a failure, replacing the waiting line with the records the core still has.
    onEventLogDataUpdate();
    if (failure.IsError()) {
        // The message is shown before the guard runs, so without this the list would stay
        // unpainted behind it.
        recordList->setUpdatesEnabled(true);
        ShowHostError(QStringLiteral("Reading the event log"), failure, &Context.Form());
    }
}

// Loads the chosen log's settings into the controls, then marks the log as monitored and reads it.
// Unlike onApply, it keeps the records already held.
void TEventLogPage::EventLoggsDropDownCloseUp()
{
    const QString key = hostKey();
    const QString logName = EventLoggsDropDown->currentData().toString();
    if (key.isEmpty() || EventLoggsDropDown->currentIndex() < 0)
        return;
    // The names in the box date from when it was filled, so the log is looked up again and may be
    // gone.
    std::optional<EventLogSnapshot> log;
    for (const EventLogSnapshot &l : Context.Core().eventLogsOf(key))
        if (l.LogName == logName)
            log = l;
    if (!log)
        return;

    levelsComboBox->SetUnCheckedAll();
    const bool levels[5] = {log->ShowError, log->ShowWarning, log->ShowInformation, log->SecuritySuccess,
                            log->SecurityFailure};
    for (int i = 0; i < 5; ++i)
        levelsComboBox->SetChecked(i, levels[i]);
    if (const auto host = Context.Core().hostSnapshot(key)) {
        NrRecords->setText(numberText(host->EventLogPageSize));
        Refreshintv->setText(numberText(host->EventLogUpdateIntervall / 1000.0));
    }

    if (!showUpdating(key))
        return;
    // Done only after showUpdating agrees, so a host left in the meantime is not changed.
    Context.Core().updateEventLogs(key, [&](TzkWMIEventLogList &list) {
        if (const auto item = list.EventLogs.GetItemByLogName(logName))
            item->DoMonitor = true;
    });
    readAndList(key);
}

void TEventLogPage::onApply()
{
    const QString key = hostKey();
    if (key.isEmpty())
        return;
    bool ok = false;
    const int pageSize = NrRecords->text().trimmed().toInt(&ok, 10);
    // The validator limits what can be typed, but an empty field still gets here and is reported
    // before any setting is stored.
    if (!ok) {
        MessageDlg(QStringLiteral("'%1' is not a valid integer value").arg(NrRecords->text()), QMessageBox::Critical,
                   QMessageBox::Ok, &Context.Form());
        return;
    }
    int seconds = Refreshintv->text().trimmed().toInt(&ok, 10);
    // The interval's field is hidden, so unreadable text falls back to 20 seconds without a
    // message.
    if (!ok)
        seconds = 20;
    // Record count and interval belong to the host, not to one log, so they are stored even when
    // no log is selected. The interval is kept in milliseconds: 30 becomes 30000.
    Context.Core().updateEventLogs(key, [&](TzkWMIEventLogList &list) {
        list.PageSize = pageSize;
        list.UpdateIntervall = seconds * 1000;
    });

    if (EventLoggsDropDown->currentIndex() < 0)
        return;
    // Name and levels are read from the controls now, because showUpdating lets events run that
    // may change them.
    const QString logName = EventLoggsDropDown->currentData().toString();
    bool levels[5];
    for (int i = 0; i < 5; ++i)
        levels[i] = levelsComboBox->Checked(i);
    Context.Core().updateEventLogs(key, [&](TzkWMIEventLogList &list) {
        if (const auto item = list.EventLogs.GetItemByLogName(logName)) {
            item->ShowError = levels[0];
            item->ShowWarning = levels[1];
            item->ShowInformation = levels[2];
            item->SecuritySuccess = levels[3];
            item->SecurityFailure = levels[4];
        }
    });

    if (!showUpdating(key))
        return;
    // The old records are dropped only after the host check, so they survive when the page has
    // moved on.
    Context.Core().updateEventLogs(key, [&](TzkWMIEventLogList &list) {
        if (const auto item = list.EventLogs.GetItemByLogName(logName)) {
            // Read in full.
            item->EventLogRecords.Clear();
            item->LastRecordCount = -1;
            item->DoMonitor = true;
        }
    });
    readAndList(key);
}

// Rebuilds the list from the core's snapshots without asking the host. Clearing comes first, so no
// host or no chosen log leaves it empty.
void TEventLogPage::onEventLogDataUpdate()
{
    recordList->clear();
    const QString key = hostKey();
    if (key.isEmpty() || EventLoggsDropDown->currentIndex() < 0)
        return;
    const QString logName = EventLoggsDropDown->currentData().toString();
    QList<QTreeWidgetItem *> lines;
    for (const EventRecordSnapshot &r : Context.Core().eventRecordsOf(key, logName)) {
        auto *line = new QTreeWidgetItem(
            {r.GetEventTypeAsString(), r.TimeGenerated.toString(QStringLiteral("yy-MM-dd hh:mm:ss")), r.SourceName,
             QString::number(r.EventCode), r.AMessage});
        // The line remembers only the record's number and its log's name; a double-click uses them
        // to find the record again.
        line->setData(0, RecordNumberRole, r.RecordNumber);
        line->setData(0, LogNameRole, logName);
        if (const int image = imageOfEventType(r.EventType); image != ConsoleImages::NoImage)
            line->setIcon(0, Context.MainImages().Icon(image));
        lines << line;
    }
    // Adds the lines in one step and hands their ownership to the list.
    recordList->addTopLevelItems(lines);
}

void TEventLogPage::onRecordDoubleClick()
{
    const QTreeWidgetItem *line = recordList->currentItem();
    const QString key = hostKey();
    // The waiting line carries no record number, so a double-click on it does nothing.
    if (!line || key.isEmpty() || !line->data(0, RecordNumberRole).isValid())
        return;
    const double number = line->data(0, RecordNumberRole).toDouble();
    const QString logName = line->data(0, LogNameRole).toString();
    // Looks in the log the line came from, whatever the box shows now. If the record is no longer
    // held, no window opens.
    for (const EventRecordSnapshot &r : Context.Core().eventRecordsOf(key, logName)) {
        if (r.RecordNumber != number)
            continue;
        // Created without a parent and shown without blocking, so several events can be open side
        // by side.
        auto *window = new TEventForm();
        window->Fill(r);
        window->show();
        window->raise();
        window->activateWindow();
        return;
    }
}
