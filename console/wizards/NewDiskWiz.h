#pragma once
// "New disk wizard": makes a new virtual hard disk file on a host. The user picks the format
// (VHD, or VHDX on a host of the second generation), the type (fixed size or dynamically
// expanding), the size in GB, the name and the folder ("Browse..." opens the host's file
// browser as a folder picker); "Finish" asks the host to make the disk and follows the
// host's job, showing the time the disk is expected to take.
//
// Shown modally (the settings dialog, the disk assignments dialog):
//
//     TNewDWizF wizard(core, hostKey, parent);
//     if (wizard.exec() == QDialog::Accepted)        // only a made disk closes it with OK
//         path = wizard.Path();
//     else if (wizard.Outcome == TNewDWizF::BeingCreated) // the user stopped waiting
//         ...                                        // the host may still be making it
//
// Driven unshown by another form (the new-machine wizard): the caller sets the choices,
// the size, the name with its extension, the folder and CurrentServer, then calls
// onFinish(itself): after one pass of the wait the wizard returns, Outcome telling whether
// the disk was made, is being made (Job is the host's job, which the caller waits on), or
// failed (Failure holds the host's text and code; no message is shown then).
//
// Every host call is an action the user asked for and runs on the GUI thread behind a busy
// cursor; the wait serves the GUI between its steps.
#include "core/hosts/HostError.h"

#include "platform/wmi/Scripting.h"

#include <QDialog>
#include <functional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TCorvana;
class TFrmMain;
class TWizardControl;

class TNewDWizF : public QDialog {
    Q_OBJECT
public:
    // What Finish came to.
    enum TNewDiskOutcome { NotFinished, Created, BeingCreated, Failed };
    // exec()'s result when the user stopped waiting for a disk still being made.
    static constexpr int BeingCreatedResult = 2;

    TNewDWizF(TCorvana &Core, const QString &HostKey, QWidget *parent = nullptr);
    ~TNewDWizF() override;

    // The host (its key) the disk is made on; with none, Finish makes nothing and says so.
    QString CurrentServer;
    // Ends the wait for the creation job.
    bool DoCancel = false;
    // The creation method's out-parameters and the creation job (null when none was started).
    wmi::Object OutParam;
    wmi::Object Job;
    TNewDiskOutcome Outcome = NotFinished;
    HostError Failure;

    // The new file: VHDPath + "\" + VHDName as the edits hold them ("NULL" counts as empty).
    QString Path() const;

    // ---- controls ----
    TWizardControl *wizard = nullptr;
    QRadioButton *VhdFormat = nullptr;
    QLabel *vhdFormatText = nullptr;
    QRadioButton *VHDXFormat = nullptr;
    QLabel *vhdxFormatText = nullptr;
    QRadioButton *fixedSize = nullptr;
    QLabel *fixedSizeText = nullptr;
    QRadioButton *DVHD = nullptr;
    QLabel *dynamicText = nullptr;
    QLineEdit *vhdSizeE = nullptr;
    QLineEdit *VHDName = nullptr;
    QLineEdit *VHDPath = nullptr;
    QPushButton *browseButton = nullptr;
    QPlainTextEdit *summaryMemo = nullptr;
    QProgressBar *progressBar = nullptr;
    QLabel *progressText = nullptr;
    QPushButton *stopWaitingButton = nullptr;

    // The pages, in order.
    enum Page { WelcomePage, FormatPage, TypePage, NameAndLocationPage, SummaryPage };

    // ---- handlers ----
    void onFormatPageEntered();
    // Gives the name the format's extension (leaving the name page, or the name edit).
    void onNameAndLocationPageExited();
    void VHDNameExit();
    void onSummaryPageEntered();
    void onBrowse();
    // Makes the disk and waits for it. Sender is the wizard's own control when the user
    // pressed Finish, the calling form when another form drives the wizard.
    void onFinish(QObject *Sender);
    void onStopWaiting();

    // The text under the progress bar for the time left of the estimate (ms; 0 or less once
    // it has passed).
    static QString TimeLeftText(qint64 msLeft);

    // Tests: runs the file browser instead of its modal loop (returns its result).
    static void SetBrowserHook(std::function<int(TFrmMain &)> hook);

protected:
    void reject() override;

private:
    bool checkedSize(qint64 &size);
    void fail(const HostError &Error, bool driven);
    void setSummaryButtons(bool enabled);

    TCorvana &m_core;
    bool m_waiting = false;
};
