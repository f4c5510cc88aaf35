#include "platform/stacktrace/StackTracker.h"

#include <algorithm>
#include <boost/core/demangle.hpp>
#include <boost/stacktrace/stacktrace.hpp>
#include <dlfcn.h>
#include <mutex>

#ifdef CORVANA_HAVE_LIBBACKTRACE
#include <backtrace.h>
#endif

namespace corvana {

namespace {
// libbacktrace's state is made once and kept for the whole run (it cannot be freed); one
// lock serialises its use, so threads that raise exceptions share it safely.
std::mutex g_symbolMutex;

QString demangled(const char *name)
{
    return QString::fromStdString(boost::core::demangle(name));
}

#ifdef CORVANA_HAVE_LIBBACKTRACE
void ignoreError(void *, const char *, int) {}

backtrace_state *symbolState()
{
    static backtrace_state *state = backtrace_create_state(nullptr, 0, ignoreError, nullptr);
    return state;
}

struct FrameLookup {
    QStringList lines;
};

int onPcInfo(void *data, uintptr_t, const char *file, int line, const char *function)
{
    if (!function)
        return 0;
    auto *l = static_cast<FrameLookup *>(data);
    QString text = demangled(function);
    if (file && line > 0)
        text += QStringLiteral(" (%1:%2)").arg(QString::fromUtf8(file)).arg(line);
    l->lines << text;
    return 0;
}

void onSymInfo(void *data, uintptr_t, const char *symbol, uintptr_t, uintptr_t)
{
    if (symbol)
        static_cast<FrameLookup *>(data)->lines << demangled(symbol);
}
#endif

// Names from the dynamic linker: exported symbols only.
QString dynamicName(std::uintptr_t pc)
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(pc), &info) && info.dli_sname)
        return demangled(info.dli_sname);
    return {};
}
} // namespace

bool SystemStackTracker::start()
{
    const auto probe = capture();
    if (!probe || probe->frames.empty())
        return false;
    const QStringList texts = frameTexts(*probe);
    // At least this function must be named, or the texts would say nothing.
    return std::any_of(texts.begin(), texts.end(),
                       [](const QString &t) { return t.contains(QLatin1String("SystemStackTracker")); });
}

std::unique_ptr<CapturedStack> SystemStackTracker::capture() const
{
    auto stack = std::make_unique<CapturedStack>();
    const boost::stacktrace::stacktrace st;
    stack->frames.reserve(st.size());
    for (const auto &frame : st)
        stack->frames.push_back(reinterpret_cast<std::uintptr_t>(frame.address()));
    return stack;
}

QStringList SystemStackTracker::frameTexts(const CapturedStack &stack) const
{
    QStringList out;
    std::lock_guard lock(g_symbolMutex);
    for (const std::uintptr_t address : stack.frames) {
        if (!address)
            continue;
        // A return address points after its call; the call itself is one byte earlier.
        const std::uintptr_t pc = address - 1;
        QStringList lines;
#ifdef CORVANA_HAVE_LIBBACKTRACE
        if (backtrace_state *state = symbolState()) {
            FrameLookup lookup;
            backtrace_pcinfo(state, pc, onPcInfo, ignoreError, &lookup);
            if (lookup.lines.isEmpty())
                backtrace_syminfo(state, pc, onSymInfo, ignoreError, &lookup);
            lines = lookup.lines;
        }
#endif
        if (lines.isEmpty()) {
            const QString name = dynamicName(pc);
            lines << (name.isEmpty() ? QStringLiteral("??") : name);
        }
        out << lines;
    }
    return out;
}

} // namespace corvana
