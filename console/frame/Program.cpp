/*
 * Runs the program from the splash window to the clean-up. The splash is painted first, so it can
 * be seen while the frame is being built on the same thread. After the message loop ends, the
 * frame is deleted before the forms the application owns. If the environment asks for it, timers
 * report on the main window and then close it.
 */
#include "console/frame/Program.h"

#include "console/dialogs/MessageDlg.h"
#include "console/frame/CorvanaF.h"
#include "console/frame/OwnedForms.h"
#include "console/frame/SplashF.h"
#include "platform/runtime/ClockTimer.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

namespace {
void installSelfTest(TCorvanaForm *frame)
{
    bool ok = false;
    const int closeAfter = qEnvironmentVariableIntValue("CORVANA_AUTOCLOSE_MS", &ok);
    // An unset variable, or one that is not a whole number, leaves ok false and the run is a
    // normal one.
    if (!ok)
        return;
    const QString grabTo = qEnvironmentVariable("CORVANA_GRAB_TO");
    // The zero delay puts this off until events are next processed, after the caller has shown the
    // window. With the frame as context, neither timer calls back once the frame is gone.
    QTimer::singleShot(0, frame, [frame, closeAfter, grabTo] {
        std::printf("corvana: main window shown: %s\n", qPrintable(frame->windowTitle()));
        if (const QScreen *screen = frame->screen())
            std::printf("corvana: main window size: %dx%d of the screen's %dx%d\n", frame->width(), frame->height(),
                        screen->availableGeometry().width(), screen->availableGeometry().height());
        std::fflush(stdout);
        QTimer::singleShot(closeAfter, frame, [frame, grabTo] {
            if (!grabTo.isEmpty()) {
                QPixmap shot;
                if (QScreen *screen = frame->screen(); screen && QGuiApplication::platformName() == QLatin1String("xcb"))
                    shot = screen->grabWindow(0);
                // Reached with a null picture on platforms other than xcb, or when the screen
                // could not be read.
                if (shot.isNull())
                    shot = frame->grab();
                shot.save(grabTo);
            }
            frame->close();
            std::printf("corvana: closed\n");
            std::fflush(stdout);
        });
    });
}
} // namespace

void CreateProgramForms()
{
    auto *splash = new TSplashForm();
    ApplicationForms().Add(splash);

    splash->closeTimer->SetEnabled(true);
    QCoreApplication::processEvents();
    splash->repaint();

    SetApplicationTitle(QStringLiteral("Zendrik Corvana"));

    auto *frame = new TCorvanaForm();
    SetApplicationMainForm(frame);
}

void FreeProgramForms()
{
    delete CorvanaForm;
    ApplicationForms().FreeAll();
}

int RunCorvana(QApplication &app)
{
    CreateProgramForms();
    QCoreApplication::processEvents();
    if (QWidget *main = ApplicationMainForm()) {
        main->show();
        if (auto *frame = qobject_cast<TCorvanaForm *>(main))
            installSelfTest(frame);
    }
    const int rc = app.exec();
    FreeProgramForms();
    return rc;
}
