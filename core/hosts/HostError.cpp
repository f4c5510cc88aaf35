/*
 * Turns a failure into a value with a kind, a code and a text, formats it for display and passes
 * it to a listener. The From... and Found builders fill the value, and Report logs it and offers
 * it to the innermost HostErrorScope of the current thread. Scopes form a per-thread stack through
 * t_innermost and m_outer: the constructor pushes, the destructor pops. Nothing here throws or
 * returns the error to the worker's caller, so a caller that wants it must have opened a scope
 * before the call.
 */
#include "core/hosts/HostError.h"

#include "platform/runtime/GuiSync.h"
#include "platform/wmi/WmiError.h"

#include <QLoggingCategory>

// Report logs at debug level, below this warning threshold, so its lines appear once a logging
// rule enables debug for the category.
Q_LOGGING_CATEGORY(lcHostErrors, "corvana.core.hosterrors", QtWarningMsg)

namespace {
// Top of this thread's stack of scopes, null when none is open. As each thread has its own, it
// needs no lock.
thread_local HostErrorScope *t_innermost = nullptr;
}

QString HostError::CodeText() const
{
    switch (kind) {
    case Kind::None:
    case Kind::Core:
        return QString();
    case Kind::Call:
        // Padding keeps eight digits, so code 5 reads "0x00000005"; the prefix is joined after
        // toUpper and keeps its small x.
        return QStringLiteral("0x") + QString::number(Code, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    case Kind::ReturnValue:
        return QString::number(Code);
    }
    return QString();
}

bool HostError::IsConnectionFailure() const
{
    // The kind is tested first because a method's return value is numbered by other rules than an
    // HRESULT and must not be compared with these codes.
    if (kind != Kind::Call)
        return false;
    switch (Code) {
    case wmi::wbem::RpcServerUnavailable:
    case wmi::wbem::RpcCallFailed:
    case wmi::wbem::ObjectDisconnected:
    case wmi::wbem::DcomAccessDenied:
    case wmi::wbem::TimedOut:
        return true;
    default:
        return false;
    }
}

QString HostError::Message() const
{
    if (!IsError())
        return QString();
    const QString m = Operation.isEmpty() ? Text : Operation + QStringLiteral(": ") + Text;
    return kind == Kind::Core ? m : m + QStringLiteral(" (code ") + CodeText() + QLatin1Char(')');
}

HostError HostError::FromException(const std::exception &e, const QString &Operation)
{
    HostError h;
    h.kind = Kind::Call;
    h.Operation = Operation;
    // Tried first, as this type brings its own code. Other exceptions get the generic Failed,
    // which IsConnectionFailure does not list.
    if (const auto *w = dynamic_cast<const wmi::WmiError *>(&e)) {
        h.Code = w->code();
        h.Text = w->message();
    } else {
        // Not the platform's own error (a value the core could not read): a generic failure.
        h.Code = wmi::wbem::Failed;
        if (const auto *c = dynamic_cast<const corvana::Exception *>(&e))
            h.Text = c->message();
        else
            h.Text = QString::fromLocal8Bit(e.what());
    }
    return h;
}

HostError HostError::FromReturnValue(quint32 ReturnValue, const QString &Operation)
{
    HostError h;
    h.kind = Kind::ReturnValue;
    h.Code = ReturnValue;
    h.Text = ReturnValueText(ReturnValue);
    h.Operation = Operation;
    return h;
}

HostError HostError::FromReturnValue(quint32 ReturnValue, const QString &Operation, const QString &Text)
{
    HostError h = FromReturnValue(ReturnValue, Operation);
    h.Text = Text;
    return h;
}

HostError HostError::Found(const QString &Text, const QString &Operation)
{
    HostError h;
    h.kind = Kind::Core;
    h.Text = Text;
    h.Operation = Operation;
    return h;
}

QString HostError::ReturnValueText(quint32 ReturnValue)
{
    // The return codes the Hyper-V methods document; the shutdown component adds 32780 to 32782.
    switch (ReturnValue) {
    // Some texts occur twice (2 and 32768 are both "Failed"), so the number in Message is what
    // tells them apart.
    case 0: return QStringLiteral("Completed with No Error");
    case 1: return QStringLiteral("Not Supported");
    case 2: return QStringLiteral("Failed");
    case 3: return QStringLiteral("Timeout");
    case 4: return QStringLiteral("Invalid Parameter");
    case 5: return QStringLiteral("Invalid State");
    case 6: return QStringLiteral("Incompatible Parameters");
    case 4096: return QStringLiteral("Method Parameters Checked - Job Started");
    case 4097: return QStringLiteral("Invalid State Transition");
    case 32768: return QStringLiteral("Failed");
    case 32769: return QStringLiteral("Access Denied");
    case 32770: return QStringLiteral("Not Supported");
    case 32771: return QStringLiteral("Status is unknown");
    case 32772: return QStringLiteral("Timeout");
    case 32773: return QStringLiteral("Invalid parameter");
    case 32774: return QStringLiteral("System is in use");
    case 32775: return QStringLiteral("Invalid state for this operation");
    case 32776: return QStringLiteral("Incorrect data type");
    case 32777: return QStringLiteral("System is not available");
    case 32778: return QStringLiteral("Out of memory");
    case 32779: return QStringLiteral("File not found");
    case 32780: return QStringLiteral("The system is not ready");
    case 32781: return QStringLiteral("The machine is locked and cannot be shut down without the force option");
    case 32782: return QStringLiteral("A system shutdown is in progress");
    default: return QStringLiteral("Unknown return value");
    }
}

void HostError::Report(const HostError &e)
{
    if (!e.IsError())
        return;
    // Logged before the scope is looked at, so a report that no scope takes still leaves a trace.
    // A scope that already has an error, or was opened at another depth, does not pass the report
    // on to its outer scope.
    qCDebug(lcHostErrors).noquote() << e.Message();
    // A scope opened outside the nested run that reports now is its caller's, not this work's.
    if (t_innermost && t_innermost->m_depth == NestedRun::depth() && !t_innermost->m_error.IsError())
        t_innermost->m_error = e;
}

HostErrorScope::HostErrorScope() : m_outer(t_innermost), m_depth(NestedRun::depth()) { t_innermost = this; }

// Scopes must end in reverse order of opening and on their own thread, as locals do, or
// t_innermost would point to a dead scope. An error still held here is not handed to the outer
// scope.
HostErrorScope::~HostErrorScope() { t_innermost = m_outer; }
