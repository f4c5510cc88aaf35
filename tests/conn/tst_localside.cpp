// The local computer's side of the automatic disk attach: its registry key and its files,
// held by the lab's "." host. What the console writes to the local host through StdRegProv
// is what the local side reads, and the other way round; reading never makes the key.
// Also the default lab's assignments, read as the console reads them.
#include "support/TestRegistry.h"

#include "ConnLab.h"

#include "core/model/CommaText.h"
#include "core/model/NameValueList.h"
#include "core/storage/SnapshotConfiguration.h"
#include "platform/hostsim/MachineResources.h"
#include "platform/hostsim/DefaultLab.h"
#include "platform/hostsim/HostRegistry.h"
#include "platform/hostsim/LabFile.h"
#include "platform/hostsim/SimulatedLocalSide.h"
#include "platform/localside/LocalSide.h"

#include <QJsonDocument>
#include <QTest>

using namespace conntest;
namespace reg = hostsim::reg;

namespace {
const QString kKey = QStringLiteral("Software\\Zendrik\\Corvana\\Pellinor");

const char *kLocalFiles = R"({
  "fileStore": {
    "files": [
      { "path": "C:\\VMs\\Snapshots\\Old.xml", "content": "<configuration/>", "readOnly": true },
      { "path": "C:\\VMs\\Snapshots\\Snap.xml", "content": "<configuration>\n  <a/>\n</configuration>" } ] }
})";
} // namespace

class TstLocalSide : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;
    std::shared_ptr<hostsim::Host> local;

private slots:
    void init()
    {
        f = std::make_unique<Fixture>();
        local = f->lab->localHost();
        hostsim::loadHostModel(*local, QJsonDocument::fromJson(kLocalFiles).object());
        hostsim::installLocalSide(f->lab);
    }
    void cleanup()
    {
        corvana::LocalSide::setInstance(nullptr);
        local.reset();
        f.reset();
    }

    // The key is there only once something was written to it; then the local host lists the
    // value through StdRegProv, expanded as the local side reads it.
    void readingNeverMakesTheKey()
    {
        const auto side = corvana::LocalSide::instance();
        QCOMPARE(side->valueNames(kKey), std::nullopt);
        QCOMPARE(side->expandedString(kKey, QStringLiteral("A")), std::nullopt);
        {
            std::lock_guard lock(local->mutex());
            QVERIFY(!local->registry().find(reg::LocalMachine, kKey));
        }
        auto host = f->host(QStringLiteral("."));
        host->Status = ssConnected;
        QStringList names;
        host->GetRegValueNames(kKey, names);
        QCOMPARE(names, QStringList{});

        QVERIFY(side->setExpandedString(kKey, QStringLiteral("A"), QStringLiteral("VirtualDiskFile=%SystemDrive%\\x.vhd")));
        host->GetRegValueNames(kKey, names);
        QCOMPARE(names, QStringList{QStringLiteral("A")});
        QCOMPARE(host->GetRegStr(kKey, QStringLiteral("a")), QStringLiteral("VirtualDiskFile=C:\\x.vhd"));
        QCOMPARE(side->expandedString(kKey, QStringLiteral("a")), QStringLiteral("VirtualDiskFile=C:\\x.vhd"));
    }

    // What the console writes on the local host is the local side's; a delete on either
    // side is seen on the other, and deleting what is not there says so.
    void consoleAndLocalSideShareTheKey()
    {
        const auto side = corvana::LocalSide::instance();
        auto host = f->host(QStringLiteral("."));
        host->Status = ssConnected;
        QVERIFY(host->SetRegStr(kKey, QStringLiteral("B"), QStringLiteral("\"VolumeText=USB disk\",VMName=x")));
        QCOMPARE(side->valueNames(kKey), QStringList{QStringLiteral("B")});
        QCOMPARE(side->expandedString(kKey, QStringLiteral("B")), QStringLiteral("\"VolumeText=USB disk\",VMName=x"));
        QVERIFY(side->deleteValue(kKey, QStringLiteral("b")));
        QStringList names;
        host->GetRegValueNames(kKey, names);
        QCOMPARE(names, QStringList{});
        QString why;
        QVERIFY(!side->deleteValue(kKey, QStringLiteral("b"), &why));
        QVERIFY(!why.isEmpty());
    }

    // Files: the content as the lab gave it, replaced whole (its size follows), made in an
    // existing folder only; a read-only file keeps its content.
    void filesAreTheLocalHostsFiles()
    {
        const auto side = corvana::LocalSide::instance();
        QVERIFY(side->fileExists(QStringLiteral("c:\\vms\\snapshots\\snap.xml")));
        QVERIFY(!side->fileExists(QStringLiteral("C:\\VMs\\Snapshots")));
        QCOMPARE(side->readFile(QStringLiteral("C:\\VMs\\Snapshots\\Snap.xml")),
                 QByteArray("<configuration>\n  <a/>\n</configuration>"));
        QCOMPARE(side->readFile(QStringLiteral("C:\\VMs\\Snapshots")), std::nullopt);

        QVERIFY(side->replaceFile(QStringLiteral("C:\\VMs\\Snapshots\\Snap.xml"), "<b/>"));
        QCOMPARE(side->readFile(QStringLiteral("C:\\VMs\\Snapshots\\Snap.xml")), QByteArray("<b/>"));
        {
            std::lock_guard lock(local->mutex());
            QCOMPARE(local->files().find(QStringLiteral("C:\\VMs\\Snapshots\\Snap.xml"))->size, quint64(4));
        }
        QVERIFY(side->replaceFile(QStringLiteral("C:\\VMs\\New.xml"), "<n/>"));
        QVERIFY(side->fileExists(QStringLiteral("C:\\VMs\\New.xml")));
        QString why;
        QVERIFY(!side->replaceFile(QStringLiteral("C:\\Nowhere\\New.xml"), "<n/>", &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!side->replaceFile(QStringLiteral("C:\\VMs\\Snapshots\\Old.xml"), "<x/>", &why));
        QCOMPARE(side->readFile(QStringLiteral("C:\\VMs\\Snapshots\\Old.xml")), QByteArray("<configuration/>"));

        // The host itself sees the file written locally.
        auto host = f->host(QStringLiteral("."));
        host->Status = ssConnected;
        QVERIFY(f->core->FileExistsInt(host, QStringLiteral("C:\\VMs\\New.xml")));
    }

    // With no local side installed, or a lab without a local host, there is nothing, and
    // nothing can be written.
    void withoutALocalHostThereIsNothing()
    {
        corvana::LocalSide::setInstance(nullptr);
        QString why;
        QVERIFY(!corvana::LocalSide::instance()->setExpandedString(kKey, QStringLiteral("A"), QStringLiteral("x"), &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!corvana::LocalSide::instance()->fileExists(QStringLiteral("C:\\VMs\\Snapshots\\Snap.xml")));

        auto lab = hostsim::Lab::create();
        lab->addHost(hostConfig(QStringLiteral("HV1"), QStringLiteral("6.1.7601")));
        hostsim::SimulatedLocalSide side(lab);
        QCOMPARE(side.valueNames(kKey), std::nullopt);
        QVERIFY(!side.setExpandedString(kKey, QStringLiteral("A"), QStringLiteral("x")));
        QVERIFY(!side.replaceFile(QStringLiteral("C:\\x.xml"), "<x/>"));
    }

    // The default lab: HV2012R2 holds two assignments (one on its USB disk, one whose
    // volume is gone), each with the six pairs; the local computer holds none.
    void defaultLabAssignments()
    {
        f->lab = hostsim::loadDefaultLab();
        wmi::setBackend(f->lab);
        hostsim::installLocalSide(f->lab);
        auto host = f->host(QStringLiteral("HV2012R2"));
        {
            TModelGuard guard(f->core->ModelLock);
            host->UserName = QStringLiteral("CORVANA\\Administrator");
            host->Password = QStringLiteral("Lab-2012R2!");
        }
        QStringList names;
        host->GetRegValueNames(kKey, names);
        QCOMPARE(names.size(), 2);
        QStringList serials, files;
        for (const QString &name : names) {
            const QStringList pairs = splitCommaText(host->GetRegStr(kKey, name));
            QCOMPARE(pairs.size(), 6);
            for (const char *pair : {"VolumeSerial", "VolumeText", "DeviceID", "VMElementName", "VMName", "VirtualDiskFile"})
                QVERIFY2(!namevalue::value(pairs, QLatin1String(pair)).isEmpty(), pair);
            serials << namevalue::value(pairs, QStringLiteral("VolumeSerial"));
            files << namevalue::value(pairs, QStringLiteral("VirtualDiskFile"));
        }
        QCOMPARE(serials, (QStringList{QStringLiteral("B07C21E4"), QStringLiteral("3E1F0A9C")}));
        QCOMPARE(files, (QStringList{QStringLiteral("Hyper-V\\Transfer.vhdx"), QStringLiteral("Mail archive\\Mail 2024.vhdx")}));
        QCOMPARE(corvana::LocalSide::instance()->valueNames(kKey), std::nullopt);
    }

    // The default lab's local computer keeps a configuration file for every snapshot of its
    // machines, naming the snapshot's disks as the attach blanks them, and its registration.
    void defaultLabSnapshotFiles()
    {
        f->lab = hostsim::loadDefaultLab();
        wmi::setBackend(f->lab);
        hostsim::installLocalSide(f->lab);
        const auto side = corvana::LocalSide::instance();
        const auto host = f->lab->localHost();
        int files = 0;
        std::lock_guard lock(host->mutex());
        for (const auto &m : host->hyperV().machines) {
            for (const hostsim::MachineSnapshot &s : m->snapshots) {
                const QString path = m->externalDataRoot + QStringLiteral("\\Snapshots\\") + s.id + QStringLiteral(".xml");
                const auto content = side->readFile(path);
                QVERIFY2(content, qPrintable(path));
                QVERIFY(side->fileExists(QStringLiteral("C:\\ProgramData\\Microsoft\\Windows\\Hyper-V\\Snapshots\\") +
                                         s.id + QStringLiteral(".xml")));
                for (const hostsim::VirtualResource &r : s.configuration.resources) {
                    if (r.kind != hostsim::ResourceKind::HardDisk)
                        continue;
                    const QString disk = r.connection.value(0);
                    const auto edit = snapshotconfig::BlankDisk(*content, disk.mid(2));
                    QVERIFY2(edit.Ok && edit.Blanked == 1, qPrintable(disk + QLatin1Char(' ') + edit.Error));
                }
                ++files;
            }
        }
        QVERIFY(files > 0);
    }
};

CORVANA_TEST(TstLocalSide)
#include "tst_localside.moc"
