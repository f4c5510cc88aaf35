/*
 * Collects format, type, size, name and folder for a virtual disk, has the host create it and
 * waits for the result. The page handlers prepare what later steps read: entering the format page
 * sets the format from the host's version, leaving the name page fixes the extension, and entering
 * the summary writes the choices out. onFinish checks the size, sends the request and, when the
 * host answers with a job, polls that job while the window stays responsive. The stop button,
 * closing the window and the loop itself all end the wait through DoCancel; the result is left in
 * Outcome and Failure.
 */
#include "console/wizards/NewDiskWiz.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/RunOnHost.h"
#include "console/widgets/BusyCursor.h"
#include "console/widgets/WizardControl.h"
#include "console/wizards/HostPathPicker.h"
#include "core/Corvana.h"
#include "core/files/VHDInfo.h"
#include "core/hosts/HyperVServerItem.h"

#include "platform/runtime/PollClock.h"
#include "platform/runtime/Waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// Feeds only the time shown during the wait and never ends it: 127 GB give 2286000 ms, shown at
// first as 00:38:06.
constexpr qint64 kEstimateMsPerGB = 18000;
// checkedSize applies this limit only while VHDX is not chosen.
constexpr qint64 kVhdMostGB = 2040;

QString folderText(const QString &text) { return hostpaths::FolderText(text); }

QLabel *wrapped(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setWordWrap(true);
    l->setIndent(20);
    return l;
}

} // namespace

// The host is remembered by its key alone. Each step that needs it looks it up again, so a host
// that has gone in the meantime is noticed there.
TNewDWizF::TNewDWizF(TCorvana &Core, const QString &HostKey, QWidget *parent)
    : QDialog(parent), CurrentServer(HostKey), m_core(Core)
{
    setWindowTitle(QStringLiteral("New disk wizard"));
    resize(582, 381);
    wizard = new TWizardControl(this);
    auto *all = new QVBoxLayout(this);
    all->setContentsMargins(0, 0, 0, 0);
    all->addWidget(wizard);

    using B = TWizardControl;
    // Finish is not in this set, so the summary is the only page that shows it.
    const int middle = B::ToStart | B::ToLast | B::Back | B::Next | B::Cancel;

    // The handlers below compare page indices with constants such as FormatPage and SummaryPage,
    // so the order of the AddPage calls must agree with them.
    wizard->AddPage(QStringLiteral("Welcome"),
                    QStringLiteral("This wizard helps you create a new virtual harddisk. Virtual harddisks provide "
                                   "storage for virtual machines and are stored on physical media as .vhd or .vhdx "
                                   "files."),
                    new QWidget, B::Next | B::Cancel);

    auto *format = new QWidget;
    // The two format buttons exclude each other because they share a parent. The two type buttons
    // do the same on their own page, so the pairs stay independent.
    VhdFormat = new QRadioButton(QStringLiteral("VHD"), format);
    VhdFormat->setObjectName(QStringLiteral("VhdFormat"));
    VhdFormat->setChecked(true);
    vhdFormatText = wrapped(QStringLiteral("Supports virtual hard disks up to 2040 GB in size."), format);
    VHDXFormat = new QRadioButton(QStringLiteral("VHDX"), format);
    VHDXFormat->setObjectName(QStringLiteral("VHDXFormat"));
    // Stays disabled until onFormatPageEntered has seen the host's version.
    VHDXFormat->setEnabled(false);
    vhdxFormatText = wrapped(
        QStringLiteral("This format supports virtual disks up to 64 TB and is resilient to consistency issues that "
                       "might occur from power failures. This format is not supported on operatingsystems older "
                       "than Windows server 2012."),
        format);
    vhdxFormatText->setEnabled(false);
    auto *formatLayout = new QVBoxLayout(format);
    for (QWidget *w : std::initializer_list<QWidget *>{VhdFormat, vhdFormatText, VHDXFormat, vhdxFormatText})
        formatLayout->addWidget(w);
    formatLayout->addStretch(1);
    wizard->AddPage(QStringLiteral("Choose disk format"),
                    QStringLiteral("What format do you want to use for the virtual harddisk?"), format, middle);

    auto *type = new QWidget;
    fixedSize = new QRadioButton(QStringLiteral("Fixed size"), type);
    fixedSize->setObjectName(QStringLiteral("fixedSize"));
    fixedSizeText = wrapped(
        QStringLiteral("This type of disk provides better performace and is recommended for server running "
                       "applications with a high levels of disk activity. The virtual hard disk file created uses "
                       "the size of the virtual hard disk and does not change when data is added or deleted. "),
        type);
    DVHD = new QRadioButton(QStringLiteral("Dynamically expanding"), type);
    DVHD->setObjectName(QStringLiteral("DVHD"));
    DVHD->setChecked(true);
    dynamicText = wrapped(
        QStringLiteral("This type provides better use of physical storage space and is recommended for servers "
                       "running applications that are not disk intensive. The virtal hard disk that is created is "
                       "small initially and changs as data is added."),
        type);
    auto *typeLayout = new QVBoxLayout(type);
    for (QWidget *w : std::initializer_list<QWidget *>{fixedSize, fixedSizeText, DVHD, dynamicText})
        typeLayout->addWidget(w);
    typeLayout->addStretch(1);
    wizard->AddPage(QStringLiteral("Choose disk type"),
                    QStringLiteral("What type of virtual hard disk do you want to create?"), type, middle);

    auto *name = new QWidget;
    vhdSizeE = new QLineEdit(QStringLiteral("127"), name);
    vhdSizeE->setObjectName(QStringLiteral("vhdSizeE"));
    // Lets only digits in, but also an empty text, which checkedSize turns down.
    vhdSizeE->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), vhdSizeE));
    VHDName = new QLineEdit(name);
    VHDName->setObjectName(QStringLiteral("VHDName"));
    VHDPath = new QLineEdit(name);
    VHDPath->setObjectName(QStringLiteral("VHDPath"));
    browseButton = new QPushButton(QStringLiteral("Browse..."), name);
    browseButton->setObjectName(QStringLiteral("browseButton"));
    auto *grid = new QGridLayout(name);
    grid->addWidget(new QLabel(QStringLiteral("Size (GB):"), name), 0, 0);
    grid->addWidget(vhdSizeE, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Name:"), name), 1, 0);
    grid->addWidget(VHDName, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Location:"), name), 2, 0);
    grid->addWidget(VHDPath, 2, 1);
    grid->addWidget(browseButton, 2, 2);
    grid->setRowStretch(3, 1);
    wizard->AddPage(QStringLiteral("Specify name and location"),
                    QStringLiteral("Specify the name and location of the virtual had disk file."), name, middle);

    auto *summary = new QWidget;
    summaryMemo = new QPlainTextEdit(summary);
    summaryMemo->setObjectName(QStringLiteral("summaryMemo"));
    summaryMemo->setEnabled(false);
    progressBar = new QProgressBar(summary);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setRange(0, 0); // marquee
    progressBar->hide();
    progressText = new QLabel(summary);
    progressText->setObjectName(QStringLiteral("progressText"));
    progressText->hide();
    stopWaitingButton = new QPushButton(QStringLiteral("Stop waiting"), summary);
    stopWaitingButton->setObjectName(QStringLiteral("stopWaitingButton"));
    // The progress bar, its text and this button appear only while onFinish waits for a job.
    stopWaitingButton->hide();
    auto *summaryLayout = new QVBoxLayout(summary);
    summaryLayout->addWidget(summaryMemo, 1);
    summaryLayout->addWidget(progressBar);
    auto *waitRow = new QHBoxLayout;
    waitRow->addWidget(progressText, 1);
    waitRow->addWidget(stopWaitingButton);
    summaryLayout->addLayout(waitRow);
    wizard->AddPage(QStringLiteral("Summary"),
                    QStringLiteral("You hve successfully completed the New virtual hard disk wizard. You are about "
                                   "to create the following virtual hard disk. "),
                    summary, B::Back | B::Next | B::Finish | B::Cancel);

    // Connected after the pages are added, so entering the welcome page during construction runs
    // no handler. The summary shows Next but keeps it disabled; going back to another page enables
    // it again.
    connect(wizard, &TWizardControl::PageEntered, this, [this](int page, int) {
        wizard->nextButton->setEnabled(page != SummaryPage);
        if (page == FormatPage)
            onFormatPageEntered();
        else if (page == SummaryPage)
            onSummaryPageEntered();
    });
    // The exit is reported before the next page's entry, so the summary already reads the name
    // with its extension.
    connect(wizard, &TWizardControl::PageExited, this, [this](int page, int) {
        if (page == NameAndLocationPage)
            onNameAndLocationPageExited();
    });
    // Also fixes the extension as soon as the edit loses focus or Enter is pressed, before the
    // page is left.
    connect(VHDName, &QLineEdit::editingFinished, this, &TNewDWizF::VHDNameExit);
    connect(browseButton, &QPushButton::clicked, this, &TNewDWizF::onBrowse);
    // Passing the wizard itself as the sender marks this as the user's own click, not a run driven
    // by another form.
    connect(wizard, &TWizardControl::FinishClicked, this, [this] { onFinish(wizard); });
    connect(wizard, &TWizardControl::CancelClicked, this, &TNewDWizF::reject);
    connect(stopWaitingButton, &QPushButton::clicked, this, &TNewDWizF::onStopWaiting);
}

TNewDWizF::~TNewDWizF() = default;

QString TNewDWizF::Path() const
{
    // Always joined with a backslash, as the path is one on the Windows host: folder D:\Disks and
    // name a.vhd give D:\Disks\a.vhd.
    return folderText(VHDPath->text()) + QLatin1Char('\\') + VHDName->text();
}

void TNewDWizF::onFormatPageEntered()
{
    const auto host = m_core.hostSnapshot(CurrentServer);
    // Without a snapshot, or with any other version, VHD is checked, so that a disabled VHDX
    // button never stays the chosen one.
    const bool vhdx = host && host->ServerVersion == wmi2012;
    VHDXFormat->setEnabled(vhdx);
    vhdxFormatText->setEnabled(vhdx);
    if (vhdx)
        VHDXFormat->setChecked(true);
    else
        VhdFormat->setChecked(true);
}

void TNewDWizF::onNameAndLocationPageExited()
{
    QString name = VHDName->text();
    // The old extension is cut at the last dot before the new one is added: data.vhd turns into
    // data.vhdx after a change of format, and a second run leaves the name as it is.
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    VHDName->setText(name + (VHDXFormat->isChecked() ? QStringLiteral(".vhdx") : QStringLiteral(".vhd")));
}

void TNewDWizF::VHDNameExit() { onNameAndLocationPageExited(); }

void TNewDWizF::onSummaryPageEntered()
{
    // The page can be entered several times, and each entry writes the list anew from the
    // controls.
    summaryMemo->clear();
    summaryMemo->appendPlainText(VHDXFormat->isChecked() ? QStringLiteral("Format: VHDX")
                                                         : QStringLiteral("Format: VHD"));
    summaryMemo->appendPlainText(DVHD->isChecked() ? QStringLiteral("Disk Type: Dynamically expanding")
                                                   : QStringLiteral("Disk Type: Fixed size"));
    summaryMemo->appendPlainText(QStringLiteral("Name: ") + VHDName->text());
    summaryMemo->appendPlainText(QStringLiteral("Location: ") + VHDPath->text());
    summaryMemo->appendPlainText(QStringLiteral("Size: ") + vhdSizeE->text());
}

// Folders only, since the file's name comes from VHDName.
void TNewDWizF::onBrowse() { hostpaths::Browse(m_core, CurrentServer, VHDPath, true); }

void TNewDWizF::SetBrowserHook(std::function<int(TFrmMain &)> hook) { hostpaths::SetBrowserHook(std::move(hook)); }

QString TNewDWizF::TimeLeftText(qint64 msLeft)
{
    // Once the estimate has run out there is no time left to show, but the wait goes on.
    if (msLeft <= 0)
        return QStringLiteral("Creating disk. Hyper-V management service is working, please wait.");
    // Rounded up to whole seconds, so that 1 ms left still shows 00:00:01; 3725001 ms become 3726
    // s and show 01:02:06.
    const qint64 s = (msLeft + 999) / 1000;
    return QStringLiteral("Creating disk. Estimated time left: %1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

bool TNewDWizF::checkedSize(qint64 &size)
{
    bool ok = false;
    // The conversion fails for an empty text and for a number too large for 64 bits, and both get
    // the message about an invalid integer.
    size = vhdSizeE->text().trimmed().toLongLong(&ok);
    QString why;
    if (!ok)
        why = QStringLiteral("'%1' is not a valid integer value").arg(vhdSizeE->text());
    else if (size < 1)
        why = QStringLiteral("The size must be at least 1 GB.");
    else if (!VHDXFormat->isChecked() && size > kVhdMostGB)
        why = QStringLiteral("A VHD disk can be at most 2040 GB in size.");
    if (why.isEmpty())
        return true;
    // The reason is left in Failure, from where onFinish passes it on to fail.
    Failure = HostError::Found(why, QStringLiteral("New disk"));
    return false;
}

void TNewDWizF::setSummaryButtons(bool enabled)
{
    wizard->SetButtonsEnabled(TWizardControl::Back | TWizardControl::Finish | TWizardControl::Cancel, enabled);
    // The summary is the last page, so Next stays disabled even when the other buttons come back.
    wizard->nextButton->setEnabled(false);
}

void TNewDWizF::fail(const HostError &Error, bool driven)
{
    // Outcome and Failure are set in either case; only the message box depends on who started the
    // run. The dialog stays open, so the user can correct the input and try again.
    Outcome = Failed;
    Failure = Error;
    if (!driven)
        ShowHostError(QStringLiteral("Creating the virtual hard disk \"%1\"").arg(Path()), Error, this);
}

void TNewDWizF::onFinish(QObject *Sender)
{
    // A form that drives the wizard gets control back after one pass of the wait, and
    // hears of a failure through Outcome and Failure rather than a message.
    const auto *form = qobject_cast<const QWidget *>(Sender);
    // True only when the sender is a separate window. A null sender, this dialog and the wizard
    // all count as the user.
    const bool driven = form && form != this && form != wizard && form->isWindow();
    // The wait below processes GUI events, so an enabled Finish button could start a second
    // creation in the middle of the first.
    setSummaryButtons(false);
    // A flag left over from an earlier wait would end the new one before its first pass.
    DoCancel = false;
    Outcome = NotFinished;
    Failure = HostError();
    Job = wmi::Object();
    OutParam = wmi::Object();
    // Gives the buttons back on every way out of onFinish, unless the disk was created and the
    // dialog is closing. It reads Outcome when it is destroyed, so Outcome has to be set before
    // each return.
    struct Reenable {
        TNewDWizF *w;
        ~Reenable()
        {
            if (w->Outcome != Created)
                w->setSummaryButtons(true);
        }
    } reenable{this};

    // The snapshot supplies the version; the calls on the host use the live item, which is looked
    // up again inside RunOnHost.
    const auto host = m_core.hostSnapshot(CurrentServer);
    if (!host) {
        fail(HostError::Found(QStringLiteral("No host is chosen for the new disk."), QStringLiteral("New disk")),
             driven);
        return;
    }
    qint64 size = 0;
    if (!checkedSize(size)) {
        fail(Failure, driven);
        return;
    }
    const QString file = Path();
    const qint64 estimateMs = size * kEstimateMsPerGB;

    // Stays -1 when the host's item is gone or the call ends before it returns a value, so it is
    // mistaken neither for 0 nor for 4096.
    int result = -1;
    HostError error;
    {
        // Lives only in this block, so the normal cursor is back before a message box opens or the
        // wait begins.
        const TBusyCursor busy;
        error = RunOnHost([&] {
            const auto item = m_core.hostByKey(CurrentServer);
            if (!item)
                return;
            // The two oldest versions take the first form of the request, which has no parameter
            // for the format; every other version takes the second.
            if (host->ServerVersion == wmi2008 || host->ServerVersion == wmi2008R2)
                result = m_core.CreateNewVHDInt(wmi::Services(), item, file, size, DVHD->isChecked(), OutParam, Job);
            else
                result = m_core.CreateNewVHDIntv2(wmi::Services(), item, file, size, VHDXFormat->isChecked() ? 3 : 2,
                                                  DVHD->isChecked() ? 3 : 2, OutParam, Job);
        });
    }
    // The host finished at once and there is no job to follow.
    if (result == 0) {
        Outcome = Created;
        accept();
        return;
    }
    // 4096 means that the host carries on in a job. For any other value an error caught during the
    // call goes before one made from the bare return value.
    if (result != 4096) {
        fail(error.IsError() ? error : HostError::FromReturnValue(quint32(result), QStringLiteral("New disk")), driven);
        return;
    }
    if (Job.isNull()) {
        // The host took the request but its job cannot be followed.
        Outcome = BeingCreated;
        Failure = error;
        if (!driven)
            MessageDlg(QStringLiteral("The host is making the disk \"%1\", but its job cannot be followed: %2\n\n"
                                      "The disk may still be in the making on the host.")
                           .arg(file, error.Message()),
                       QMessageBox::Information, QMessageBox::Ok, this);
        return;
    }

    const TPollTime estimateEnd = SteadyNow() + corvana::Clock::Duration(estimateMs);
    int state = 0;
    // Read once before the loop: if this read fails, or the job has already ended, the loop is
    // skipped and the checks after it decide.
    HostError readError = RunOnHost([&] { state = int(Job.Get(QStringLiteral("JobState")).toInt64()); });
    bool madeFree = false;
    // Events handled in the loop can ask the dialog to close. With this flag set, reject only sets
    // DoCancel, so the dialog is not closed while onFinish is still running.
    m_waiting = true;
    progressBar->setEnabled(true);
    progressBar->show();
    // A driving form needs no button, as its wait ends by itself after one pass.
    stopWaitingButton->setVisible(!driven);
    stopWaitingButton->setEnabled(true);
    while (!readError.IsError() && TCorvana::JobRunning(state) && !DoCancel) {
        progressText->setText(TimeLeftText(corvana::msBetween(SteadyNow(), estimateEnd)));
        progressText->show();
        // Two short pauses instead of one of 200 ms, so that clicks and repaints are handled in
        // between.
        for (int i = 0; i < 2; ++i) {
            Waits::pause(100);
            Waits::processGuiEvents();
        }
        // The host no longer holding the file means it is made, whatever the job says yet.
        QStringList info;
        // An error of this look at the file is not kept; only reading the job can make the wait
        // fail.
        RunOnHost([&] {
            if (const auto item = m_core.hostByKey(CurrentServer))
                m_core.GetVHDInfoInt(wmi::Services(), item, file, info);
        });
        if (vhdinfo::notInUse(info)) {
            // Remembers that DoCancel was set because the file is ready, which sets this end apart
            // from a user who stopped waiting.
            madeFree = true;
            DoCancel = true;
        }
        if (driven)
            DoCancel = true;
        // Done even when DoCancel has just been set, so that the checks after the loop judge the
        // job's newest state. Refresh_ has to come before the state is read.
        readError = RunOnHost([&] {
            Job.Refresh_();
            state = int(Job.Get(QStringLiteral("JobState")).toInt64());
        });
        Waits::processGuiEvents();
    }
    // Must be cleared when the loop ends, or reject would go on refusing to close the dialog.
    m_waiting = false;
    progressText->hide();
    progressBar->hide();
    progressBar->setEnabled(false);
    stopWaitingButton->hide();

    // A job that can no longer be read does not matter once the file was found free. The state
    // then keeps its last value, still a running one, and the next check counts the disk as
    // created.
    if (readError.IsError() && !madeFree) {
        fail(readError, driven);
        return;
    }
    // Either the job reports state 7, or the file is free although the job still says it is
    // running.
    if (state == 7 || (madeFree && TCorvana::JobRunning(state))) {
        Outcome = Created;
        accept();
        return;
    }
    // The job still runs and the file was not seen free, so the wait was stopped by the user or by
    // the single pass of a driven run. Stopping does not cancel the job on the host.
    if (TCorvana::JobRunning(state)) {
        Outcome = BeingCreated;
        if (!driven) {
            MessageDlg(QStringLiteral("The wizard no longer waits for the disk \"%1\". It may still be in the "
                                      "making on the host.")
                           .arg(file),
                       QMessageBox::Information, QMessageBox::Ok, this);
            // Closes with a result of its own, so the caller can tell a disk still in the making
            // from one that is finished. A driven run is not closed here and reads Outcome
            // instead.
            done(BeingCreatedResult);
        }
        return;
    }
    // What remains is a job that has ended in a state other than 7.
    fail(TCorvana::JobFailure(Job, QStringLiteral("Creating Virtual Hard Disk")), driven);
}

// Takes effect when the loop next tests its condition, so the current pass, with its calls to the
// host, still runs to its end.
void TNewDWizF::onStopWaiting() { DoCancel = true; }

// Cancel is disabled during the wait, but Escape and the window's close button still arrive here.
void TNewDWizF::reject()
{
    // Closing the window while the wizard waits only stops the wait.
    if (m_waiting) {
        DoCancel = true;
        return;
    }
    QDialog::reject();
}
