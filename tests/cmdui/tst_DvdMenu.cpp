// The tree menu's "CD/DVD drives" submenu against a simulated machine with two DVD drives,
// the second holding an image: its items, and each choice carried out on the host and seen
// in the device re-read.
#include "tree/TreeFixture.h"
#include "support/TestRegistry.h"

#include "console/main/DvdMenu.h"
#include "console/main/RemoteBrowse.h"
#include "filebrowser/FrmMain.h"
#include "platform/hostsim/MachineResources.h"

#include <QLineEdit>
#include <QMenu>

using namespace treetest;
using hostsim::ResourceKind;

namespace {

const QString kDvd = QStringLiteral("D0000000-0000-0000-0000-0000000000D1");
const char *const kMachines = R"([
  { "name": "D0000000-0000-0000-0000-0000000000D1", "elementName": "Media", "enabledState": 2 } ])";

struct DvdLab : Fixture {
    std::shared_ptr<hostsim::Host> sim;
    std::shared_ptr<THyperVServerItem> host;

    DvdLab()
    {
        sim = simHost(QStringLiteral("HV"), kMachines);
        {
            std::lock_guard l(sim->mutex());
            sim->files().makeFolder(QStringLiteral("C:\\ISO"));
            for (const char *f : {"C:\\ISO\\tools.iso", "C:\\ISO\\other.iso"})
                sim->files().addFile(QLatin1String(f), 1 << 20);
            auto m = sim->hyperV().machine(kDvd);
            QString ide1;
            for (const auto &r : m->resources)
                if (r.kind == ResourceKind::IdeController && r.address == QLatin1String("1"))
                    ide1 = r.deviceId;
            hostsim::addMedium(*m, hostsim::addDrive(*m, ide1, 1, true), QStringLiteral("C:\\ISO\\tools.iso"));
        }
        host = registerHost(QStringLiteral("HV"));
        expand(host);
        // The devices are read from the host, as the device reader does.
        treeCore().duringDeviceRead = [this] {
            clock->advanceMs(1); // a newer stamp, so the read drops what went
            core().TCorvana::GetVirtualMachineRecourcesInt(wmi::Services(), kDvd, host, nullptr);
        };
        tree().Select(machineNode(kDvd));
    }

    // The submenu as it opens: each drive with its items' captions.
    QMenu &open()
    {
        emit form->Commands->Menu()->aboutToShow();
        QMenu &dvd = *form->Commands->Action(TMachineCommandId::CdDvdDrives)->menu();
        emit dvd.aboutToShow();
        return dvd;
    }
    QStringList items(QMenu &dvd)
    {
        QStringList out;
        for (QAction *a : dvd.actions()) {
            if (a->isSeparator())
                continue;
            QStringList sub;
            if (a->menu())
                for (QAction *s : a->menu()->actions())
                    sub << s->text();
            out << a->text() + (sub.isEmpty() ? QString() : QStringLiteral(": ") + sub.join(QStringLiteral(" | ")));
        }
        return out;
    }
    void choose(QMenu &dvd, int drive, int item)
    {
        QAction *d = dvd.actions().at(drive); // after the separator: 1 is the first drive
        d->menu()->actions().at(item)->trigger();
    }
    // Each DVD drive's medium on the host, by the drive's position: "0=", "1=C:\ISO\tools.iso".
    QStringList hostMedia()
    {
        std::lock_guard l(sim->mutex());
        const auto m = sim->hyperV().machine(kDvd);
        QStringList out;
        for (const auto &drive : m->resources) {
            if (drive.kind != ResourceKind::DvdDrive)
                continue;
            QString medium;
            for (const auto &r : m->resources)
                if (r.parentId == drive.deviceId)
                    medium = r.connection.join(QLatin1Char('|'));
            out << drive.address + QLatin1Char('=') + medium;
        }
        return out;
    }
    // The media the machine's device collection lists.
    QStringList listedMedia()
    {
        QStringList out;
        for (const DeviceSnapshot &d : core().devicesOf(MachineKey{host->InstanceGUID, kDvd}))
            if (d.ResourceSubType.contains(QLatin1String("CD/DVD Disk")))
                out << d.Connection;
        out.sort();
        return out;
    }
};

const QString kInsert = QStringLiteral("Insert \"Hyper-V Integration Services Setup\"");

} // namespace

class TstDvdMenu : public QObject {
    Q_OBJECT
private slots:
    void items()
    {
        DvdLab f;
        QMenu &dvd = f.open();
        QCOMPARE(f.items(dvd), (QStringList{"DVD Drive 1: Browse... | " + kInsert,
                                            "DVD Drive 2: Browse... | " + kInsert + " | Eject (tools.iso)"}));
        QVERIFY(f.messages.isEmpty());
    }

    void choices_data()
    {
        QTest::addColumn<int>("drive");
        QTest::addColumn<int>("item");
        QTest::addColumn<QStringList>("media"); // on the host afterwards
        const QString image = QStringLiteral("C:\\Windows\\system32\\vmguest.iso");
        QTest::newRow("insert the integration image") << 1 << 1 << QStringList{"0=" + image, "1=C:\\ISO\\tools.iso"};
        QTest::newRow("eject") << 2 << 2 << QStringList{"0=", "1="};
        QTest::newRow("browse replaces the image") << 2 << 0 << QStringList{"0=", "1=C:\\ISO\\other.iso"};
        QTest::newRow("insert replaces the image") << 2 << 1 << QStringList{"0=", "1=" + image};
    }
    // Each choice changes the host, and the device re-read shows what the host now holds.
    void choices()
    {
        QFETCH(int, drive);
        QFETCH(int, item);
        QFETCH(QStringList, media);
        DvdLab f;
        SetRemoteBrowserHook([](TFrmMain &browser) {
            browser.FullPathText->setText(QStringLiteral("C:\\ISO\\other.iso"));
            return int(QDialog::Accepted);
        });
        struct Unhook {
            ~Unhook() { SetRemoteBrowserHook({}); }
        } unhook;
        QMenu &dvd = f.open();
        f.choose(dvd, drive, item);
        QVERIFY2(f.messages.isEmpty(), qPrintable(f.messages.join(QLatin1Char('\n'))));
        QCOMPARE(f.hostMedia(), media);
        QStringList expected;
        for (const QString &m : media)
            if (!m.section(QLatin1Char('='), 1).isEmpty())
                expected << m.section(QLatin1Char('='), 1);
        expected.sort();
        QStringList listed = f.listedMedia();
        for (QString &l : listed)
            l = l.section(QLatin1Char('|'), 0, 0);
        QCOMPARE(listed.join(QLatin1Char(',')).toLower(), expected.join(QLatin1Char(',')).toLower());
    }

    // A host that refuses the medium: the failure is shown with its code.
    void refusalIsShown()
    {
        DvdLab f;
        f.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("AddVirtualSystemResources")), 0x80041001);
        QMenu &dvd = f.open();
        f.choose(dvd, 1, 1);
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages[0].startsWith(QLatin1String("Inserting the image failed.")), qPrintable(f.messages[0]));
        QVERIFY2(f.messages[0].contains(QLatin1String("0x80041001")), qPrintable(f.messages[0]));
    }
};

CORVANA_TEST(TstDvdMenu)
#include "tst_DvdMenu.moc"
