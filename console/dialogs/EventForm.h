#pragma once
// "Event": one event record in a window of its own, modeless. It holds copies of the
// record's texts and nothing of the host or its event log, so it stays as it is while the
// list it came from is rebuilt, the host changes or goes; any number may be open, and each
// frees itself when closed.
#include "core/hosts/EventLogSnapshot.h"

#include <QWidget>

class QLineEdit;
class QPlainTextEdit;
class QToolButton;

class TEventForm : public QWidget {
    Q_OBJECT
public:
    explicit TEventForm(QWidget *parent = nullptr);

    // Shows the record's fields.
    void Fill(const EventRecordSnapshot &Record);
    // A date-time as the user's locale writes it (its short date and its time with seconds);
    // empty for none.
    static QString LocalDateTimeText(const QDateTime &When);

    QPlainTextEdit *Amessage = nullptr; // read-only
    QLineEdit *logname = nullptr;
    QLineEdit *source = nullptr;
    QLineEdit *eventid = nullptr;
    QLineEdit *eventtype = nullptr;
    QLineEdit *timegenerated = nullptr;
    QLineEdit *timewritten = nullptr;
    QLineEdit *computername = nullptr;
    QLineEdit *user = nullptr;
    QWidget *topPanel = nullptr;
    QWidget *bottomPanel = nullptr;
    QToolButton *closeButton = nullptr; // at the bottom panel's right edge
};
