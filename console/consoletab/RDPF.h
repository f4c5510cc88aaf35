#pragma once
// A machine's console tab: the console form docked into a tab of the outer frame, with its
// toolbar and a console client connected to the machine through its host's console service.
//
// The form keeps its machine's key (host key and Name), never the item; it reads the host's
// console fields and the machine's snapshot when it needs them. Each Connect() makes a new
// client. The client's events are handled as they come; what would free or re-create the
// client (a logon asked again, a close the client requested, a full-screen change inside
// the client's own notice) runs after the event, never inside it.
//
// The form frees itself with its tab when closed ("Close", or the client's close request);
// the main content form closes it when its machine or host goes from the model.
#include "console/main/NodeData.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QTimer;
class QToolButton;
class TMainContext;
namespace corvana {
class ConsoleClient;
struct CertificateQuestion;
enum class CertificateAnswer;
} // namespace corvana

// The tab a console form is docked into; it knows when it is being freed, so the form that
// goes with it does not free it a second time.
class TConsoleTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TConsoleTabSheet(QWidget *parent = nullptr);
    ~TConsoleTabSheet() override;
    bool Freeing() const { return m_freeing; }

private:
    bool m_freeing = false;
};

class TRDPForm : public QWidget {
    Q_OBJECT
public:
    explicit TRDPForm(TMainContext &context, QWidget *parent = nullptr);
    ~TRDPForm() override;

    TNodeData CurrentMachine;          // the machine of this console
    QPointer<TConsoleTabSheet> TS;     // its tab; none until docked
    QPointer<corvana::ConsoleClient> RDP; // the client of the current connection; none after a failed connect

    // The toolbar, in its order.
    QWidget *toolbar = nullptr;
    QToolButton *closeButton = nullptr;
    QToolButton *connectButton = nullptr;
    QToolButton *smartSizingButton = nullptr; // a toggle, down at first
    QToolButton *fullScreenButton = nullptr;
    QToolButton *ctrlAltDelButton = nullptr;
    QLabel *fullScreenNote = nullptr;
    QToolButton *machineControlButton = nullptr; // drops the tree's command menu down

    // Timers: one-shot after entering the tab, one-shot after "Smart Sizing" changed, and
    // the guest check while the form is shown.
    QTimer *tabEnterTimer = nullptr;
    QTimer *smartSizingTimer = nullptr;
    QTimer *guestCheckTimer = nullptr;

    // (Re)makes the client and connects it.
    void Connect();
    // Disconnects, makes "Management" active when this tab was, and frees the form and its
    // tab (later, so a caller inside the form's own handlers is not pulled away).
    void FormClose();
    bool Closing() const { return m_closing; }

    // The docked form's window state: maximised is the client in full screen.
    bool Maximized() const { return m_maximized; }
    void SetMaximized(bool maximized);

    void HVTabSheetEnter();
    void onSmartSizingToggled();
    void onFullScreen();
    void onCtrlAltDel();
    void onMachineControl();
    void onTabEnterTimer();
    void onSmartSizingTimer();
    void onGuestCheckTimer();

    // The console's certificate question, put to the user.
    corvana::CertificateAnswer AskCertificate(const corvana::CertificateQuestion &question);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindClient(corvana::ConsoleClient *client);
    void appendCaption(const QString &text);
    void FormActivate();
    void FormResize();
    void leaveFullScreen();
    void askLogon();
    bool guestIsNull() const;
    bool tabIsActive() const;
    QString elementName() const;
    QWidget *tabControl() const;

    TMainContext &Context;
    bool m_maximized = false;
    bool m_closing = false;
};

// The console form created last (none once it is freed).
extern TRDPForm *RDPForm;
