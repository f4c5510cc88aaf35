#pragma once
// How a worker hands a host's refusal or failure (its text and code) to whoever asked.
//
// A worker that fails reports the failure with HostError::Report at the point where it
// stops (a WMI error, a ReturnValue other than 0 or 4096, a host that has not what was
// asked for) and goes on returning its usual result. A caller that wants the failure holds
// a HostErrorScope around the call and reads it afterwards:
//
//     HostErrorScope errors;
//     Corvana1->SetMachineState(name, 2, host);
//     if (errors.Failed())
//         show(errors.Error());
//
// Scopes are per thread and nest: a report goes to the innermost scope of the reporting
// thread. Across threads the error travels with the work: a worker thread (TExecThread)
// collects its operation's report in a scope of its own, keeps it in its Error field, and
// the waiting wrapper reports it again on the caller's thread; a polling thread keeps its
// reads' failures on the host item. Every wait that runs other handlers (the GUI pump, the
// hand-offs served) marks a nested run (NestedRun), and a report reaches only a scope opened
// at the depth it is made at, so a nested handler's failure never lands in the scope of the
// handler that waits. Every report is also logged in the category
// "corvana.core.hosterrors" (off by default), so a failure nobody listens for is not lost.
#include <QString>
#include <exception>

struct HostError {
    enum class Kind {
        None,
        Call,        // a call that raised: Code is the platform's HRESULT
        ReturnValue, // a method that answered: Code is its ReturnValue
        Core,        // what the core found itself (no such machine, no answer in time): no Code
    };
    Kind kind = Kind::None;
    quint32 Code = 0;
    QString Text;      // the host's message, or the documented text of a return value
    QString Operation; // what was asked: a method, a query's class, a connection

    bool IsError() const { return kind != Kind::None; }
    // Whether the connection itself failed (the host stopped answering, the session was
    // refused or cut), so that only a new connection can go on; any other failure is the
    // one call's.
    bool IsConnectionFailure() const;
    // "0x80041003" for a call, "32775" for a return value, empty for the core's own.
    QString CodeText() const;
    // What the user reads: "Operation: Text (code CodeText)", without the code part for
    // the core's own.
    QString Message() const;

    static HostError FromException(const std::exception &e, const QString &Operation);
    static HostError FromReturnValue(quint32 ReturnValue, const QString &Operation);
    // A method whose return values mean what its own page says (Text for this one).
    static HostError FromReturnValue(quint32 ReturnValue, const QString &Operation, const QString &Text);
    // A failure the core found itself: a host without the machine asked for, a host not
    // connected, a wait run out.
    static HostError Found(const QString &Text, const QString &Operation);

    // The documented text of a Hyper-V method's return value.
    static QString ReturnValueText(quint32 ReturnValue);

    // Hands e to the innermost scope of this thread (the first report a scope gets is the
    // one it keeps: where the work stopped) and logs it.
    static void Report(const HostError &e);
};

class HostErrorScope {
public:
    HostErrorScope();
    ~HostErrorScope();
    HostErrorScope(const HostErrorScope &) = delete;
    HostErrorScope &operator=(const HostErrorScope &) = delete;

    bool Failed() const { return m_error.IsError(); }
    const HostError &Error() const { return m_error; }
    void Clear() { m_error = HostError(); }

private:
    friend struct HostError;
    HostError m_error;
    HostErrorScope *m_outer;
    int m_depth; // the nested run it was opened in
};
