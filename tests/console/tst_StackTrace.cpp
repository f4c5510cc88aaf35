// Exceptions raised in the program carry the stack of the point where they were raised.
#include "console/frame/StackTraceHook.h"
#include "platform/runtime/Exception.h"
#include "support/TestRegistry.h"

#include <QTest>

namespace {
// Each level keeps a frame of its own, so a call with depth 3 leaves four of them on the stack,
// for 3, 2, 1 and 0.
[[gnu::noinline]] void raiseFromDeepInsideTheProgram(int depth)
{
    if (depth > 0) {
        // If nothing followed this call, the compiler could turn it into a jump and the levels
        // would share one frame.
        raiseFromDeepInsideTheProgram(depth - 1);
        asm volatile(""); // keeps the recursion a real call
        return;
    }
    throw corvana::Exception(QStringLiteral("host not found"));
}

QString stackTextOfRaisedException()
{
    try {
        raiseFromDeepInsideTheProgram(3);
    } catch (const corvana::Exception &e) {
        return e.stackText();
    }
    // This differs from an empty text, so the tests that expect no stack cannot pass because
    // nothing was thrown.
    return QStringLiteral("<nothing raised>");
}

// Only start fails; capture and frameTexts would still deliver "frame", so a tracker kept in use
// after the failed start would show in the exception's text.
struct BrokenTracker final : corvana::StackTracker {
    bool start() override { return false; }
    std::unique_ptr<corvana::CapturedStack> capture() const override { return std::make_unique<corvana::CapturedStack>(); }
    QStringList frameTexts(const corvana::CapturedStack &) const override { return {QStringLiteral("frame")}; }
};
} // namespace

class StackTraceTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this after each test function, also a failed one, so tracking does not carry
    // over into the next.
    void cleanup() { StopStackTracking(); }

    void raisedExceptionCarriesItsStack()
    {
        QVERIFY(StartStackTracking(std::make_shared<corvana::SystemStackTracker>()));
        QVERIFY(corvana::Exception::hasStackCapture());

        const QString text = stackTextOfRaisedException();

        QVERIFY(!text.isEmpty());
        const QStringList lines = text.split(QLatin1Char('\n'));
        // Depth 3 down to 0 gives at least four lines, while the function that catches the
        // exception appears once.
        QVERIFY2(lines.filter(QStringLiteral("raiseFromDeepInsideTheProgram")).size() >= 4, qPrintable(text));
        QVERIFY2(lines.filter(QStringLiteral("stackTextOfRaisedException")).size() == 1, qPrintable(text));
        for (const QString &line : lines)
            QVERIFY2(!line.trimmed().isEmpty() && !line.contains(QLatin1String("0x")), qPrintable(line));
    }

    void noTrackingNoStackText()
    {
        QVERIFY(!StartStackTracking(std::make_shared<BrokenTracker>()));
        QVERIFY(!corvana::Exception::hasStackCapture());
        QCOMPARE(stackTextOfRaisedException(), QString());
        QCOMPARE(GetStackInfoString(nullptr), QString());
    }

    void stoppedTrackingRemovesTheCapture()
    {
        QVERIFY(StartStackTracking(std::make_shared<corvana::SystemStackTracker>()));
        StopStackTracking();
        QVERIFY(!corvana::Exception::hasStackCapture());
        QCOMPARE(stackTextOfRaisedException(), QString());
    }
};

CORVANA_TEST(StackTraceTest)
#include "tst_StackTrace.moc"
