/*
 * Rethrows the exception being handled to read its text, and writes that text to a debug category
 * when the category is enabled.
 */
#include "platform/runtime/Logging.h"

#include "platform/runtime/Exception.h"

#include <exception>

Q_LOGGING_CATEGORY(lcRuntime, "corvana.runtime", QtWarningMsg)

namespace corvana {

QString CurrentExceptionText()
{
    try {
        // With no exception being handled, this rethrow ends the program through std::terminate.
        throw;
    } catch (const Exception &e) {
        return e.diagnosticText();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("a failure that is no exception of the program");
    }
}

void LogSwallowed(const QLoggingCategory &category, const QString &operation, const QString &host)
{
    // Tested first, so a disabled category costs neither the rethrow nor the string building.
    if (!category.isDebugEnabled())
        return;
    const QString where = host.isEmpty() ? operation : operation + QStringLiteral(" on ") + host;
    qCDebug(category).noquote() << where + QStringLiteral(": ") + CurrentExceptionText();
}

} // namespace corvana
