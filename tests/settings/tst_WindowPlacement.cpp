// The main window's placement and the start panel through the settings file: written when
// the main content form goes, restored when it is first shown, and always usable.
#include "SettingsFixture.h"
#include "support/TestRegistry.h"

#include "console/frame/CorvanaF.h"

#include <QFrame>
#include <QGuiApplication>
#include <QScreen>

using namespace settingstest;

namespace {

// Showing the frame matters: the placement is restored on the first show and not in the
// constructor.
std::unique_ptr<TCorvanaForm> startFrame()
{
    auto frame = std::make_unique<TCorvanaForm>();
    frame->show();
    return frame;
}

// The normal close: the main content form goes and writes the file while the frame stands.
void closeFrame(std::unique_ptr<TCorvanaForm> &frame)
{
    // The frame is closed before it is destroyed, as in the program. The caller's pointer is empty
    // afterwards and can take the next frame.
    frame->close();
    frame.reset();
}

// Stores a placement as an earlier run would have left it. Without the size only top, left and
// state are written, so width and height are missing rather than 0.
void writePlacement(const Fixture &fx, const QRect &r, int state = 0, bool withSize = true)
{
    TSettingsStore s(fx.file());
    s.WriteInteger(QStringLiteral("Settings\\WindowTop"), r.top());
    s.WriteInteger(QStringLiteral("Settings\\WindowLeft"), r.left());
    if (withSize) {
        s.WriteInteger(QStringLiteral("Settings\\WindowWidth"), r.width());
        s.WriteInteger(QStringLiteral("Settings\\WindowHeight"), r.height());
    }
    s.WriteInteger(QStringLiteral("Settings\\WindowState"), state);
    QVERIFY(s.Flush());
}

// Reads the four values back as one rectangle. A missing value gives -1, which differs from the
// values the tests expect.
QRect storedPlacement(const Fixture &fx)
{
    const TSettingsStore s = fx.stored();
    return QRect(s.ReadInteger(QStringLiteral("Settings\\WindowLeft"), -1),
                 s.ReadInteger(QStringLiteral("Settings\\WindowTop"), -1),
                 s.ReadInteger(QStringLiteral("Settings\\WindowWidth"), -1),
                 s.ReadInteger(QStringLiteral("Settings\\WindowHeight"), -1));
}

// The available area leaves out panels and docks of the desktop, where a window could be hard to
// reach.
QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

} // namespace

// Each test declares its fixture before the frame. The fixture therefore outlives the frame, also
// when a failing check leaves the method early, and the frame can still write its file.
class WindowPlacementTest : public QObject {
    Q_OBJECT
private slots:
    void normalExitWritesThePlacement()
    {
        Fixture fx;
        auto frame = startFrame();
        frame->move(50, 60);
        frame->resize(640, 480);
        closeFrame(frame);
        QCOMPARE(storedPlacement(fx), QRect(50, 60, 640, 480));
        // State 0 is a normal window and 2 a maximised one, as the next test shows.
        QCOMPARE(fx.stored().ReadInteger(QStringLiteral("Settings\\WindowState"), -1), 0);
        QCOMPARE(fx.stored().ReadInteger(QStringLiteral("Settings\\StartPanel"), -1), 1);

        // A second start with the same fixture reads the file that the first one wrote.
        frame = startFrame();
        QCOMPARE(frame->pos(), QPoint(50, 60));
        QCOMPARE(frame->size(), QSize(640, 480));
        QVERIFY(!frame->isMaximized());
        closeFrame(frame);
    }

    void maximisedExitKeepsTheEarlierPosition()
    {
        Fixture fx;
        writePlacement(fx, QRect(40, 30, 600, 400));
        auto frame = startFrame();
        QCOMPARE(frame->pos(), QPoint(40, 30));
        QCOMPARE(frame->size(), QSize(600, 400));
        frame->showMaximized();
        QVERIFY(frame->isMaximized());
        closeFrame(frame);
        QCOMPARE(fx.stored().ReadInteger(QStringLiteral("Settings\\WindowState"), -1), 2);
        // The size of the maximised window must not be stored, or there would be nothing sensible
        // to return to.
        QCOMPARE(storedPlacement(fx), QRect(40, 30, 600, 400));

        // Next start: the earlier position is set, then the window is maximised.
        frame = startFrame();
        QVERIFY(frame->isMaximized());
        // In Qt pos() includes the window frame, while geometry() and normalGeometry() do not.
        // With a frame of 4 at the left and 24 at the top, a stored 40,30 means a normal geometry
        // at 44,54. Without window decorations the margin is 0.
        const QPoint margin = frame->geometry().topLeft() - frame->pos(); // the window frame's
        QCOMPARE(frame->normalGeometry().topLeft(), QPoint(40, 30) + margin);
        QCOMPARE(frame->normalGeometry().size(), QSize(600, 400));
        closeFrame(frame);
    }

    void maximisedExitWithoutStoredTopRestoresNothing()
    {
        Fixture fx;
        auto frame = startFrame();
        // The size without any stored placement, taken before maximising, for comparison with the
        // second start.
        const QSize designSize = frame->size();
        frame->showMaximized();
        closeFrame(frame);
        const TSettingsStore s = fx.stored();
        QCOMPARE(s.ReadInteger(QStringLiteral("Settings\\WindowState"), -1), 2);
        QVERIFY(!s.PathExists(QStringLiteral("Settings\\WindowTop")));

        frame = startFrame();
        // Without a stored top the stored state is ignored too, so the window opens as on a first
        // start, although state 2 is in the file.
        QVERIFY(!frame->isMaximized());
        QCOMPARE(frame->size(), designSize);
        closeFrame(frame);
    }

    // A stored placement that could not be used is made usable.
    void unusablePlacementIsMended_data()
    {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<bool>("withSize");
        QTest::newRow("width 0") << QRect(10, 10, 0, 400) << true;
        QTest::newRow("height 0") << QRect(10, 10, 600, 0) << true;
        // The 1 by 1 size is only a filler and is not written.
        QTest::newRow("top and left only") << QRect(10, 10, 1, 1) << false;
        QTest::newRow("far off to the top left") << QRect(-5000, -4000, 600, 400) << true;
        QTest::newRow("far off to the bottom right") << QRect(30000, 20000, 600, 400) << true;
        // The window reaches from -590 to 9, so on a screen that starts at 0 only 10 of its 600
        // columns can be seen.
        QTest::newRow("only a sliver on screen") << QRect(-590, 20, 600, 400) << true;
    }
    void unusablePlacementIsMended()
    {
        QFETCH(QRect, stored);
        QFETCH(bool, withSize);
        Fixture fx;
        writePlacement(fx, stored, 0, withSize);
        auto frame = startFrame();
        const QRect placed(frame->pos(), frame->size());
        // Whatever was stored, the window must come up at least 200 wide and 150 high.
        QVERIFY2(placed.width() >= 200 && placed.height() >= 150, qPrintable(QStringLiteral("%1x%2").arg(placed.width()).arg(placed.height())));
        // A window wholly off the screen gives an empty intersection with width 0, and so fails
        // the check for 50 by 50.
        const QRect onScreen = placed.intersected(screenArea());
        QVERIFY2(onScreen.width() >= 50 && onScreen.height() >= 50,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(placed.x()).arg(placed.y()).arg(placed.width()).arg(placed.height())));
        closeFrame(frame);
    }

    void startPanelVisibility_data()
    {
        QTest::addColumn<int>("stored"); // -1: not stored
        QTest::addColumn<bool>("shown");
        QTest::newRow("hidden") << 0 << false;
        QTest::newRow("shown") << 1 << true;
        QTest::newRow("not stored") << -1 << true;
    }
    void startPanelVisibility()
    {
        QFETCH(int, stored);
        QFETCH(bool, shown);
        Fixture fx;
        // For -1 no file is written at all, which leaves the panel to its default.
        if (stored >= 0) {
            TSettingsStore s(fx.file());
            s.WriteInteger(QStringLiteral("Settings\\StartPanel"), stored);
            QVERIFY(s.Flush());
        }
        auto frame = startFrame();
        // isHidden() tells whether the panel itself was hidden, whatever the state of the windows
        // around it.
        QCOMPARE(!frame->StartPanel->isHidden(), shown);
        closeFrame(frame);
        // Closing writes the visibility in each case, so the row without a stored value ends with
        // a 1 in the file.
        QCOMPARE(fx.stored().ReadInteger(QStringLiteral("Settings\\StartPanel"), -1), shown ? 1 : 0);
    }
};
CORVANA_TEST(WindowPlacementTest)

#include "tst_WindowPlacement.moc"
