#include "CorvanaMainF.h"

#include "ConsoleImages.h"
#include "PasswordScrambler.h"
#include "SecretStore.h"
#include "SettingsStore.h"
#include "core/Corvana.h"

#include <QShowEvent>

TCorvanaMainF *CorvanaMainF = nullptr;

TCorvanaMainF::TCorvanaMainF(QWidget *parent) : QWidget(parent)
{
    CorvanaMainF = this;
    setObjectName(QStringLiteral("CorvanaMainF"));
    setWindowTitle(QStringLiteral("Corvana"));
    // Takes the focus itself while it has no control that would.
    setFocusPolicy(Qt::StrongFocus);
    ImageList1 = ConsoleImages::MainImages();
    ImageList2 = TImageList(QSize(16, 16), {});
    Corvana1 = std::make_unique<TCorvana>();
    applyCorvana1Values(*Corvana1);
    CreateServerControls();
    FormCreate();
}

TCorvanaMainF::~TCorvanaMainF()
{
    FormDestroy();
    if (CorvanaMainF == this)
        CorvanaMainF = nullptr;
}

void TCorvanaMainF::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The form's show event runs once, when it is first shown inside the frame.
    if (!m_shown && !event->spontaneous()) {
        m_shown = true;
        FormShow();
    }
}
