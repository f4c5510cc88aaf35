#pragma once
// "NewVM Wizard": creates a virtual machine on a host and equips it in one go: name, folder,
// notes and Num Lock; a new virtual hard disk (made through the new-disk wizard, driven
// unshown) or an existing disk file; a DVD drive with an optional image; a network adapter,
// optionally connected to a switch; memory (static or dynamic) and processors.
//
// Nothing reaches the host before "Finish", and Finish checks every input first: a value
// the wizard cannot use is refused with a message on its page, before any call. Finish then
// runs its steps on the GUI thread (the user asked for them), each step's name on the
// progress panel, the waits on the clock with the hand-offs served. A step that fails is
// recorded and the steps that need it are skipped; the others still run, and the wizard
// ends with one summary of what was created and what failed. The window cannot be closed
// while Finish runs.
//
//     TNewVMXiz wizard(core, hostKey);
//     wizard.exec();     // Accepted once a machine was created (whatever else failed)
#include "core/hosts/HostError.h"
#include "core/model/ModelKeys.h"
#include "core/model/PropertyChangeList.h"

#include "platform/wmi/Scripting.h"

#include <QDialog>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TCorvana;
class TFrmMain;
class THyperVServerItem;
class TNewDWizF;
class TWizardControl;

class TNewVMXiz : public QDialog {
    Q_OBJECT
public:
    TNewVMXiz(TCorvana &Core, const QString &HostKey, QWidget *parent = nullptr);
    ~TNewVMXiz() override;

    // The host (its key) the machine is created on.
    QString Host;
    // The machine Finish created (null key until then).
    MachineKey AMachine;
    // The new machine's first and second IDE controller (their InstanceIDs).
    QString IDE1, IDE2;
    // Set by "Skip step...": ends the wait for a fixed-size disk and skips attaching it.
    bool CancelDiskCreate = false;

    // What Finish created and what failed, one line each, as the closing summary shows them.
    QStringList Created;
    QStringList Failures;

    // Adds a resource to the new machine below the resource of InstanceID RecourceParent
    // (empty: none); the core's result (0, 4096, the host's code, -1 nothing called). A
    // change the host answered with a job counts once the job completed; any failure is
    // reported (HostError).
    int CreateNewDeviceInt(const QString &RecourceParent, const QString &ResourceType, const QString &ResourceSubType,
                           const PropertyChangeList &NewValues, const QString &RecourceDefClass);

    // The pages, in order.
    enum Page { WelcomePage, NameAndLocationPage, DiskPage, HardwarePage, SummaryPage };

    // ---- controls ----
    TWizardControl *jwWizard = nullptr;
    QLineEdit *VMName = nullptr;
    QLineEdit *VMPath = nullptr;
    QPushButton *browseLocationButton = nullptr;
    QPlainTextEdit *NotesMemo = nullptr;
    QCheckBox *BiosNumLock = nullptr;
    QRadioButton *newDiskChoice = nullptr;
    QGroupBox *newDiskGroup = nullptr;
    QLineEdit *NVHDName = nullptr;
    QLineEdit *NVHDPath = nullptr;
    QLabel *FullNFileName = nullptr;
    QLineEdit *VHDSize = nullptr;
    QRadioButton *vhdFormat = nullptr;
    QRadioButton *VHDXFormat = nullptr;
    QCheckBox *FixedSize = nullptr;
    QPushButton *browseDiskFolderButton = nullptr;
    QRadioButton *existingDiskChoice = nullptr;
    QGroupBox *existingDiskGroup = nullptr;
    QLineEdit *EVHDFile = nullptr;
    QPushButton *browseDiskFileButton = nullptr;
    QLineEdit *DVDIso = nullptr;
    QPushButton *browseIsoButton = nullptr;
    QComboBox *NetW = nullptr;
    QSpinBox *nrprocessors_ed = nullptr;
    QSpinBox *StartupRAM_Ed = nullptr;
    QCheckBox *EnableDynMem_CH = nullptr;
    QSpinBox *MinRam_Ed = nullptr;
    QSpinBox *MaxRam_Ed = nullptr;
    QPlainTextEdit *summaryMemo = nullptr;
    QFrame *ProgressPanel = nullptr;
    QLabel *progressText = nullptr;
    QPushButton *skipStepButton = nullptr;

    // ---- handlers ----
    void FormShow();
    void VMNameExit();
    void VMPathChange();
    void NVHDNameChange();
    void onDiskChoice();
    void onDiskPageEntered();
    void onHardwarePageEntered();
    void EnableDynMem_CHClick();
    void onSummaryPageEntered();
    void onBrowseLocation();
    void onBrowseDiskFolder();
    void onBrowseDiskFile();
    void onBrowseIso();
    void onSkipStep();
    void onFinish();

    // Whether Finish is running.
    bool Finishing() const { return m_finishing; }

    // The disk wait's text for the time left of its estimate (ms; 0 or less once it passed).
    static QString DiskWaitText(qint64 msLeft);

    // Tests: runs the file browser instead of its modal loop (returns its result).
    static void SetBrowserHook(std::function<int(TFrmMain &)> hook);

    // Escape and Cancel; ignored while Finish runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Check {
        Page page;
        QWidget *control;
        QString message;
    };
    // The first input Finish cannot use, or none.
    std::optional<Check> CheckInputs() const;
    void refillSwitches();
    void browse(QLineEdit *edit, bool foldersOnly);
    QString defaultFolder() const;
    QString extension() const;

    // Finish's steps.
    void showStep(const QString &text);
    void failed(const QString &what, const HostError &error);
    // A settings write on the host: True when it went through, else its failure recorded as
    // What's.
    bool write(const QString &What, const std::function<bool(const std::shared_ptr<THyperVServerItem> &)> &Call);
    bool createMachine();
    void setGeneralInfo();
    void findControllers();
    void addDvdDrive();
    QString addDiskDrive();
    void makeOrAttachDisk(const QString &drive);
    QString waitForDisk(TNewDWizF &disk);
    void addNetworkAdapter();
    void setMemory();
    void setProcessors();
    void showSummary();
    // Adds a resource and re-reads the machine until the host lists it: its InstanceID, or
    // empty (the failure recorded as What's).
    QString addAndRead(const QString &What, const QString &Parent, const QString &ResourceType,
                       const QString &ResourceSubType, const PropertyChangeList &Values, const QString &Class);
    // The InstanceIDs of the machine's devices as last read.
    QStringList deviceIds() const;
    // The machine's devices read again (every 500 ms, up to 15 s on the clock) until one of
    // that type that was not among Before is listed: its InstanceID, or empty.
    QString refreshNew(const QStringList &Before, int ResourceType);

    TCorvana &m_core;
    bool m_finishing = false;
};
