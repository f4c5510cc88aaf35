#pragma once
// What the browser's sources share: the busy cursor and the texts of failures.
#include "filebrowser/Logging.h"

#include <QGuiApplication>
#include <QString>

namespace filebrowser {

// The busy cursor for as long as a call to the host lasts.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// "operation: the host's text (code 0x80041002)" of the exception being handled; only
// inside a catch.
QString failureText(const QString &operation);
// The stack text of the exception being handled, empty when none was captured.
QString failureTrace();

// Names as the browser compares them: without regard to case.
inline bool sameName(const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

} // namespace filebrowser
