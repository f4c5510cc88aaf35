/*
 * Builds the base exception and asks the installed hook, if there is one, for a stack text during
 * construction.
 */
#include "platform/runtime/Exception.h"

#include <mutex>

namespace corvana {

namespace {
std::mutex g_captureMutex;
Exception::StackCapture &captureSlot()
{
    static Exception::StackCapture c;
    return c;
}
} // namespace

Exception::Exception(QString message) : m_message(std::move(message)), m_what(m_message.toStdString())
{
    StackCapture capture;
    {
        std::lock_guard lock(g_captureMutex);
        // The hook is copied under the lock and run after it, so it may call hasStackCapture()
        // without deadlock.
        capture = captureSlot();
    }
    if (capture)
        m_stack = capture();
}

void Exception::setStackCapture(StackCapture capture)
{
    std::lock_guard lock(g_captureMutex);
    captureSlot() = std::move(capture);
}

bool Exception::hasStackCapture()
{
    std::lock_guard lock(g_captureMutex);
    return bool(captureSlot());
}

} // namespace corvana
