#pragma once
// The event part of the "Server Info" page: the current host's event logs. The user picks
// a log, the levels to see and how many records to keep; the page reads the newest records
// through the host's event log component and lists them, and a double click opens one in
// an "Event" window.
//
// The page holds log names and record numbers, never the component's items: the host's
// connection rewrites the logs on a worker, so every use finds the log and record again by
// name and number (and finds nothing once they are gone). Reads run only when the user
// chooses a log or presses Apply, on the GUI thread behind a busy cursor, as actions the
// user asked for; nothing reads in the background. A failed read shows what the component
// holds afterwards and then the host's text and code.
#include <QWidget>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCheckedComboBox;
class TMainContext;

class TEventLogPage : public QWidget {
    Q_OBJECT
public:
    explicit TEventLogPage(TMainContext &context, QWidget *parent = nullptr);

    // The current host changed to hostKey (empty: none): the page size and interval of its
    // component, an empty record list and the host's logs in the drop-down, as listed.
    void ShowServer(const QString &hostKey);

    // The drop-down opens: its entries are the current host's logs, listed anew (no entry
    // chosen).
    void EventLoggsDropDownDropDown();
    // An entry was chosen: its levels and the page size are shown, then the log is read
    // (only when its record count changed) and listed.
    void EventLoggsDropDownCloseUp();
    // "Apply": stores page size and interval, then, with a log chosen, its levels, and reads
    // it in full.
    void onApply();
    // Lists the chosen log's records as the component holds them, newest first.
    void onEventLogDataUpdate();
    // Opens the record of the selected line in a new "Event" window.
    void onRecordDoubleClick();

    // The record number and log name a line of the record list stands for.
    enum LineRole { RecordNumberRole = Qt::UserRole + 1, LogNameRole };

    QComboBox *EventLoggsDropDown = nullptr; // the host's logs by name
    TCheckedComboBox *levelsComboBox = nullptr; // level i stands for event type i + 1
    QLineEdit *NrRecords = nullptr; // the page size
    QPushButton *applyButton = nullptr;
    QLineEdit *Refreshintv = nullptr; // the update interval in seconds, hidden
    QTreeWidget *recordList = nullptr;

private:
    // The current host's key, or empty.
    QString hostKey() const;
    // Clears the list and shows "Updating..." for one pass of message processing; false when
    // the current host changed meanwhile.
    bool showUpdating(const QString &key);
    // Reads the monitored logs of the host, behind a busy cursor, then lists; a failure is
    // shown after the list.
    void readAndList(const QString &key);

    TMainContext &Context;
    QString m_hostKey; // the host the page shows
};
