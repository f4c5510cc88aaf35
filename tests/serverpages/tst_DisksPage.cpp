// The "Server disks" page against a simulated host: its volumes on their disks, and the
// companion service's assignments read from the host's registry, shown and deleted.
#include "support/TestRegistry.h"
#include "tree/TreeFixture.h"

#include "console/dialogs/PellinorSettings.h"
#include "console/wizards/NewDiskWiz.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

using namespace treetest;

namespace {

const char *kHost = R"({
  "fileStore": {
    "physicalDisks": [ { "index": 1, "model": "Backup Drive USB Device", "interfaceType": "USB" } ],
    "drives": [ { "name": "C:", "size": 107374182400, "freeSpace": 53687091200, "serialNumber": "5A3C91E2" },
                { "name": "F:", "size": 10737418240, "disk": 1, "serialNumber": "57584131", "volumeName": "Backup" },
                { "name": "E:", "driveType": 5 } ] } })";

// Web01 has a SCSI controller, Legacy none; Odd's friendly name is no file name.
const char *kMachines = R"([{ "name": "D1000000-0000-0000-0000-000000000001", "elementName": "Web01", "enabledState": 2 },
  { "name": "D2000000-0000-0000-0000-000000000002", "elementName": "Legacy", "devices": { "scsi": false }, "enabledState": 3 },
  { "name": "D3000000-0000-0000-0000-000000000003", "elementName": "Odd/..\\name:", "enabledState": 3 }])";

// Runs act on the assignment dialog once it is shown modally (it is made before the
// "Please wait..." pass, which runs queued calls too).
void whenDialogShows(std::function<void(TPellinorSettings &)> act, int tries = 3000)
{
    QTimer::singleShot(tries == 3000 ? 0 : 10, [act, tries] {
        if (PellinorSettings && PellinorSettings->isVisible())
            act(*PellinorSettings);
        else if (tries > 0)
            whenDialogShows(act, tries - 1);
    });
}


struct DisksPage {
    Fixture f;
    std::shared_ptr<hostsim::Host> sim;
    std::shared_ptr<THyperVServerItem> hv;
    DisksPage()
    {
        sim = f.simHost(QStringLiteral("HV1"), kMachines);
        QJsonObject entry = QJsonDocument::fromJson(kHost).object();
        // Built here: quoted texts in a raw string would hide this file's class from moc.
        const QString quote = QStringLiteral("\"");
        entry.insert(QStringLiteral("registry"),
                     QJsonObject{{QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\Pellinor"),
                                  QJsonObject{{QStringLiteral("Start"), QStringLiteral("2")}}},
                                 {QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Zendrik\\Corvana\\Pellinor"),
                                  QJsonObject{{QStringLiteral("11111111-2222-3333-4444-555555555555"),
                                               QStringLiteral("VolumeSerial=57584131,") + quote +
                                                   QStringLiteral("VolumeText=Backup Drive USB Device") + quote +
                                                   QStringLiteral(",DeviceID=F:,VMElementName=Web01,"
                                                                  "VMName=D1000000-0000-0000-0000-000000000001,") +
                                                   quote + QStringLiteral("VirtualDiskFile=Disks\\Backup one.vhdx") +
                                                   quote},
                                              {QStringLiteral("66666666-7777-8888-9999-000000000000"),
                                               QStringLiteral("VMName=GONE,VolumeSerial=0BADF00D,VolumeText=Old,"
                                                              "VirtualDiskFile=x.vhd")}}}});
        hostsim::loadHostModel(*sim, entry);
        hv = f.registerHost(QStringLiteral("HV1"));
        f.expand(hv);
        f.tree().Select(f.hostNode(hv));
        f.form->SetActivePage(f.form->SvrDisks);
    }
    TServerDisksPage &page() const { return *f.form->SvrDisks; }
    // The machines' devices as the host has them (the tree's core stands in for the reader).
    void readDevices()
    {
        for (const MachineSnapshot &m : f.core().machinesOfHost(hv->InstanceGUID))
            f.core().TCorvana::GetVirtualMachineRecourcesInt(wmi::Services(), m.Name, hv, nullptr);
    }
    // A volume without a serial number, which no assignment can name.
    void addVolumeWithoutSerial()
    {
        std::lock_guard l(sim->mutex());
        hostsim::StoredDrive d;
        d.name = QStringLiteral("S:");
        d.size = d.freeSpace = 10737418240ull;
        d.disk = 0;
        d.partition = 7;
        sim->files().addDrive(d);
    }
    QString stored(const QString &name) const { return hv->GetRegStr(TServerDisksPage::AssignmentsKey(), name); }
    QStringList items(QComboBox *box) const
    {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    void selectLine(const QString &uid) const
    {
        for (int i = 0; i < page().PellinorDisks->topLevelItemCount(); ++i)
            if (page().PellinorDisks->topLevelItem(i)->text(TServerDisksPage::SettingUidCol) == uid)
                page().PellinorDisks->setCurrentItem(page().PellinorDisks->topLevelItem(i));
    }
    QStringList lines(QTreeWidget *list) const
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < list->columnCount(); ++c)
                cells << list->topLevelItem(i)->text(c);
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
};

} // namespace

class TstDisksPage : public QObject {
    Q_OBJECT
private slots:
    // Refresh reads the disks: every volume on its disk, sorted by drive, sizes in whole
    // GiB; the assignments name the drive and machine they find, and say what they miss.
    void volumesAndAssignments()
    {
        DisksPage p;
        p.page().RefreshDisksClick();
        QCOMPARE(p.lines(p.page().PhysDrives).size(), 3);
        QCOMPARE(p.lines(p.page().PhysDrives).value(0).section(QLatin1Char('|'), 0, 3),
                 QStringLiteral("C:||100|50"));
        QCOMPARE(p.lines(p.page().PhysDrives).value(1).section(QLatin1Char('|'), 0, 0), QStringLiteral("E:"));
        QCOMPARE(p.lines(p.page().PhysDrives).value(2),
                 QStringLiteral("F:|Backup|10|0|1|%1|USB|Backup Drive USB Device")
                     .arg(p.lines(p.page().PhysDrives).value(2).section(QLatin1Char('|'), 5, 5)));

        p.page().Shown();
        QVERIFY(!p.page().PellinorDisks->isHidden());
        QCOMPARE(p.lines(p.page().PellinorDisks),
                 (QStringList{"F:, Backup Drive USB Device|Disks\\Backup one.vhdx|Web01|"
                              "D1000000-0000-0000-0000-000000000001|11111111-2222-3333-4444-555555555555|57584131",
                              "Not Present, Old|x.vhd|VM not present on this host!|GONE|"
                              "66666666-7777-8888-9999-000000000000|0BADF00D"}));
    }

    // An assignment's machine is looked for on its own host only: a machine of that Name on
    // another host (a replica) is not there.
    void machineOfAnotherHostIsNotPresent()
    {
        DisksPage p;
        p.f.simHost(QStringLiteral("HV2"), R"([{ "name": "GONE", "elementName": "Elsewhere", "enabledState": 3 }])");
        const auto other = p.f.registerHost(QStringLiteral("HV2"));
        p.f.expand(other);
        QVERIFY(p.f.machine(other, QStringLiteral("GONE")));
        p.f.tree().Select(p.f.hostNode(p.hv));
        p.page().RefreshDisksClick();
        p.page().Shown();
        QCOMPARE(p.lines(p.page().PellinorDisks).value(1).section(QLatin1Char('|'), 2, 3),
                 QStringLiteral("VM not present on this host!|GONE"));
    }

    // Delete removes the selected assignment from the host's registry, without asking.
    void deleteRemovesTheValue()
    {
        DisksPage p;
        p.page().RefreshDisksClick();
        p.page().Shown();
        QCOMPARE(p.page().PellinorDisks->topLevelItemCount(), 2);
        p.page().PellinorDisks->setCurrentItem(p.page().PellinorDisks->topLevelItem(1));
        p.f.messages.clear();
        p.page().onDeleteAssignment();
        QVERIFY(p.f.messages.isEmpty());
        QCOMPARE(p.page().PellinorDisks->topLevelItemCount(), 1);
        QStringList names;
        p.hv->GetRegValueNames(TServerDisksPage::AssignmentsKey(), names);
        QCOMPARE(names, QStringList{"11111111-2222-3333-4444-555555555555"});
    }

    // "New": the dialog offers the volumes with a serial number (no CD drive) and the
    // machines with a SCSI controller; "Apply" writes the six pairs, the file relative to
    // the volume, and the list shows the new assignment.
    void newAssignmentIsWritten()
    {
        DisksPage p;
        p.addVolumeWithoutSerial();
        p.readDevices();
        p.page().RefreshDisksClick();
        p.page().Shown();
        QString uid;
        QStringList drives, machines;
        whenDialogShows([&](TPellinorSettings &d) {
            uid = d.SettUID->text();
            drives = p.items(d.Drive);
            machines = p.items(d.VM);
            d.Drive->setCurrentIndex(d.Drive->findText(QStringLiteral("F: [Backup Drive USB Device]")));
            d.DriveCloseUp();
            d.VHDPath->setText(QStringLiteral("F:\\Disks\\New one.vhdx"));
            QCOMPARE(d.VHDPath->text(), QStringLiteral("Disks\\New one.vhdx"));
            d.applyButton->click();
        });
        p.page().onNewAssignment();
        QCOMPARE(uid.size(), 36);
        QCOMPARE(drives.size(), 2);
        QVERIFY2(drives.value(0).startsWith(QLatin1String("C: [")), qPrintable(drives.join(',')));
        QCOMPARE(drives.value(1), QStringLiteral("F: [Backup Drive USB Device]"));
        QCOMPARE(machines, (QStringList{"Web01", "Odd/..\\name:"}));
        QCOMPARE(p.stored(uid), QStringLiteral("VolumeSerial=57584131,\"VolumeText=Backup Drive USB Device\",DeviceID=F:,"
                                               "VMElementName=Web01,VMName=D1000000-0000-0000-0000-000000000001,"
                                               "\"VirtualDiskFile=Disks\\New one.vhdx\""));
        QCOMPARE(p.page().PellinorDisks->topLevelItemCount(), 3);
        QVERIFY(p.f.messages.isEmpty());
    }

    // "Edit" of an assignment whose machine and volume the host does not have: the dialog
    // shows the assignment's own serial and machine; applied with a volume chosen, the
    // assignment keeps its machine and its other pairs in their places. Applied without a
    // volume, nothing is written.
    void editKeepsTheAssignmentsMachine()
    {
        DisksPage p;
        p.page().RefreshDisksClick();
        p.page().Shown();
        const QString uid = QStringLiteral("66666666-7777-8888-9999-000000000000");
        const QString before = p.stored(uid);
        QString shownSerial, shownMachine;
        int drive = 0, machine = 0;
        p.selectLine(uid);
        whenDialogShows([&](TPellinorSettings &d) {
            shownSerial = d.VolSerial->text();
            shownMachine = d.VMUID->text();
            drive = d.Drive->currentIndex();
            machine = d.VM->currentIndex();
            d.applyButton->click();
        });
        p.page().onEditAssignment();
        QCOMPARE(shownSerial, QStringLiteral("0BADF00D"));
        QCOMPARE(shownMachine, QStringLiteral("GONE"));
        QCOMPARE(drive, -1);
        QCOMPARE(machine, -1);
        QCOMPARE(p.stored(uid), before);

        p.selectLine(uid);
        whenDialogShows([&](TPellinorSettings &d) {
            QCOMPARE(d.VHDPath->text(), QStringLiteral("x.vhd"));
            d.Drive->setCurrentIndex(d.Drive->findText(QStringLiteral("F: [Backup Drive USB Device]")));
            d.DriveCloseUp();
            d.applyButton->click();
        });
        p.page().onEditAssignment();
        QCOMPARE(p.stored(uid), QStringLiteral("VMName=GONE,VolumeSerial=57584131,\"VolumeText=Backup Drive USB Device\","
                                               "VirtualDiskFile=x.vhd,DeviceID=F:"));
    }

    // A registry call the host refuses reaches the user with its code, and the assignment
    // stays as stored: a refused delete or write, and an edit whose read of the stored pairs
    // failed, which writes nothing rather than an assignment without the pairs it had.
    void registryFailuresAreShown_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<bool>("edit");
        QTest::newRow("delete refused") << QStringLiteral("StdRegProv.DeleteValue") << false;
        QTest::newRow("write refused") << QStringLiteral("StdRegProv.SetExpandedStringValue") << true;
        QTest::newRow("read before the write failed") << QStringLiteral("StdRegProv.GetExpandedStringValue") << true;
    }
    void registryFailuresAreShown()
    {
        QFETCH(QString, method);
        QFETCH(bool, edit);
        DisksPage p;
        p.page().RefreshDisksClick();
        p.page().Shown();
        const QString uid = QStringLiteral("66666666-7777-8888-9999-000000000000");
        const QString before = p.stored(uid);
        const auto refuse = [&] { p.f.lab->faults().fail(hostsim::FaultMatch::method(method), 0x80041003); };
        p.f.messages.clear();
        p.selectLine(uid);
        if (edit) {
            whenDialogShows([&](TPellinorSettings &d) {
                d.Drive->setCurrentIndex(d.Drive->findText(QStringLiteral("F: [Backup Drive USB Device]")));
                d.DriveCloseUp();
                refuse(); // the dialog has read what it shows
                d.applyButton->click();
            });
            p.page().onEditAssignment();
        } else {
            refuse();
            p.page().onDeleteAssignment();
        }
        p.f.lab->faults().clear();
        QCOMPARE(p.stored(uid), before);
        const QString all = p.f.messages.join(QLatin1Char('\n'));
        QVERIFY2(all.contains(method) && all.contains(QLatin1String("0x80041003")), qPrintable(all));
    }

    // "Create new file": the wizard is offered the chosen volume's root, a name made of the
    // machine's friendly name fit for a file name, and at least 1 GB; its folder and name
    // come back as one path below the volume.
    void createNewFileOnTheChosenVolume()
    {
        DisksPage p;
        p.readDevices();
        p.page().RefreshDisksClick();
        p.page().Shown();
        QString folder, name, size, path;
        whenDialogShows([&](TPellinorSettings &d) {
            d.Drive->setCurrentIndex(d.Drive->findText(QStringLiteral("F: [Backup Drive USB Device]")));
            d.VM->setCurrentIndex(d.VM->findText(QStringLiteral("Odd/..\\name:")));
            QTimer::singleShot(0, [&] {
                auto *wizard = qobject_cast<TNewDWizF *>(QApplication::activeModalWidget());
                QVERIFY(wizard);
                folder = wizard->VHDPath->text();
                name = wizard->VHDName->text();
                size = wizard->vhdSizeE->text();
                wizard->VHDPath->setText(QStringLiteral("F:\\Disks\\"));
                wizard->VHDName->setText(QStringLiteral("made.vhdx"));
                wizard->accept();
            });
            d.createFileButton->click();
            path = d.VHDPath->text();
            d.cancelButton->click();
        });
        p.page().onNewAssignment();
        QCOMPARE(folder, QStringLiteral("F:\\"));
        QVERIFY2(name.startsWith(QLatin1String("Odd_._name_-Pellinor_")), qPrintable(name));
        QCOMPARE(name.size(), QStringLiteral("Odd_._name_-Pellinor_").size() + 36);
        QCOMPARE(size, QStringLiteral("1")); // F: has less than a GB free
        QCOMPARE(path, QStringLiteral("Disks\\made.vhdx"));
    }
};

CORVANA_TEST(TstDisksPage)
#include "tst_DisksPage.moc"
