// The "Server disks" page against a simulated host: its volumes on their disks, and the
// companion service's assignments read from the host's registry, shown and deleted.
#include "support/TestRegistry.h"
#include "tree/TreeFixture.h"

#include <QTreeWidget>

using namespace treetest;

namespace {

const char *kHost = R"({
  "fileStore": {
    "physicalDisks": [ { "index": 1, "model": "Backup Drive USB Device", "interfaceType": "USB" } ],
    "drives": [ { "name": "C:", "size": 107374182400, "freeSpace": 53687091200, "serialNumber": "5A3C91E2" },
                { "name": "F:", "size": 10737418240, "disk": 1, "serialNumber": "57584131", "volumeName": "Backup" },
                { "name": "E:", "driveType": 5 } ] } })";


struct DisksPage {
    Fixture f;
    std::shared_ptr<hostsim::Host> sim;
    std::shared_ptr<THyperVServerItem> hv;
    DisksPage()
    {
        sim = f.simHost(QStringLiteral("HV1"), R"([{ "name": "D1000000-0000-0000-0000-000000000001", "elementName": "Web01", "enabledState": 2 }])");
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
};

CORVANA_TEST(TstDisksPage)
#include "tst_DisksPage.moc"
