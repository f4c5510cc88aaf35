/*
 * Diverts corvana.* messages into one list through a Qt message handler, while a category filter
 * turns their debug level on. The constructor installs both and keeps the previous pair, to which
 * other messages and categories are passed; the destructor restores it. This state belongs to the
 * process, so captures must not overlap.
 */
#include "support/TraceCapture.h"

#include <QLoggingCategory>
#include <mutex>

namespace testsupport {

namespace {
std::mutex g_mutex;
QList<TraceCapture::Line> g_lines;
QtMessageHandler g_previousHandler = nullptr;
QLoggingCategory::CategoryFilter g_previousFilter = nullptr;

bool ours(const char *category) { return qstrncmp(category, "corvana.", 8) == 0; }

void filter(QLoggingCategory *category)
{
    // The earlier filter applies the logging rules first; enabling debug afterwards overrides a
    // rule that switched it off.
    if (g_previousFilter)
        g_previousFilter(category);
    if (ours(category->categoryName()))
        category->setEnabled(QtDebugMsg, true);
}

void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (context.category && ours(context.category)) {
        std::lock_guard lock(g_mutex);
        g_lines.push_back({QString::fromLatin1(context.category), text});
        return;
    }
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}
} // namespace

TraceCapture::TraceCapture()
{
    {
        std::lock_guard lock(g_mutex);
        g_lines.clear();
    }
    g_previousHandler = qInstallMessageHandler(handler);
    g_previousFilter = QLoggingCategory::installFilter(filter);
}

TraceCapture::~TraceCapture()
{
    QLoggingCategory::installFilter(g_previousFilter); // the rules apply again
    qInstallMessageHandler(g_previousHandler);
}

QList<TraceCapture::Line> TraceCapture::lines() const
{
    std::lock_guard lock(g_mutex);
    return g_lines;
}

QString TraceCapture::dump() const
{
    QStringList out;
    // lines() returns a copy, so the mutex is not held while joining.
    for (const Line &l : lines())
        out << l.category + QStringLiteral(": ") + l.text;
    return out.join(QLatin1Char('\n'));
}

} // namespace testsupport
