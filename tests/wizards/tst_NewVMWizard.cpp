// The new-machine wizard on a simulated host: the fields it derives from the name and the
// host, its summary, a whole run checked on the host (machine, memory, processors, disk at
// IDE 0:0, DVD medium, adapter on the chosen switch), an existing disk with no switch and no
// image, the inputs refused before any call, a failed step in the closing summary with the
// machine left as created, a creation the host refuses, an adapter the host never lists,
// and the window that cannot be closed while Finish runs.
#include "commands/CommandsLab.h"
#include "support/TestRegistry.h"

#include "console/dialogs/MessageDlg.h"
#include "console/widgets/WizardControl.h"
#include "console/wizards/NewVMWiz.h"
#include "filebrowser/FrmMain.h"
#include "platform/hostsim/FileStore.h"
#include "platform/hostsim/MachineResources.h"
#include "platform/runtime/Waits.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using namespace cmdtest;
using hostsim::ResourceKind;

namespace {

const QString kIso = QStringLiteral("C:\\Windows\\System32\\vmguest.iso");
const QString kExisting = QStringLiteral("D:\\VMs\\old.vhdx");

// The lab with a D: drive holding D:\VMs (the host's default machine folder, as the host
// item read it: "D:\VMs\"), a switch "LAN", an existing disk, instant pauses and the
// messages caught.
struct WizardLab : Lab {
    Waits::InstantPauses instant;
    QStringList messages;

    explicit WizardLab(bool v2, const QString &defaultFolder = QStringLiteral("D:\\VMs\\")) : Lab(v2)
    {
        {
            std::lock_guard l(sim->mutex());
            hostsim::StoredDrive d;
            d.name = QStringLiteral("D:");
            d.size = 1ULL << 40;
            d.freeSpace = 1ULL << 39;
            sim->files().addDrive(d);
            sim->files().makeFolder(QStringLiteral("D:\\VMs"));
            hostsim::VirtualDisk disk;
            disk.maxInternalSize = 10ULL << 30;
            sim->files().addFile(kExisting, 4ULL << 20, disk);
            sim->network().addSwitch(QStringLiteral("LAN"), QStringLiteral("SW-LAN"));
        }
        {
            TModelGuard g(core->ModelLock);
            host->DefaultVMPath = defaultFolder;
        }
        host->UpdateNWSwitches(wmi::Services());
        lab->log().clear();
        SetMessageDlgHook([this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Ok;
        });
    }
    ~WizardLab() { SetMessageDlgHook({}); }
    QString hostKey() const { return host->InstanceGUID; }

    // The machine the host holds under that ElementName (a copy), or none.
    std::optional<hostsim::VirtualMachine> simByName(const QString &elementName)
    {
        std::lock_guard l(sim->mutex());
        sim->advance();
        for (const auto &m : sim->hyperV().machines)
            if (m->elementName == elementName)
                return *m;
        return std::nullopt;
    }
};

const hostsim::VirtualResource *ofKind(const hostsim::VirtualMachine &m, ResourceKind kind)
{
    for (const hostsim::VirtualResource &r : m.resources)
        if (r.kind == kind)
            return &r;
    return nullptr;
}

// A resource's controller and position: "IDE 0:0" for a drive at position 0 of the controller
// at address 0.
QString placeOf(const hostsim::VirtualMachine &m, const hostsim::VirtualResource &drive)
{
    const hostsim::VirtualResource *c = hostsim::findResource(m, drive.parentId);
    return c ? QStringLiteral("IDE %1:%2").arg(c->address, drive.address) : QStringLiteral("none");
}

// The medium in a drive (its file), empty when it holds none.
QString mediumOf(const hostsim::VirtualMachine &m, const hostsim::VirtualResource &drive)
{
    for (const hostsim::VirtualResource &r : m.resources)
        if (r.parentId == drive.deviceId && !r.connection.isEmpty())
            return r.connection.front();
    return {};
}

// Fills the wizard as the user does, page by page.
void walk(TNewVMXiz &w, const QString &name)
{
    w.jwWizard->SetActivePage(TNewVMXiz::NameAndLocationPage);
    QTest::keyClicks(w.VMName, name);
    w.jwWizard->SetActivePage(TNewVMXiz::DiskPage);
    w.jwWizard->SetActivePage(TNewVMXiz::HardwarePage);
}

} // namespace

class NewVMWizardTest : public QObject {
    Q_OBJECT
private slots:
    // Typing the name fills the location and the disk's fields from the host's default
    // folder; the file name takes the format the host offers. A default folder the host
    // reports as "NULL" counts as empty: the location stays as typed.
    void derivedFields_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QString>("file");
        QTest::newRow("VHDX host") << true << "D:\\VMs\\" << "D:\\VMs\\Test" << "D:\\VMs\\Test\\Test.vhdx";
        QTest::newRow("VHD host") << false << "D:\\VMs" << "D:\\VMs\\Test" << "D:\\VMs\\Test\\Test.vhd";
        QTest::newRow("NULL folder") << true << "NULL" << "" << "\\Test.vhdx";
    }
    void derivedFields()
    {
        QFETCH(bool, v2);
        QFETCH(QString, folder);
        QFETCH(QString, location);
        QFETCH(QString, file);
        WizardLab lab(v2, folder);
        TNewVMXiz w(*lab.core, lab.hostKey());
        walk(w, QStringLiteral("Test"));
        QCOMPARE(w.VMPath->text(), location);
        QCOMPARE(w.NVHDPath->text(), location);
        QCOMPARE(w.EVHDFile->text(), location);
        QCOMPARE(w.NVHDName->text(), QStringLiteral("Test"));
        QCOMPARE(w.FullNFileName->text(), file);
        QCOMPARE(w.VHDXFormat->isEnabled(), v2);
        QCOMPARE(w.VHDXFormat->isChecked(), v2);
        QCOMPARE(w.NetW->count(), 2);
        QCOMPARE(w.NetW->currentText(), QStringLiteral("Not connected"));
        QCOMPARE(lab.traffic(), 0);
    }

    // Dynamic memory is offered from the second host version on; the minimum and maximum
    // only while it is checked.
    void dynamicMemoryByVersion_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("offered");
        QTest::newRow("wmi2008") << int(wmi2008) << false;
        QTest::newRow("wmi2008R2") << int(wmi2008R2) << true;
        QTest::newRow("wmi2012") << int(wmi2012) << true;
    }
    void dynamicMemoryByVersion()
    {
        QFETCH(int, version);
        QFETCH(bool, offered);
        WizardLab lab(version == wmi2012);
        lab.host->ServerVersion = TWMIVersionType(version);
        TNewVMXiz w(*lab.core, lab.hostKey());
        walk(w, QStringLiteral("Test"));
        QCOMPARE(w.EnableDynMem_CH->isEnabled(), offered);
        QVERIFY(!w.MinRam_Ed->isEnabled());
        if (offered) {
            w.EnableDynMem_CH->click();
            QVERIFY(w.MinRam_Ed->isEnabled());
            QVERIFY(w.MaxRam_Ed->isEnabled());
        }
    }

    // The summary page's lines, with the empty image and "Not connected" as <NONE>.
    void summary()
    {
        WizardLab lab(true);
        TNewVMXiz w(*lab.core, lab.hostKey());
        walk(w, QStringLiteral("Test"));
        w.jwWizard->SetActivePage(TNewVMXiz::SummaryPage);
        QCOMPARE(w.summaryMemo->toPlainText(),
                 QStringLiteral("Name: Test\nLocation: D:\\VMs\\Test\nCPU Count: 1\nRAM: 512\n\n"
                                "Disk file:  D:\\VMs\\Test\\Test.vhdx\nDisk Type: Dynamically expanding\n\n"
                                "ISO file: <NONE>\n\nNetwork: <NONE>"));
        w.jwWizard->SetActivePage(TNewVMXiz::HardwarePage);
        w.DVDIso->setText(kIso);
        w.NetW->setCurrentIndex(1);
        w.EnableDynMem_CH->click();
        w.MaxRam_Ed->setValue(2048);
        w.jwWizard->SetActivePage(TNewVMXiz::SummaryPage);
        const QStringList lines = w.summaryMemo->toPlainText().split('\n');
        QVERIFY(lines.contains(QStringLiteral("Dynamic Memory: True")));
        QVERIFY(lines.contains(QStringLiteral("Maximum RAM: 2048")));
        QVERIFY(lines.contains(QStringLiteral("ISO file:  ") + kIso));
        QCOMPARE(lines.last(), QStringLiteral("Network:  LAN"));
    }

    // A whole run: the folder, the machine, its memory and processors, a new disk in
    // D:\VMs\Test attached at IDE 0:0, the image in a DVD drive at IDE 1:0, an adapter on
    // the switch. A first-version host makes a VHD and no dynamic memory.
    void fullRun_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("dynamic");
        QTest::newRow("wmi2012") << true << int(wmi2012) << "D:\\VMs\\Test\\Test.vhdx" << true;
        QTest::newRow("wmi2008") << false << int(wmi2008) << "D:\\VMs\\Test\\Test.vhd" << false;
    }
    void fullRun()
    {
        QFETCH(bool, v2);
        QFETCH(int, version);
        QFETCH(QString, file);
        QFETCH(bool, dynamic);
        WizardLab lab(v2);
        lab.host->ServerVersion = TWMIVersionType(version);
        TNewVMXiz w(*lab.core, lab.hostKey());
        w.show();
        walk(w, QStringLiteral("Test"));
        w.NotesMemo->setPlainText(QStringLiteral("made by the wizard"));
        w.DVDIso->setText(kIso);
        w.NetW->setCurrentIndex(w.NetW->findText(QStringLiteral("LAN")));
        w.nrprocessors_ed->setValue(2);
        w.StartupRAM_Ed->setValue(1024);
        if (dynamic) {
            w.EnableDynMem_CH->click();
            w.MaxRam_Ed->setValue(2048);
        }
        w.jwWizard->SetActivePage(TNewVMXiz::SummaryPage);
        w.jwWizard->finishButton->click();

        QCOMPARE(lab.messages.size(), 1);
        QVERIFY2(!lab.messages.front().contains(QStringLiteral("Failed")), qPrintable(lab.messages.front()));
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QVERIFY(w.Failures.isEmpty());
        const auto m = lab.simByName(QStringLiteral("Test"));
        QVERIFY(m);
        QCOMPARE(m->externalDataRoot, QStringLiteral("D:\\VMs\\Test"));
        QCOMPARE(m->notes, QStringLiteral("made by the wizard"));
        QCOMPARE(m->processors, quint16(2));
        QCOMPARE(m->memoryMb, quint64(1024));
        QCOMPARE(m->dynamicMemory, dynamic);
        QCOMPARE(m->memoryMinMb, quint64(dynamic ? 512 : 1024));
        QCOMPARE(m->memoryMaxMb, quint64(dynamic ? 2048 : 1024));
        const hostsim::VirtualResource *disk = ofKind(*m, ResourceKind::DiskDrive);
        QVERIFY(disk);
        QCOMPARE(placeOf(*m, *disk), QStringLiteral("IDE 0:0"));
        QCOMPARE(mediumOf(*m, *disk), file);
        const hostsim::VirtualResource *dvd = ofKind(*m, ResourceKind::DvdDrive);
        QVERIFY(dvd);
        QCOMPARE(placeOf(*m, *dvd), QStringLiteral("IDE 1:0"));
        QCOMPARE(mediumOf(*m, *dvd), kIso);
        const hostsim::VirtualResource *adapter = ofKind(*m, ResourceKind::SyntheticAdapter);
        QVERIFY(adapter);
        std::lock_guard l(lab.sim->mutex());
        QVERIFY(lab.sim->files().find(QStringLiteral("D:\\VMs\\Test")));
        // The folder comes first, made by the folder command with the path quoted.
        QCOMPARE(lab.sim->processes().started.size(), size_t(1));
        QCOMPARE(lab.sim->processes().started.front().commandLine,
                 QStringLiteral("cmd /C \"MD \"\"\"D:\\VMs\\Test\"\"\"\""));
        const auto f = lab.sim->files().find(file);
        QVERIFY(f && f->disk);
        QCOMPARE(f->disk->maxInternalSize, 127ULL << 30);
        const hostsim::VirtualSwitch *lan = lab.sim->network().findSwitch(QStringLiteral("SW-LAN"));
        QVERIFY(lan);
        QCOMPARE(lan->ports.size(), size_t(1));
        QCOMPARE(lan->ports.front().name, adapter->port);
        QCOMPARE(lan->ports.front().target, m->name);
    }

    // An existing disk is attached as it is (no disk is made); "Not connected" adds the
    // adapter unconnected; an empty image field gives a DVD drive without a medium.
    void existingDiskNoNetworkNoImage()
    {
        WizardLab lab(true);
        TNewVMXiz w(*lab.core, lab.hostKey());
        walk(w, QStringLiteral("Test"));
        w.jwWizard->SetActivePage(TNewVMXiz::DiskPage);
        w.existingDiskChoice->click();
        QVERIFY(!w.newDiskGroup->isEnabled());
        QVERIFY(w.existingDiskGroup->isEnabled());
        w.EVHDFile->setText(kExisting);
        w.jwWizard->SetActivePage(TNewVMXiz::SummaryPage);
        w.jwWizard->finishButton->click();

        QVERIFY2(w.Failures.isEmpty(), qPrintable(w.Failures.join('\n')));
        QCOMPARE(lab.calls(QStringLiteral("CreateVirtualHardDisk")).size(), 0);
        const auto m = lab.simByName(QStringLiteral("Test"));
        QVERIFY(m);
        const hostsim::VirtualResource *disk = ofKind(*m, ResourceKind::DiskDrive);
        QVERIFY(disk);
        QCOMPARE(mediumOf(*m, *disk), kExisting);
        const hostsim::VirtualResource *dvd = ofKind(*m, ResourceKind::DvdDrive);
        QVERIFY(dvd);
        QCOMPARE(mediumOf(*m, *dvd), QString());
        QVERIFY(!ofKind(*m, ResourceKind::DvdMedium));
        const hostsim::VirtualResource *adapter = ofKind(*m, ResourceKind::SyntheticAdapter);
        QVERIFY(adapter);
        QCOMPARE(adapter->port, QString());
        std::lock_guard l(lab.sim->mutex());
        QVERIFY(lab.sim->network().findSwitch(QStringLiteral("SW-LAN"))->ports.empty());
    }

    // Every input Finish cannot use is refused on its page with a message, before any call.
    void refusedBeforeAnyCall_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("message");
        const int name = TNewVMXiz::NameAndLocationPage, disk = TNewVMXiz::DiskPage, hw = TNewVMXiz::HardwarePage;
        QTest::newRow("no name") << "VMName" << "" << name << "Please enter a name";
        QTest::newRow("blank name") << "VMName" << "   " << name << "Please enter a name";
        QTest::newRow("name used") << "VMName" << "web" << name << "already has a virtual machine named \"Web\"";
        QTest::newRow("no location") << "VMPath" << "" << name << "Please enter a location";
        QTest::newRow("NULL location") << "VMPath" << "NULL" << name << "Please enter a location";
        QTest::newRow("quote") << "VMPath" << "D:\\VMs\\a\"b" << name << "the character \"";
        QTest::newRow("percent") << "VMPath" << "D:\\%TEMP%\\x" << name << "the character %";
        QTest::newRow("pipe") << "VMPath" << "D:\\a|b" << name << "the character |";
        QTest::newRow("line break") << "VMPath" << "D:\\a\nb" << name << "a control character";
        QTest::newRow("star in disk name") << "NVHDName" << "a*" << disk << "the character *";
        QTest::newRow("slash in disk name") << "NVHDName" << "a\\b" << disk << "the character \\";
        QTest::newRow("size 0") << "VHDSize" << "0" << disk << "at least 1 GB";
        QTest::newRow("size empty") << "VHDSize" << "" << disk << "is not a valid integer value";
        QTest::newRow("size above VHDX") << "VHDSize" << "65537" << disk << "at most 65536 GB";
        QTest::newRow("processors above host") << "nrprocessors_ed" << "5" << hw << "host has 4 logical processors";
        QTest::newRow("memory above host") << "StartupRAM_Ed" << "8192" << hw << "host has 4096 MB of memory";
    }
    void refusedBeforeAnyCall()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(int, page);
        QFETCH(QString, message);
        WizardLab lab(true);
        lab.host->NrOfLogicalProcessors = 4;
        lab.host->ServerMemory = 4096;
        TNewVMXiz w(*lab.core, lab.hostKey());
        walk(w, QStringLiteral("Test"));
        if (auto *e = w.findChild<QLineEdit *>(field))
            e->setText(value);
        else if (auto *s = w.findChild<QSpinBox *>(field))
            s->setValue(value.toInt());
        else
            QFAIL("no such field");
        w.jwWizard->SetActivePage(TNewVMXiz::SummaryPage);
        w.jwWizard->finishButton->click();
        QCOMPARE(lab.traffic(), 0);
        QCOMPARE(lab.messages.size(), 1);
        QVERIFY2(lab.messages.front().contains(message), qPrintable(lab.messages.front()));
        QCOMPARE(w.jwWizard->ActivePage(), page);
        QVERIFY(w.result() != QDialog::Accepted);
    }

    // A VHD holds at most 2040 GB; an existing disk needs its file.
    void refusedDiskChoices()
    {
        WizardLab lab(false);
        TNewVMXiz w(*lab.core, lab.hostKey());
        walk(w, QStringLiteral("Test"));
        w.VHDSize->setText(QStringLiteral("2041"));
        w.jwWizard->finishButton->click();
        w.VHDSize->setText(QStringLiteral("2040"));
        w.existingDiskChoice->click();
        w.EVHDFile->clear();
        w.jwWizard->finishButton->click();
        QCOMPARE(lab.traffic(), 0);
        QCOMPARE(lab.messages, (QStringList{QStringLiteral("A VHD disk can be at most 2040 GB in size."),
                                            QStringLiteral("Please choose the existing disk file.")}));
    }

    // A disk the host will not make: the summary names it with the host's code, the
    // machine stays as created with its adapter, memory and processors.
    void diskStepFails()
    {
        WizardLab lab(true);
        lab.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("CreateVirtualHardDisk")), 0x80041001);
        TNewVMXiz w(*lab.core, lab.hostKey());
        walk(w, QStringLiteral("Test"));
        w.nrprocessors_ed->setValue(2);
        w.jwWizard->finishButton->click();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(lab.messages.size(), 1);
        const QString text = lab.messages.front();
        QVERIFY2(text.contains(QStringLiteral("Failed:\nCreating the disk D:\\VMs\\Test\\Test.vhdx")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("0x80041001")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Created:\nThe virtual machine \"Test\"")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Processors: 2")), qPrintable(text));
        const auto m = lab.simByName(QStringLiteral("Test"));
        QVERIFY(m);
        QCOMPARE(m->processors, quint16(2));
        const hostsim::VirtualResource *disk = ofKind(*m, ResourceKind::DiskDrive);
        QVERIFY(disk);
        QCOMPARE(mediumOf(*m, *disk), QString());
        QVERIFY(ofKind(*m, ResourceKind::SyntheticAdapter));
        QVERIFY(ofKind(*m, ResourceKind::DvdDrive));
    }

    // Memory and processors the host will not take: each is in the summary with the host's
    // code, the rest is made.
    void settingsStepsFail()
    {
        WizardLab lab(false);
        lab.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("ModifyVirtualSystemResources")),
                               wmi::wbem::AccessDenied);
        TNewVMXiz w(*lab.core, lab.hostKey());
        walk(w, QStringLiteral("Test"));
        w.nrprocessors_ed->setValue(2);
        w.StartupRAM_Ed->setValue(1024);
        w.jwWizard->finishButton->click();
        QCOMPARE(w.result(), int(QDialog::Accepted));
        QCOMPARE(w.Failures.filter(QStringLiteral("0x80041003")).size(), 2);
        QCOMPARE(w.Failures.filter(QStringLiteral("Setting the memory: ")).size(), 1);
        QCOMPARE(w.Failures.filter(QStringLiteral("Setting the processors: ")).size(), 1);
        QCOMPARE(w.Created.filter(QStringLiteral("attached at IDE 0:0")).size(), 1);
        const auto m = lab.simByName(QStringLiteral("Test"));
        QVERIFY(m);
        QCOMPARE(m->processors, quint16(1));
        QCOMPARE(m->memoryMb, quint64(512));
    }

    // A creation the host refuses stops the wizard with the host's text and code, before
    // any device is added; the wizard stays open.
    void creationRefused()
    {
        WizardLab lab(true);
        lab.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("DefineVirtualSystem")), 0x80041001);
        TNewVMXiz w(*lab.core, lab.hostKey());
        w.show();
        walk(w, QStringLiteral("Test"));
        w.jwWizard->finishButton->click();
        QCOMPARE(lab.messages.size(), 1);
        QVERIFY2(lab.messages.front().contains(QStringLiteral("Creating the virtual machine \"Test\"")),
                 qPrintable(lab.messages.front()));
        QVERIFY2(lab.messages.front().contains(QStringLiteral("0x80041001")), qPrintable(lab.messages.front()));
        QVERIFY(!lab.messages.front().contains(QStringLiteral("Created:")));
        QCOMPARE(lab.calls(QStringLiteral("AddVirtualSystemResources")).size(), 0);
        QVERIFY(w.isVisible());
        QVERIFY(w.jwWizard->isEnabled());
        QVERIFY(w.ProgressPanel->isHidden());
    }

    // An adapter the host never lists: the wait gives up on the clock and the connection
    // is skipped, as the summary says; no port is made.
    void adapterNeverListed()
    {
        WizardLab lab(true);
        // The device reader's query of the machine's adapters (not the addition's query of
        // the default adapter).
        lab.lab->faults().fail(
            hostsim::FaultMatch::query(QStringLiteral("Msvm_SyntheticEthernetPortSettingData WHERE InstanceID LIKE")),
            0x80041001);
        TNewVMXiz w(*lab.core, lab.hostKey());
        walk(w, QStringLiteral("Test"));
        w.NetW->setCurrentIndex(1);
        {
            TurningClock turning(lab, 100);
            w.jwWizard->finishButton->click();
        }
        QVERIFY2(!w.Failures.filter(QStringLiteral("within 15 seconds, so it is not connected to \"LAN\"")).isEmpty(),
                 qPrintable(w.Failures.join('\n')));
        QCOMPARE(lab.calls(QStringLiteral("CreateSwitchPort")).size(), 0);
        std::lock_guard l(lab.sim->mutex());
        QVERIFY(lab.sim->network().findSwitch(QStringLiteral("SW-LAN"))->ports.empty());
    }

    // The disk wait's text: the estimate counted down, then the host's working text.
    void diskWaitText_data()
    {
        QTest::addColumn<qint64>("msLeft");
        QTest::addColumn<QString>("text");
        QTest::newRow("100 GB at start") << qint64(100 * 15000) << "Creating disk. Estimated time left: 00:25:00.";
        QTest::newRow("part of a second") << qint64(1) << "Creating disk. Estimated time left: 00:00:01.";
        QTest::newRow("past") << qint64(0) << "Creating disk. Hyper-V management service is working, please wait.";
    }
    void diskWaitText()
    {
        QFETCH(qint64, msLeft);
        QFETCH(QString, text);
        QCOMPARE(TNewVMXiz::DiskWaitText(msLeft), text);
    }

    // A fixed-size disk is waited for (its estimate shown, "Skip step..." offered) until its
    // job ends, and then attached; after "Skip step..." it is not attached, and the summary
    // says so.
    void fixedSizeDisk_data()
    {
        QTest::addColumn<bool>("skip");
        QTest::newRow("waited for") << false;
        QTest::newRow("skipped") << true;
    }
    void fixedSizeDisk()
    {
        QFETCH(bool, skip);
        WizardLab lab(true);
        TNewVMXiz w(*lab.core, lab.hostKey());
        w.show();
        walk(w, QStringLiteral("Test"));
        w.VHDSize->setText(QStringLiteral("100"));
        w.FixedSize->click();
        QStringList texts;
        bool skipOffered = false;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (w.progressText->text().startsWith(QStringLiteral("Creating disk.")))
                texts << w.progressText->text();
            skipOffered = skipOffered || !w.skipStepButton->isHidden();
            if (skip && !w.skipStepButton->isHidden())
                w.skipStepButton->click();
            lab.advanceMs(1000);
        });
        timer.start();
        w.jwWizard->finishButton->click();
        timer.stop();
        QVERIFY(skipOffered);
        QVERIFY(!texts.isEmpty());
        QVERIFY2(texts.front().startsWith(QStringLiteral("Creating disk. Estimated time left: 00:25:00. Press the button "
                                                         "\"Skip step...\"")),
                 qPrintable(texts.front()));
        QVERIFY(w.skipStepButton->isHidden());
        const auto m = lab.simByName(QStringLiteral("Test"));
        QVERIFY(m);
        const hostsim::VirtualResource *disk = ofKind(*m, ResourceKind::DiskDrive);
        QVERIFY(disk);
        QCOMPARE(mediumOf(*m, *disk), skip ? QString() : QStringLiteral("D:\\VMs\\Test\\Test.vhdx"));
        QCOMPARE(w.Failures.filter(QStringLiteral("is not attached: skipped")).size(), skip ? 1 : 0);
        std::lock_guard l(lab.sim->mutex());
        const auto f = lab.sim->files().find(QStringLiteral("D:\\VMs\\Test\\Test.vhdx"));
        QVERIFY(f && f->disk);
        QCOMPARE(int(f->disk->type), int(hostsim::VirtualDisk::Fixed));
    }

    // Pictures of the pages for a lab host, when CORVANA_SCREENSHOT_DIR names a folder.
    void screenshots()
    {
        const QString dir = qEnvironmentVariable("CORVANA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("CORVANA_SCREENSHOT_DIR is not set");
        WizardLab lab(true);
        TNewVMXiz w(*lab.core, lab.hostKey());
        w.show();
        const auto shot = [&](int page) {
            w.jwWizard->SetActivePage(page);
            QApplication::processEvents();
            QVERIFY(w.grab().save(dir + QStringLiteral("/24-page%1.png").arg(page + 1)));
        };
        shot(TNewVMXiz::WelcomePage);
        QTest::keyClicks(w.VMName, QStringLiteral("Test"));
        w.NotesMemo->setPlainText(QStringLiteral("Build server for the nightly runs"));
        shot(TNewVMXiz::NameAndLocationPage);
        shot(TNewVMXiz::DiskPage);
        w.jwWizard->SetActivePage(TNewVMXiz::HardwarePage);
        w.DVDIso->setText(kIso);
        w.NetW->setCurrentIndex(1);
        w.nrprocessors_ed->setValue(2);
        w.StartupRAM_Ed->setValue(1024);
        w.EnableDynMem_CH->click();
        w.MaxRam_Ed->setValue(4096);
        shot(TNewVMXiz::HardwarePage);
        shot(TNewVMXiz::SummaryPage);
    }

    // Each "Browse..." opens the host's browser at its edit's path, folders only for the two
    // folders, files too for the disk file and the image; OK writes the choice back, Cancel
    // leaves the edit.
    void browseButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("foldersOnly");
        QTest::addColumn<int>("answer");
        QTest::newRow("location") << "browseLocationButton" << "VMPath" << true << int(QDialog::Accepted);
        QTest::newRow("disk folder") << "browseDiskFolderButton" << "NVHDPath" << true << int(QDialog::Accepted);
        QTest::newRow("disk file") << "browseDiskFileButton" << "EVHDFile" << false << int(QDialog::Accepted);
        QTest::newRow("image") << "browseIsoButton" << "DVDIso" << false << int(QDialog::Accepted);
        QTest::newRow("image, cancelled") << "browseIsoButton" << "DVDIso" << false << int(QDialog::Rejected);
    }
    void browseButtons()
    {
        QFETCH(QString, button);
        QFETCH(QString, field);
        QFETCH(bool, foldersOnly);
        QFETCH(int, answer);
        WizardLab lab(true);
        TNewVMXiz w(*lab.core, lab.hostKey());
        if (field == QLatin1String("EVHDFile"))
            w.existingDiskChoice->click(); // its group is enabled only then
        auto *edit = w.findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->setText(QStringLiteral("D:\\VMs"));
        QString start;
        std::optional<bool> folders;
        TNewVMXiz::SetBrowserHook([&](TFrmMain &b) {
            folders = b.FolderOnly->isChecked();
            start = b.FullPathText->text();
            b.FullPathText->setText(QStringLiteral("D:\\VMs\\old.vhdx"));
            return answer;
        });
        w.findChild<QPushButton *>(button)->click();
        TNewVMXiz::SetBrowserHook({});
        QCOMPARE(folders, std::optional<bool>(foldersOnly));
        QCOMPARE(start.toUpper(), QStringLiteral("D:\\VMS"));
        QCOMPARE(edit->text(), answer == QDialog::Accepted ? kExisting : QStringLiteral("D:\\VMs"));
    }

    // While Finish runs, neither the title bar's close nor Escape ends the wizard.
    void noCloseWhileFinishing()
    {
        WizardLab lab(true);
        TNewVMXiz w(*lab.core, lab.hostKey());
        w.show();
        walk(w, QStringLiteral("Test"));
        int tries = 0;
        bool stayed = true;
        QTimer timer;
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!w.Finishing())
                return;
            ++tries;
            w.close();
            w.reject();
            stayed = stayed && w.isVisible() && w.Finishing();
        });
        timer.start();
        w.jwWizard->finishButton->click();
        timer.stop();
        QVERIFY(tries > 0);
        QVERIFY(stayed);
        QCOMPARE(w.result(), int(QDialog::Accepted));
    }
};

CORVANA_TEST(NewVMWizardTest)
#include "tst_NewVMWizard.moc"
