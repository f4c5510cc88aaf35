/*
 * Shows a small borderless window with the product's version, and hands over to the main window
 * when it closes. The constructor builds the labels, fills in the version and shows the window;
 * the timer or a left click on the picture then closes it. Both ways end in the close event, which
 * brings the main form forward if one is set. Closing only hides the window, so the same object
 * can be shown again.
 */
#include "console/frame/SplashF.h"

#include "console/frame/OwnedForms.h"
#include "console/Logging.h"
#include "console/widgets/ConsoleImages.h"
#include "platform/localreg/LocalRegistry.h"
#include "platform/localreg/VersionResource.h"
#include "platform/runtime/ClockTimer.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

// Set by the constructor and cleared by the destructor of the same window.
TSplashForm *SplashForm = nullptr;

namespace {
const QString kVersionKey = QStringLiteral("SOFTWARE\\Zendrik\\Velmora");
const QColor kLightGrey(0xea, 0xea, 0xea);

QLabel *centredLabel(QWidget *parent, const QString &text, int pixelSize, bool bold)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, kLightGrey);
    l->setPalette(pal);
    l->setAlignment(Qt::AlignCenter);
    // Clicks go through the labels to the picture below.
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}
} // namespace

TSplashForm::TSplashForm(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    SplashForm = this;
    setObjectName(QStringLiteral("SplashForm"));
    // Closing only hides it; it is never the window whose closing ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowOpacity(250.0 / 255.0);
    setFixedSize(320, 240);

    pictureLabel = new QLabel(this);
    pictureLabel->setObjectName(QStringLiteral("pictureLabel"));
    pictureLabel->setPixmap(ConsoleImages::SplashPicture());
    pictureLabel->setGeometry(0, 0, 320, 240);
    // A QLabel has no click signal, so the form watches the picture's mouse events itself.
    pictureLabel->installEventFilter(this);

    titleLabel = centredLabel(this, QStringLiteral("Corvana"), 19, true);
    titleLabel->setObjectName(QStringLiteral("titleLabel"));
    titleLabel->setGeometry(0, 170, 320, 30);
    VerLabel = centredLabel(this, QStringLiteral("Version 2.0 beta"), 11, false);
    VerLabel->setObjectName(QStringLiteral("VerLabel"));
    VerLabel->setGeometry(0, 212, 320, 18);

    closeTimer = new TClockTimer(this);
    // Only the interval is set here; the window stays open until the timer is enabled from outside
    // or the picture is clicked.
    closeTimer->SetInterval(3000);
    connect(closeTimer, &TClockTimer::Timer, this, &TSplashForm::onCloseTimer);

    // Runs before show(), so the first painting already has the final version text.
    FormCreate();

    // Centres the window on the part of the screen not taken by task bars. With 1920x1040
    // available at the origin, the centre is (959, 519); less the window's own centre (159, 119),
    // this gives a top left corner of (800, 400).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
}

TSplashForm::~TSplashForm()
{
    // A newer splash window may have taken the pointer over; it is then left alone.
    if (SplashForm == this)
        SplashForm = nullptr;
}

QString TSplashForm::GetExeVersion() const
{
    const auto v = corvana::VersionResource::instance()->fixedFileVersion();
    if (!v)
        return {};
    return QStringLiteral("%1.%2.%3.%4").arg((*v)[0]).arg((*v)[1]).arg((*v)[2]).arg((*v)[3]);
}

void TSplashForm::FormCreate()
{
    const auto read = corvana::LocalRegistry::instance()->readString(kVersionKey, QStringLiteral("Version"));
    if (!read.keyOpened)
        return;
    Version = read.value.value_or(QString());
    VerLabel->setText(QStringLiteral("Version (Beta) ") + Version + QStringLiteral(" (") + GetExeVersion()
                      + QStringLiteral(")"));
}

void TSplashForm::onCloseTimer()
{
    // Disabled first, so no later tick closes the window when it is shown again.
    closeTimer->SetEnabled(false);
    close();
}

void TSplashForm::onPictureClick()
{
    close();
}

void TSplashForm::closeEvent(QCloseEvent *event)
{
    try {
        // Null while the frame is still being created; the splash then just disappears.
        if (QWidget *main = ApplicationMainForm()) {
            main->show();
            main->raise();
            main->activateWindow();
        }
    } catch (...) {
        // closing the splash window must never fail
        corvana::LogSwallowed(lcConsole(), QStringLiteral("closing the splash window"));
    }
    event->accept(); // hidden, not destroyed: "About" shows it again
}

bool TSplashForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == pictureLabel && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        onPictureClick();
        // The release is used up here and does not reach the label.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
