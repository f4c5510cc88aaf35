#pragma once
// The event part of the "Server Info" page: the current host's event logs. Today it holds
// the page size ("Nr. records") and the hidden refresh interval, which the settings file
// keeps per host; the log list, the level filter and the records come with the work that
// builds this page.
#include <QWidget>

class QLineEdit;
class TMainContext;

class TEventLogPage : public QWidget {
    Q_OBJECT
public:
    explicit TEventLogPage(TMainContext &context, QWidget *parent = nullptr);

    // The current host changed to hostKey (empty: none).
    void ShowServer(const QString &hostKey);

    QLineEdit *NrRecords = nullptr; // the page size
    QLineEdit *Refreshintv = nullptr; // the update interval in seconds, hidden

private:
    TMainContext &Context;
};
