#pragma once
// Switches the program's debug traces (the corvana.* categories) on for as long as it lives,
// whatever QT_LOGGING_RULES says, and keeps the messages they write.
#include <QString>
#include <QStringList>

namespace testsupport {

class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture &) = delete;
    TraceCapture &operator=(const TraceCapture &) = delete;

    struct Line {
        QString category;
        QString text;
    };
    QList<Line> lines() const;
    // Every line as "category: text", for a failure message.
    QString dump() const;
};

} // namespace testsupport
