#pragma once
// The base of every exception the system raises. It captures a stack text where it is
// raised, through a hook the program installs at start-up when the facility works.
#include <QString>
#include <exception>
#include <functional>
#include <string>

namespace corvana {

class Exception : public std::exception {
public:
    explicit Exception(QString message);
    const char *what() const noexcept override { return m_what.c_str(); }
    const QString &message() const { return m_message; }
    // The message with what identifies the failure beyond it (a WMI error adds its code),
    // for traces.
    virtual QString diagnosticText() const { return m_message; }
    // One frame a line; empty when no capture hook is installed.
    const QString &stackText() const { return m_stack; }

    using StackCapture = std::function<QString()>;
    static void setStackCapture(StackCapture capture);
    static bool hasStackCapture();

private:
    QString m_message;
    QString m_stack;
    std::string m_what;
};

} // namespace corvana
