// The new-disk wizard on a simulated host and the manual clock: the format offered by the
// host's generation, the name's extension, the summary, the wait with its time left, a
// failure that keeps the wizard open with the host's text and code, the checks made before
// anything is sent, a form that drives the wizard unshown, stopping the wait, the folder
// picker.
#include "commands/CommandsLab.h"
#include "support/TestRegistry.h"

#include "console/dialogs/MessageDlg.h"
#include "console/widgets/WizardControl.h"
#include "console/wizards/NewDiskWiz.h"
#include "filebrowser/FrmMain.h"
#include "platform/hostsim/FileStore.h"
#include "platform/runtime/Waits.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace cmdtest;

namespace {

const QString kFolder = QStringLiteral("C:\\VMs");

// The lab with C:\VMs, instant pauses (the clock moves only when the test moves it) and the
// messages caught.
struct WizardLab : Lab {
    Waits::InstantPauses instant;
    QStringList messages;

    explicit WizardLab(bool v2) : Lab(v2)
    {
        std::lock_guard l(sim->mutex());
        sim->files().makeFolder(kFolder);
        SetMessageDlgHook([this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Ok;
        });
    }
    ~WizardLab()
    {
        SetMessageDlgHook({});
        TNewDWizF::SetBrowserHook({});
    }
    QString hostKey() const { return host->InstanceGUID; }
    std::optional<hostsim::StoredFile> stored(const QString &path)
    {
        std::lock_guard l(sim->mutex());
        const hostsim::StoredFile *f = sim->files().find(path);
        return f ? std::optional<hostsim::StoredFile>(*f) : std::nullopt;
    }
    bool inUse(const QString &path)
    {
        std::lock_guard l(sim->mutex());
        sim->advance();
        return sim->files().inUse(path);
    }
    int creationCalls() const
    {
        return int(calls(QStringLiteral("CreateVirtualHardDisk")).size() +
                   calls(QStringLiteral("CreateDynamicVirtualHardDisk")).size() +
                   calls(QStringLiteral("CreateFixedVirtualHardDisk")).size());
    }
};

// Walks the wizard as the user does: to the format page (the host decides VHDX), the type,
// the name page with its fields, and the summary.
void fillIn(TNewDWizF &w, bool fixed, const QString &size, const QString &name, const QString &folder = kFolder)
{
    w.wizard->SetActivePage(TNewDWizF::FormatPage);
    w.wizard->SetActivePage(TNewDWizF::TypePage);
    (fixed ? w.fixedSize : w.DVHD)->setChecked(true);
    w.wizard->SetActivePage(TNewDWizF::NameAndLocationPage);
    w.vhdSizeE->setText(size);
    w.VHDName->setText(name);
    w.VHDPath->setText(folder);
    w.wizard->SetActivePage(TNewDWizF::SummaryPage);
}

// Moves the clock by stepMs each time the waiting wizard lets the GUI run, noting what the
// wait shows; act (when given) runs on each step.
struct ClockTurner {
    QTimer timer;
    QStringList texts;
    bool barShown = false;
    ClockTurner(Lab &lab, TNewDWizF &w, qint64 stepMs, std::function<void(int)> act = {})
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&lab, &w, stepMs, act, this] {
            if (w.progressText->isVisible() || !w.progressText->isHidden())
                texts << w.progressText->text();
            barShown = barShown || !w.progressBar->isHidden();
            if (act)
                act(int(texts.size()));
            lab.advanceMs(stepMs);
        });
        timer.start();
    }
};

} // namespace

class NewDiskWizardTest : public QObject {
    Q_OBJECT
private slots:
    // VHDX is offered, and chosen, on a second-generation host only.
    void formatByGeneration_data() { generations(); }
    void formatByGeneration()
    {
        QFETCH(bool, v2);
        WizardLab lab(v2);
        TNewDWizF w(*lab.core, lab.hostKey());
        w.wizard->SetActivePage(TNewDWizF::FormatPage);
        QCOMPARE(w.VHDXFormat->isEnabled(), v2);
        QCOMPARE(w.vhdxFormatText->isEnabled(), v2);
        QCOMPARE(w.VHDXFormat->isChecked(), v2);
        QCOMPARE(w.VhdFormat->isChecked(), !v2);
    }

    // Leaving the name page gives the name the chosen format's extension.
    void nameTakesTheExtension_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        QTest::newRow("VHDX, no extension") << true << "disk1" << "disk1.vhdx";
        QTest::newRow("VHDX, .vhd") << true << "disk1.vhd" << "disk1.vhdx";
        QTest::newRow("VHDX, .vhdx") << true << "disk1.vhdx" << "disk1.vhdx";
        QTest::newRow("VHD, .vhdx") << false << "disk1.vhdx" << "disk1.vhd";
        QTest::newRow("VHD, two dots") << false << "my.disk.img" << "my.disk.vhd";
    }
    void nameTakesTheExtension()
    {
        QFETCH(bool, v2);
        QFETCH(QString, typed);
        QFETCH(QString, name);
        WizardLab lab(v2);
        TNewDWizF w(*lab.core, lab.hostKey());
        fillIn(w, false, QStringLiteral("10"), typed);
        QCOMPARE(w.VHDName->text(), name);
        QCOMPARE(w.summaryMemo->toPlainText(),
                 QStringLiteral("Format: %1\nDisk Type: Dynamically expanding\nName: %2\nLocation: C:\\VMs\nSize: 10")
                     .arg(v2 ? "VHDX" : "VHD", name));
        QVERIFY(!w.wizard->nextButton->isEnabled());
        QVERIFY(w.wizard->finishButton->isEnabled());
    }

    // Finish makes the disk and waits for its job, counting the estimate (18 s a GB) down;
    // only then the wizard closes with OK, the disk made and free.
    void createsTheDisk_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<bool>("fixed");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("firstText");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("type");
        QTest::newRow("v2 dynamic VHDX of 127 GB")
            << true << false << "127" << "Creating disk. Estimated time left: 00:38:06" << 3 << 3;
        QTest::newRow("v2 fixed VHDX") << true << true << "20" << "Creating disk. Estimated time left: 00:06:00" << 3
                                       << 2;
        QTest::newRow("v1 fixed VHD") << false << true << "20" << "Creating disk. Estimated time left: 00:06:00" << 2
                                      << 2;
    }
    void createsTheDisk()
    {
        QFETCH(bool, v2);
        QFETCH(bool, fixed);
        QFETCH(QString, size);
        QFETCH(QString, firstText);
        QFETCH(int, format);
        QFETCH(int, type);
        WizardLab lab(v2);
        TNewDWizF w(*lab.core, lab.hostKey());
        w.show();
        fillIn(w, fixed, size, QStringLiteral("new"));
        ClockTurner turner(lab, w, 1000);
        w.wizard->finishButton->click();
        QVERIFY2(lab.messages.isEmpty(), qPrintable(lab.messages.join('\n')));
        QCOMPARE(w.Outcome, TNewDWizF::Created);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(!w.isVisible());
        const QString path = kFolder + (v2 ? QStringLiteral("\\new.vhdx") : QStringLiteral("\\new.vhd"));
        QCOMPARE(w.Path(), path);
        const auto f = lab.stored(path);
        QVERIFY(f && f->disk);
        QCOMPARE(int(f->disk->format), format);
        QCOMPARE(int(f->disk->type), type);
        QVERIFY(!lab.inUse(path));
        QVERIFY(turner.barShown);
        QVERIFY(!turner.texts.isEmpty());
        QCOMPARE(turner.texts.front(), firstText);
        turner.texts.removeDuplicates(); // the GUI runs more than once a pass
        for (int i = 1; i < turner.texts.size(); ++i)
            QVERIFY2(turner.texts[i] < turner.texts[i - 1], qPrintable(turner.texts.join('\n')));
        QVERIFY(w.progressBar->isHidden());
        QVERIFY(w.progressText->isHidden());
    }

    void timeLeftText_data()
    {
        QTest::addColumn<qint64>("msLeft");
        QTest::addColumn<QString>("text");
        const QString working = QStringLiteral("Creating disk. Hyper-V management service is working, please wait.");
        QTest::newRow("the estimate of 127 GB") << qint64(2286000) << "Creating disk. Estimated time left: 00:38:06";
        QTest::newRow("under a second") << qint64(1) << "Creating disk. Estimated time left: 00:00:01";
        QTest::newRow("past 24 hours") << qint64(25 * 3600 * 1000 + 1000)
                                       << "Creating disk. Estimated time left: 25:00:01";
        QTest::newRow("a 64 TB estimate") << qint64(65536) * 18000 << "Creating disk. Estimated time left: 327:40:48";
        QTest::newRow("the estimate ran out") << qint64(0) << working;
        QTest::newRow("long past") << qint64(-5000) << working;
    }
    void timeLeftText()
    {
        QFETCH(qint64, msLeft);
        QFETCH(QString, text);
        QCOMPARE(TNewDWizF::TimeLeftText(msLeft), text);
    }

    // A creation that fails, or a job that ends in error, shows the host's text and code
    // and keeps the wizard open for another try; a size that cannot be sent is refused
    // before anything goes to the host.
    void failureKeepsItOpen_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("jobFails");
        QTest::addColumn<bool>("sent");
        QTest::addColumn<QString>("shown");
        QTest::newRow("existing path") << true << "1" << "Old" << false << true << "(code 32768)";
        QTest::newRow("existing path, v1") << false << "1" << "Old" << false << true << "(code 32768)";
        QTest::newRow("job ends in error") << true << "1" << "x" << true << true << "The disk is full. (code 32768)";
        QTest::newRow("size 0") << true << "0" << "x" << false << false << "The size must be at least 1 GB.";
        QTest::newRow("no size") << true << "" << "x" << false << false << "'' is not a valid integer value";
        QTest::newRow("VHD above 2040 GB") << false << "2041" << "x" << false << false
                                           << "A VHD disk can be at most 2040 GB in size.";
    }
    void failureKeepsItOpen()
    {
        QFETCH(bool, v2);
        QFETCH(QString, size);
        QFETCH(QString, name);
        QFETCH(bool, jobFails);
        QFETCH(bool, sent);
        QFETCH(QString, shown);
        WizardLab lab(v2);
        {
            std::lock_guard l(lab.sim->mutex());
            lab.sim->files().addFile(kFolder + (v2 ? QStringLiteral("\\Old.vhdx") : QStringLiteral("\\Old.vhd")), 4096,
                                     hostsim::VirtualDisk{});
            if (jobFails)
                lab.sim->jobs().failJobs(QStringLiteral("Virtual Hard Disk"), 32768,
                                         QStringLiteral("The disk is full."));
        }
        lab.lab->log().clear();
        TNewDWizF w(*lab.core, lab.hostKey());
        w.show();
        fillIn(w, false, size, name);
        ClockTurner turner(lab, w, 1000);
        w.wizard->finishButton->click();
        QCOMPARE(lab.messages.size(), 1);
        QVERIFY2(lab.messages.front().contains(shown), qPrintable(lab.messages.front()));
        QCOMPARE(w.Outcome, TNewDWizF::Failed);
        QVERIFY(w.isVisible());
        QVERIFY(w.result() != QDialog::Accepted);
        QVERIFY(w.wizard->finishButton->isEnabled());
        QVERIFY(w.wizard->backButton->isEnabled());
        QCOMPARE(lab.creationCalls() > 0, sent);
    }

    // Driven unshown by another form, Finish returns after one pass of the wait with the
    // job still running and handed over, or with the failure, and shows nothing itself.
    void drivenByAnotherForm_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("outcome");
        QTest::newRow("v1, being made") << false << "big.vhd" << int(TNewDWizF::BeingCreated);
        QTest::newRow("v2, being made") << true << "big.vhdx" << int(TNewDWizF::BeingCreated);
        QTest::newRow("v2, refused") << true << "Old.vhdx" << int(TNewDWizF::Failed);
    }
    void drivenByAnotherForm()
    {
        QFETCH(bool, v2);
        QFETCH(QString, name);
        QFETCH(int, outcome);
        WizardLab lab(v2);
        {
            std::lock_guard l(lab.sim->mutex());
            lab.sim->files().addFile(kFolder + QStringLiteral("\\Old.vhdx"), 4096, hostsim::VirtualDisk{});
        }
        QDialog caller;
        TNewDWizF w(*lab.core, QString());
        w.VhdFormat->setChecked(!v2);
        w.VHDXFormat->setChecked(v2);
        w.DVHD->setChecked(true);
        w.fixedSize->setChecked(true);
        w.vhdSizeE->setText(QStringLiteral("100"));
        w.VHDName->setText(name);
        w.VHDPath->setText(kFolder);
        w.CurrentServer = lab.hostKey();
        int passes = 0;
        QTimer step;
        QObject::connect(&step, &QTimer::timeout, [&] {
            ++passes;
            lab.advanceMs(100);
        });
        step.start(0);
        w.onFinish(&caller);
        step.stop();
        QVERIFY(lab.messages.isEmpty());
        QCOMPARE(int(w.Outcome), outcome);
        if (outcome == TNewDWizF::Failed) {
            QCOMPARE(w.Failure.CodeText(), QStringLiteral("32768"));
            QVERIFY(w.Job.isNull());
            return;
        }
        QVERIFY(!w.Job.isNull());
        w.Job.Refresh_();
        const int state = int(w.Job.Get(QStringLiteral("JobState")).toInt64());
        QVERIFY2(state >= 2 && state <= 4, qPrintable(QString::number(state)));
        QVERIFY(lab.inUse(kFolder + QLatin1Char('\\') + name));
        QString progress;
        QVERIFY(!TCorvana::WaitForJob(progress, w.Job, 0)); // still running: the caller waits
    }

    // "Stop waiting" ends the wait: the user hears the disk may still be in the making, and
    // the wizard closes with the result for a disk being made.
    void stopWaiting()
    {
        WizardLab lab(true);
        TNewDWizF w(*lab.core, lab.hostKey());
        w.show();
        fillIn(w, true, QStringLiteral("200"), QStringLiteral("slow"));
        ClockTurner turner(lab, w, 1000, [&w](int step) {
            if (step == 3) {
                QVERIFY(w.stopWaitingButton->isVisible());
                w.stopWaitingButton->click();
            }
        });
        w.wizard->finishButton->click();
        QCOMPARE(w.Outcome, TNewDWizF::BeingCreated);
        QCOMPARE(w.result(), TNewDWizF::BeingCreatedResult);
        QCOMPARE(lab.messages.size(), 1);
        QVERIFY2(lab.messages.front().contains(QStringLiteral("may still be in the making on the host")),
                 qPrintable(lab.messages.front()));
        QVERIFY(lab.inUse(w.Path()));
    }

    // The wait ends as soon as the host says the file is no longer in use, even while the
    // job still runs: the disk is made.
    void endsWhenTheDiskIsFree()
    {
        WizardLab lab(true);
        TNewDWizF w(*lab.core, lab.hostKey());
        w.show();
        fillIn(w, true, QStringLiteral("200"), QStringLiteral("early"));
        const QString path = kFolder + QStringLiteral("\\early.vhdx");
        ClockTurner turner(lab, w, 1000, [&](int step) {
            if (step == 3) {
                std::lock_guard l(lab.sim->mutex());
                lab.sim->files().release(path);
            }
        });
        w.wizard->finishButton->click();
        QCOMPARE(w.Outcome, TNewDWizF::Created);
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(lab.messages.isEmpty());
        w.Job.Refresh_();
        QCOMPARE(w.Job.Get(QStringLiteral("JobState")).toInt64(), qint64(4));
    }

    // "Browse..." opens the host's file browser as a folder picker at the folder typed; the
    // chosen folder comes back only on OK.
    void browsesForTheFolder_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("after");
        QTest::newRow("OK") << "C:\\VMs" << "C:\\VMs" << int(QDialog::Accepted) << "C:\\VMs\\Disks";
        QTest::newRow("Cancel") << "C:\\VMs" << "C:\\VMs" << int(QDialog::Rejected) << "C:\\VMs";
        QTest::newRow("a NULL folder is empty") << "NULL" << "" << int(QDialog::Accepted) << "C:\\VMs\\Disks";
    }
    void browsesForTheFolder()
    {
        QFETCH(QString, typed);
        QFETCH(QString, start);
        QFETCH(int, answer);
        QFETCH(QString, after);
        WizardLab lab(true);
        TNewDWizF w(*lab.core, lab.hostKey());
        w.VHDPath->setText(typed);
        bool asked = false;
        TNewDWizF::SetBrowserHook([&](TFrmMain &b) {
            asked = true;
            [&] {
                QCOMPARE(b.Computer(), QStringLiteral("HV"));
                QCOMPARE(b.User(), QStringLiteral("LAB\\admin"));
                QVERIFY(b.FolderOnly->isChecked());
                QCOMPARE(b.FullPathText->text().toUpper(), start.toUpper()); // as the host lists it
            }();
            b.FullPathText->setText(QStringLiteral("C:\\VMs\\Disks"));
            return answer;
        });
        w.browseButton->click();
        QVERIFY(asked);
        QCOMPARE(w.VHDPath->text(), after);
    }
};

CORVANA_TEST(NewDiskWizardTest)
#include "tst_NewDiskWizard.moc"
