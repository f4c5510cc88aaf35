/*
 * Runs a call inside an error scope opened beforehand, so reported errors and exceptions both end
 * up in the result.
 */
#include "console/main/RunOnHost.h"

#include <exception>

HostError RunOnHost(const std::function<void()> &call)
{
    HostErrorScope errors;
    try {
        call();
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, QString()));
    } catch (...) {
        HostError::Report(HostError::Found(QStringLiteral("The operation failed."), QString()));
    }
    return errors.Error();
}
