// The file store under the queries and methods callers send: files and folders by name
// (escaped, without regard to case), folder listings by drive and path, the methods with
// their codes and what they leave in the store, disk information and merges, the lab file.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/DefaultLab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/hostsim/MachineModel.h"
#include "platform/wmi/CimXml.h"
#include "platform/wmi/ValueText.h"

#include <QJsonDocument>
#include <QTest>

using namespace hostsim;
using namespace hosttest;
using wmi::CimType;
using wmi::WmiValue;
namespace wbem = wmi::wbem;

namespace {

// This must stay equal to the name of the machine "Web" in kLab, because setState finds the
// machine by it.
const QString kRunning = QStringLiteral("11111111-2222-3333-4444-555555555555");
const QString kStopped = QStringLiteral("66666666-7777-8888-9999-AAAAAAAAAAAA");
constexpr quint64 kGiB = 1024ull * 1024 * 1024;

// HV1 with a system drive, a data drive and an empty CD drive; a running machine holds the
// differencing disk and the ISO, a stopped one the fixed disk.
const char *kLab = R"({ "hosts": [ {
  "name": "HV1", "version": "6.3.9600",
  "credentials": [ { "user": "LAB\\admin", "password": "pw" } ],
  "os": { "utcOffsetMinutes": 60, "installDate": "2024-05-01T08:00:00Z" },
  "machines": [
    { "name": "11111111-2222-3333-4444-555555555555", "elementName": "Web", "enabledState": 2,
      "disks": ["C:\\VMs\\Disks\\Web_1.avhdx"], "media": ["c:\\iso\\server.ISO"] },
    { "name": "66666666-7777-8888-9999-AAAAAAAAAAAA", "elementName": "Old", "enabledState": 3,
      "disks": ["D:\\Fixed.vhd"] } ],
  "fileStore": {
    "drives": [ { "name": "C:", "size": 107374182400, "freeSpace": 53687091200, "volumeName": "System",
                  "serialNumber": "5A3C91E2" },
                { "name": "D:", "size": 21474836480, "freeSpace": 5368709120 },
                { "name": "E:", "driveType": 5 } ],
    "folders": [ "C:\\VMs\\Empty", { "path": "C:\\Undated", "installDate": null } ],
    "files": [
      { "path": "C:\\VMs\\Disks\\Base & Co.vhdx",
        "vhd": { "type": "dynamic", "maxSize": 136365211648, "fileSize": 10737418240 } },
      { "path": "C:\\VMs\\Disks\\Web_1.avhdx",
        "vhd": { "type": "differencing", "parent": "C:\\VMs\\Disks\\Base & Co.vhdx", "fileSize": 1073741824 } },
      { "path": "C:\\VMs\\Disks\\Spare_2.avhdx",
        "vhd": { "type": "differencing", "parent": "C:\\VMs\\Disks\\Base & Co.vhdx", "fileSize": 2147483648 } },
      { "path": "D:\\Fixed.vhd", "vhd": { "type": "fixed", "maxSize": 1073741824 } },
      { "path": "C:\\ISO\\Server.iso", "size": 4289536000, "created": "2025-03-04T10:00:00Z" },
      { "path": "C:\\VMs\\O'Brien's notes.txt", "size": 0 },
      { "path": "C:\\Backup\\a.txt", "size": 100 },
      { "path": "C:\\Backup\\Sub\\b.txt", "size": 200 },
      { "path": "C:\\VMs\\100% done.log", "size": 1234567, "readOnly": true } ] } } ] })";

// A fresh lab for one test or one data row: the host HV1 built from kLab, a connection to its
// CIMV2 namespace, and helpers that go either through the WMI calls or straight into the host's
// model. The helpers that read or change the model take the host's mutex themselves, so tests call
// them before they lock it. The scope comes first because the host and the connection depend on
// its lab.
struct FileLab {
    LabScope scope{true};
    std::shared_ptr<Host> host;
    wmi::Services cimv2;

    FileLab()
    {
        // fromJson throws nothing on a syntax error; it gives a null document whose object() is
        // empty. If HV1 is missing after a change to kLab, look for a slip in its JSON first.
        addHostsFromJson(*scope.lab, QJsonDocument::fromJson(kLab).object());
        host = scope.lab->host(QStringLiteral("HV1"));
        // Connecting looks the host up by name, so this has to follow the adding of the hosts.
        cimv2 = connectTo(QStringLiteral("root\\CIMV2"));
    }
    wmi::Services connectTo(const QString &ns)
    {
        // The user and password are the credentials kLab gives HV1 and have to change together
        // with them.
        wmi::Locator locator;
        return locator.ConnectServer(QStringLiteral("HV1"), ns, QStringLiteral("LAB\\admin"), QStringLiteral("pw"));
    }
    QVector<wmi::Object> query(const QString &wql)
    {
        return queryRows(cimv2, wql);
    }
    // Keeps the order in which the rows come, and the tests compare that order too.
    QStringList names(const QString &wql)
    {
        QStringList r;
        for (const wmi::Object &o : query(wql))
            r << o.Get(QStringLiteral("Name")).toString();
        return r;
    }
    // True for files and folders alike. The lookup takes a path in any case, so a path that was
    // renamed in case only still counts as there.
    bool exists(const QString &path)
    {
        std::lock_guard lock(host->mutex());
        return host->files().find(path) != nullptr;
    }
    quint64 freeSpace(const QString &drive)
    {
        std::lock_guard lock(host->mutex());
        // The drive must exist and have its free space set, as both are dereferenced. C: and D:
        // qualify; kLab gives E: no free space.
        return *host->files().drive(drive)->freeSpace;
    }
    // Writes the state into the model directly, without a state change method and its job, so the
    // next call sees it at once.
    void setState(const QString &machine, quint16 state)
    {
        std::lock_guard lock(host->mutex());
        host->hyperV().machine(machine)->enabledState = state;
    }
    // The file method's ReturnValue, called as the console calls it: on the object got by path.
    quint32 call(const QString &objectPath, const QString &method, const QVector<QPair<QString, WmiValue>> &args)
    {
        // Getting the target comes first and throws when the path names nothing, so a wrong path
        // in a data row shows as an exception and not as a return code.
        const wmi::Object target = cimv2.Get(objectPath);
        wmi::Object in;
        // A method without in-parameters gives a null object here. Then nothing is spawned, the
        // arguments are not used, and the method is called with a null in-object.
        const wmi::Object params = target.Methods_(method).InParameters();
        if (!params.isNull()) {
            in = params.SpawnInstance_(0);
            for (const auto &a : args)
                in.Set(a.first, a.second);
        }
        return quint32(target.ExecMethod_(method, in).Get(QStringLiteral("ReturnValue")).toUInt64());
    }
};

// A path as an object path's key value: backslashes and quotes escaped.
QString keyText(const QString &path)
{
    // The backslashes go first. In the other order the backslash put before a quote would be
    // doubled in its turn. The path C:\a"b first becomes C:\\a"b and then C:\\a\"b, and is then
    // put in quotes.
    QString r = path;
    r.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + r + QLatin1Char('"');
}

// For C:\ISO\Server.iso this gives CIM_DataFile.Name="C:\\ISO\\Server.iso".
QString dataFile(const QString &path) { return QStringLiteral("CIM_DataFile.Name=") + keyText(path); }
// The same key under the folder class; the class in the path decides whether a file or a folder is
// found, as objectByPath shows.
QString directory(const QString &path) { return QStringLiteral("CIM_Directory.Name=") + keyText(path); }

// The literal is put in double quotes, so an apostrophe such as the one in O'Brien does not end
// it; escapeWqlString takes care of what has to be escaped inside.
QString quoted(const QString &v) { return QLatin1Char('"') + wmi::escapeWqlString(v) + QLatin1Char('"'); }

} // namespace

// The tests send the queries and method calls through the WMI layer and then look at the answer,
// at the store behind it, or at both. Rows give names and paths in lower case, while the store
// keeps the case a file was made with, so expected row names are written in lower case and stored
// paths as given. A data row works on its own lab, so what one method deletes or renames is there
// again for the next.
class FileStoreTest : public QObject {
    Q_OBJECT

private slots:
    // The existence query of a file, its name escaped as a WQL string.
    void fileByName_data()
    {
        QTest::addColumn<QString>("name");
        // The names expected from the rows; an empty list means that the query succeeds with no
        // rows, not that it fails.
        QTest::addColumn<QStringList>("found");
        const QString notes = QStringLiteral("c:\\vms\\o'brien's notes.txt");
        QTest::newRow("as made") << "C:\\VMs\\O'Brien's notes.txt" << QStringList{notes};
        QTest::newRow("other case") << "c:\\VMS\\O'BRIEN'S NOTES.TXT" << QStringList{notes};
        // The comparison is with an equals sign, so the percent sign in the name stands for
        // itself.
        QTest::newRow("percent is no wildcard") << "C:\\VMs\\100% done.log" << QStringList{"c:\\vms\\100% done.log"};
        QTest::newRow("a folder is no file") << "C:\\VMs\\Disks" << QStringList{};
        QTest::newRow("a drive's root is no file") << "C:\\" << QStringList{};
        QTest::newRow("missing") << "C:\\VMs\\nothing.txt" << QStringList{};
        // The quote is escaped in the literal, so the query stays well formed and finds nothing
        // instead of failing on its syntax.
        QTest::newRow("a quote no name holds") << "C:\\VMs\\O\"Brien.txt" << QStringList{};
        // The same file without its drive: a name is matched as a whole and not by its end.
        QTest::newRow("not a full path") << "VMs\\O'Brien's notes.txt" << QStringList{};
    }
    void fileByName()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, found);
        FileLab lab;
        // The query is taken with two blanks before the equals sign, so the spacing must not
        // matter.
        QCOMPARE(lab.names(QStringLiteral("SELECT * FROM CIM_DataFile WHERE Name  = ") + quoted(name)), found);
    }

    // A folder's listing as the browser asks for it, for folders and for files, and the
    // class family: folders are Win32_Directory rows of CIM_Directory, never CIM_DataFile.
    void listingByDriveAndPath_data()
    {
        QTest::addColumn<QString>("cls");
        QTest::addColumn<QString>("drive");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("names");
        // The class the rows themselves carry, which can differ from the class asked for. It is
        // compared row by row, so it stays empty where no rows come.
        QTest::addColumn<QString>("rowClass");
        // Only direct children count: the disks inside C:\VMs\Disks and the files beside the
        // folders are left out.
        QTest::newRow("folders of a folder") << "CIM_Directory" << "C:" << "\\VMs\\"
                                             << QStringList{"c:\\vms\\disks", "c:\\vms\\empty"} << "Win32_Directory";
        // Drive and path are in lower case here and must find the same folder as in the row above.
        QTest::newRow("files of a folder") << "CIM_DataFile" << "c:" << "\\vms\\"
                                           << QStringList{"c:\\vms\\100% done.log", "c:\\vms\\o'brien's notes.txt"}
                                           << "CIM_DataFile";
        // CIM_LogicalFile is the class above both files and folders, yet a row keeps its own
        // class, so the ISO comes as a CIM_DataFile.
        QTest::newRow("both under the file class") << "CIM_LogicalFile" << "C:" << "\\ISO\\"
                                                   << QStringList{"c:\\iso\\server.iso"} << "CIM_DataFile";
        // kLab lists the files but not the folders they lie in: backup, iso and vms come from the
        // paths. Program files, programdata, users and windows are not in kLab at all; the system
        // drive brings them.
        QTest::newRow("the root lists its folders, not itself")
            << "Win32_Directory" << "C:" << "\\"
            << QStringList{"c:\\backup", "c:\\iso", "c:\\program files", "c:\\programdata", "c:\\undated", "c:\\users", "c:\\vms",
                           "c:\\windows"}
            << "Win32_Directory";
        QTest::newRow("other drive") << "CIM_DataFile" << "D:" << "\\" << QStringList{"d:\\fixed.vhd"} << "CIM_DataFile";
        // A drive without a medium gives an empty listing and no error.
        QTest::newRow("an empty CD drive") << "CIM_Directory" << "E:" << "\\" << QStringList{} << "";
        QTest::newRow("missing folder") << "CIM_DataFile" << "C:" << "\\Nothing\\" << QStringList{} << "";
    }
    void listingByDriveAndPath()
    {
        QFETCH(QString, cls);
        QFETCH(QString, drive);
        QFETCH(QString, path);
        QFETCH(QStringList, names);
        QFETCH(QString, rowClass);
        FileLab lab;
        // The three values go in with a single arg() call. Chained calls would look for place
        // markers in the text already inserted, and a path may hold a percent sign.
        const QVector<wmi::Object> rows = lab.query(QStringLiteral("SELECT Name FROM %1 Where Drive=%2 AND Path=%3")
                                                        .arg(cls, quoted(drive), quoted(path)));
        QStringList got;
        for (const wmi::Object &o : rows) {
            got << o.Get(QStringLiteral("Name")).toString();
            QCOMPARE(o.data().className, rowClass);
        }
        // The rows are compared in order, so the listing has to come sorted by name.
        QCOMPARE(got, names);
    }

    // What the browser reads of a folder and a file: types and nullable dates.
    void propertiesOfTheListing()
    {
        FileLab lab;
        // In the raw string the path is two backslashes, which is one escaped backslash in WQL:
        // the root. The query spells Installdate and the test reads InstallDate, so property names
        // go without regard to case.
        const auto folders = lab.query(QStringLiteral(R"(SELECT Name,Installdate,FileType FROM CIM_Directory Where Drive="C:" AND Path="\\")"));
        wmi::Object undated, iso;
        for (const wmi::Object &o : folders) {
            if (o.Get("Name").toString() == QLatin1String("c:\\undated"))
                undated = o;
            if (o.Get("Name").toString() == QLatin1String("c:\\iso"))
                iso = o;
        }
        // Both folders must have been found, or the checks below would read null objects.
        QVERIFY(!undated.isNull() && !iso.isNull());
        QVERIFY(undated.Get("InstallDate").isNull());
        // The null date still carries its type, so a caller can tell a missing date from a missing
        // property.
        QCOMPARE(undated.Properties_().Item("InstallDate").CIMType(), CimType::DateTime);
        // The folder is made from the path of a file and has no date of its own in kLab; it takes
        // the host's install date, 08:00 UTC on 1 May 2024.
        QCOMPARE(wmi::parseCimDateTime(iso.Get("InstallDate").toString()).toUtc(),
                 QDateTime(QDate(2024, 5, 1), QTime(8, 0), Qt::UTC));
        QCOMPARE(iso.Get("FileType").toString(), QStringLiteral("File Folder"));

        const auto files = lab.query(QStringLiteral(R"(SELECT Name,FileSize,CreationDate,FileType FROM CIM_DataFile Where Drive="C:" AND Path="\\ISO\\")"));
        QCOMPARE(files.size(), 1);
        const wmi::Object f = files.front();
        QCOMPARE(f.Properties_().Item("FileSize").CIMType(), CimType::UInt64);
        // 4289536000 is more than a signed 32-bit number holds (2147483647), so a narrower type on
        // the way would show here.
        QCOMPARE(f.Get("FileSize").toUInt64(), quint64(4289536000));
        QCOMPARE(f.Get("FileType").toString(), QStringLiteral("Disc Image File"));
        const wmi::CimDateTime created = wmi::parseCimDateTime(f.Get("CreationDate").toString());
        // The file was created at 10:00 UTC. With the offset of 60 minutes the text says 11:00,
        // and the next check turns it back.
        QCOMPARE(created.utcOffsetMinutes, 60); // the host's zone
        QCOMPARE(created.toUtc(), QDateTime(QDate(2025, 3, 4), QTime(10, 0), Qt::UTC));

        // Getting the object by path gives all its properties, among them the parts of the name:
        // the folder with a backslash at both ends, the name without its extension, and the
        // extension without its dot.
        const wmi::Object whole = lab.cimv2.Get(dataFile(QStringLiteral("C:\\VMs\\Disks\\Base & Co.vhdx")));
        QCOMPARE(whole.Get("Drive").toString(), QStringLiteral("c:"));
        QCOMPARE(whole.Get("Path").toString(), QStringLiteral("\\vms\\disks\\"));
        QCOMPARE(whole.Get("FileName").toString(), QStringLiteral("base & co"));
        QCOMPARE(whole.Get("Extension").toString(), QStringLiteral("vhdx"));
        // The path is in the lower case of the row, not in the case it was asked with, and its
        // backslashes are doubled as keyText does it.
        QCOMPARE(whole.Path_().relPath(), QStringLiteral(R"(CIM_DataFile.Name="c:\\vms\\disks\\base & co.vhdx")"));
    }

    // Objects by path, as the file methods get them: the class decides.
    void objectByPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("rowClass"); // empty: not found
        QTest::newRow("file") << dataFile("C:\\VMs\\O'Brien's notes.txt") << "CIM_DataFile";
        QTest::newRow("file, other case") << dataFile("c:\\vms\\o'brien's NOTES.txt") << "CIM_DataFile";
        QTest::newRow("folder") << directory("C:\\VMs\\Disks") << "Win32_Directory";
        // A backslash at the end does not make it another folder.
        QTest::newRow("folder with its backslash") << directory("C:\\VMs\\Disks\\") << "Win32_Directory";
        // The root can be got by its path although the listing of the root leaves it out.
        QTest::newRow("root") << directory("C:\\") << "Win32_Directory";
        // The folder exists, but under the file class it is not found; the row below is the
        // reverse case.
        QTest::newRow("folder as a file") << dataFile("C:\\VMs\\Disks") << "";
        QTest::newRow("file as a folder") << directory("C:\\ISO\\Server.iso") << "";
        QTest::newRow("a quote in the key") << dataFile("C:\\VMs\\O\"Brien.txt") << "";
    }
    void objectByPath()
    {
        QFETCH(QString, path);
        QFETCH(QString, rowClass);
        FileLab lab;
        if (rowClass.isEmpty()) {
            // The code must be NotFound for the quote in the key as well, not a complaint about
            // the path's syntax.
            QCOMPARE(codeOf([&] { lab.cimv2.Get(path); }), quint32(wbem::NotFound));
            return;
        }
        QCOMPARE(lab.cimv2.Get(path).data().className, rowClass);
    }

    void logicalDisks()
    {
        FileLab lab;
        const auto disks = lab.query(QStringLiteral("SELECT * FROM Win32_LogicalDisk"));
        // All three drives of kLab come, the empty CD drive included.
        QCOMPARE(disks.size(), 3);
        const wmi::Object c = lab.cimv2.Get(QStringLiteral(R"(Win32_LogicalDisk.DeviceID="C:")"));
        QCOMPARE(c.Get("Size").toUInt64(), quint64(107374182400));
        QCOMPARE(c.Get("FreeSpace").toUInt64(), quint64(53687091200));
        QCOMPARE(c.Properties_().Item("FreeSpace").CIMType(), CimType::UInt64);
        // kLab gives C: no drive type, so 3, a local hard disk, is the default. E: sets its 5
        // itself.
        QCOMPARE(c.Get("DriveType").toUInt64(), quint64(3));
        QCOMPARE(c.Get("VolumeSerialNumber").toString(), QStringLiteral("5A3C91E2"));
        const wmi::Object e = lab.cimv2.Get(QStringLiteral(R"(Win32_LogicalDisk.DeviceID="E:")"));
        QCOMPARE(e.Get("DriveType").toUInt64(), quint64(5));
        // Without a medium the size is null and not 0, so a caller can tell an empty drive from a
        // full one.
        QVERIFY(e.Get("Size").isNull());
    }

    // A CD drive of the store is a CD-ROM drive too: by its letter, with a device ID, and with
    // the disc's volume while one is in it; a hard disk drive is none.
    void cdromDrives()
    {
        FileLab lab;
        {
            // The block ends the lock before the queries start, since they read the same host. The
            // drive gets a size and a volume name and so stands for one with a disc in it, while
            // E: from kLab has neither.
            std::lock_guard lock(lab.host->mutex());
            StoredDrive f;
            f.name = QStringLiteral("F:");
            f.driveType = 5;
            f.size = 4289536000;
            f.freeSpace = 0;
            f.volumeName = QStringLiteral("SERVER_DVD");
            f.fileSystem = QStringLiteral("UDF");
            f.serialNumber = QStringLiteral("8A3B2C1D");
            lab.host->files().addDrive(f);
        }
        const auto drives = lab.query(QStringLiteral("SELECT Drive, DeviceID FROM Win32_CDROMDrive"));
        // C: and D: are hard disks and must not appear, which leaves E: and F:.
        QCOMPARE(drives.size(), 2);
        QCOMPARE(drives[0].Get("Drive").toString(), QStringLiteral("E:"));
        QCOMPARE(drives[1].Get("Drive").toString(), QStringLiteral("F:"));
        QVERIFY(!drives[0].Get("DeviceID").toString().isEmpty());
        QVERIFY(drives[0].Get("DeviceID").toString() != drives[1].Get("DeviceID").toString());
        // The query selected two properties only, so the whole object is got through the row's
        // path before the others are read.
        const wmi::Object empty = lab.cimv2.Get(drives[0].Path_().path());
        QCOMPARE(empty.Get("MediaLoaded").toBool(), false);
        QVERIFY(empty.Get("VolumeName").isNull());
        const wmi::Object disc = lab.cimv2.Get(drives[1].Path_().path());
        QCOMPARE(disc.Get("MediaLoaded").toBool(), true);
        QCOMPARE(disc.Get("VolumeName").toString(), QStringLiteral("SERVER_DVD"));
    }

    // Each method with its code, and the store after it: what is there and what is not.
    void methods_data()
    {
        // The codes seen in the rows: 0 done, 2 refused, 8 no room, 9 a bad name or a missing
        // folder, 10 the target exists, 13 another drive, 15 in use, 21 a folder into itself. The
        // two path lists are checked after the call, so a refused method also has to leave the
        // store as it was.
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("fileName"); // empty: no argument
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QStringList>("there");
        QTest::addColumn<QStringList>("gone");

        const QString notes = QStringLiteral("C:\\VMs\\O'Brien's notes.txt");
        const QString inUse = QStringLiteral("C:\\VMs\\Disks\\Web_1.avhdx");
        const QString spare = QStringLiteral("C:\\VMs\\Disks\\Spare_2.avhdx");
        QTest::newRow("delete a file") << dataFile(notes) << "Delete" << "" << false << 0u << QStringList{} << QStringList{notes};
        QTest::newRow("delete a disk a running machine holds")
            << dataFile(inUse) << "Delete" << "" << false << 15u << QStringList{inUse} << QStringList{};
        // Holding a disk is not enough to block it: the machine has to be active, and this one is
        // in state 3.
        QTest::newRow("delete a disk a stopped machine holds")
            << dataFile("D:\\Fixed.vhd") << "Delete" << "" << false << 0u << QStringList{} << QStringList{"D:\\Fixed.vhd"};
        // The machine names the medium as c:\iso\server.ISO, so in use is found without regard to
        // case.
        QTest::newRow("delete a medium a running machine holds")
            << dataFile("C:\\ISO\\Server.iso") << "Delete" << "" << false << 15u << QStringList{"C:\\ISO\\Server.iso"} << QStringList{};
        QTest::newRow("delete a read-only file")
            << dataFile("C:\\VMs\\100% done.log") << "Delete" << "" << false << 2u << QStringList{"C:\\VMs\\100% done.log"} << QStringList{};
        // One held disk stops the whole delete. The spare disk, which no machine holds, must still
        // be there too, so nothing is removed before the check.
        QTest::newRow("delete a folder holding a disk in use")
            << directory("C:\\VMs\\Disks") << "Delete" << "" << false << 15u << QStringList{spare, inUse} << QStringList{};
        QTest::newRow("delete a folder holding a medium in use")
            << directory("C:\\ISO") << "Delete" << "" << false << 15u << QStringList{"C:\\ISO\\Server.iso"} << QStringList{};
        // The folder need not be empty: its files and its subfolders go with it.
        QTest::newRow("delete a folder with what it holds")
            << directory("C:\\Backup") << "Delete" << "" << false << 0u << QStringList{}
            << QStringList{"C:\\Backup", "C:\\Backup\\a.txt", "C:\\Backup\\Sub\\b.txt"};
        // The folder above stays, even though its child is gone.
        QTest::newRow("delete an empty folder")
            << directory("C:\\VMs\\Empty") << "Delete" << "" << false << 0u << QStringList{"C:\\VMs"} << QStringList{"C:\\VMs\\Empty"};
        QTest::newRow("delete a system folder")
            << directory("C:\\Windows") << "Delete" << "" << false << 2u << QStringList{"C:\\Windows\\System32"} << QStringList{};
        QTest::newRow("delete a drive's root") << directory("D:\\") << "Delete" << "" << false << 2u << QStringList{"D:\\Fixed.vhd"} << QStringList{};

        QTest::newRow("rename a file") << dataFile(notes) << "Rename" << "C:\\VMs\\notes.txt" << false << 0u
                                       << QStringList{"C:\\VMs\\notes.txt"} << QStringList{notes};
        // Rename takes a full path and so also moves a file, as long as it stays on its drive.
        QTest::newRow("rename into another folder") << dataFile(notes) << "Rename" << "C:\\ISO\\notes.txt" << false << 0u
                                                    << QStringList{"C:\\ISO\\notes.txt"} << QStringList{notes};
        // The target is not overwritten, and the source keeps its name.
        QTest::newRow("rename onto a file") << dataFile(notes) << "Rename" << "C:\\VMs\\100% done.log" << false << 10u
                                            << QStringList{notes} << QStringList{};
        QTest::newRow("rename to another drive") << dataFile(notes) << "Rename" << "D:\\notes.txt" << false << 13u
                                                 << QStringList{notes} << QStringList{"D:\\notes.txt"};
        QTest::newRow("rename a disk in use") << dataFile(inUse) << "Rename" << "C:\\VMs\\Disks\\W.avhdx" << false << 15u
                                              << QStringList{inUse} << QStringList{"C:\\VMs\\Disks\\W.avhdx"};
        // A disk in use deep in a folder blocks the folder as well, since its path would change.
        QTest::newRow("rename a folder holding a disk in use")
            << directory("C:\\VMs\\Disks") << "Rename" << "C:\\VMs\\Old disks" << false << 15u << QStringList{inUse}
            << QStringList{"C:\\VMs\\Old disks"};
        QTest::newRow("rename a folder") << directory("C:\\VMs\\Empty") << "Rename" << "C:\\VMs\\Full" << false << 0u
                                         << QStringList{"C:\\VMs\\Full"} << QStringList{"C:\\VMs\\Empty"};
        QTest::newRow("rename to a name Windows refuses") << dataFile(notes) << "Rename" << "C:\\VMs\\a|b.txt" << false << 9u
                                                          << QStringList{notes} << QStringList{};
        // The missing folder is not made on the way; folders have to exist before something is put
        // in them.
        QTest::newRow("rename into a missing folder") << dataFile(notes) << "Rename" << "C:\\Nothing\\n.txt" << false << 9u
                                                      << QStringList{notes} << QStringList{"C:\\Nothing"};
        QTest::newRow("rename a folder into itself") << directory("C:\\Backup") << "Rename" << "C:\\Backup\\Sub\\X" << false
                                                     << 21u << QStringList{"C:\\Backup\\Sub"} << QStringList{"C:\\Backup\\Sub\\X"};
        // The target is the file itself in another case. For a rename this is no clash and gives
        // 0; the copy onto itself further down gives 10.
        QTest::newRow("rename changing case only") << dataFile(notes) << "Rename" << "C:\\VMs\\o'brien's NOTES.txt" << false
                                                   << 0u << QStringList{notes} << QStringList{};

        QTest::newRow("copy a file") << dataFile(notes) << "Copy" << "D:\\notes.txt" << false << 0u
                                     << QStringList{notes, "D:\\notes.txt"} << QStringList{};
        // A copy leaves its source as it is, so a running machine does not stand in its way.
        QTest::newRow("copy a disk in use") << dataFile(inUse) << "Copy" << "D:\\Web.avhdx" << false << 0u
                                            << QStringList{inUse, "D:\\Web.avhdx"} << QStringList{};
        QTest::newRow("copy a file onto itself") << dataFile(notes) << "Copy" << "c:\\vms\\o'brien's NOTES.txt" << false << 10u
                                                 << QStringList{notes} << QStringList{};
        QTest::newRow("copy onto a file") << dataFile(notes) << "Copy" << "C:\\ISO\\Server.iso" << false << 10u
                                          << QStringList{notes} << QStringList{};
        QTest::newRow("copy into a missing folder") << dataFile(notes) << "Copy" << "D:\\None\\n.txt" << false << 9u
                                                    << QStringList{notes} << QStringList{"D:\\None"};
        // The disk's file takes 10737418240 bytes and D: has 5368709120 free, so the copy is
        // refused and no partial file stays behind.
        QTest::newRow("copy beyond the free space") << dataFile("C:\\VMs\\Disks\\Base & Co.vhdx") << "Copy" << "D:\\Base.vhdx"
                                                    << false << 8u << QStringList{} << QStringList{"D:\\Base.vhdx"};
        QTest::newRow("copy to a drive without a medium") << dataFile(notes) << "Copy" << "E:\\n.txt" << false << 2u
                                                          << QStringList{notes} << QStringList{"E:\\n.txt"};
        QTest::newRow("copy a folder whole") << directory("C:\\Backup") << "CopyEx" << "D:\\Saved" << true << 0u
                                             << QStringList{"C:\\Backup\\a.txt", "D:\\Saved\\a.txt", "D:\\Saved\\Sub\\b.txt"}
                                             << QStringList{};
        // Without the recursive flag the files directly in the folder are copied, and the
        // subfolder is not even made empty.
        QTest::newRow("copy a folder's files only") << directory("C:\\Backup") << "CopyEx" << "D:\\Saved" << false << 0u
                                                    << QStringList{"D:\\Saved\\a.txt"} << QStringList{"D:\\Saved\\Sub"};
        // The target lies inside the source, so a copy would have to include itself; it is refused
        // before anything is made.
        QTest::newRow("copy a folder into its own subtree") << directory("C:\\Backup") << "CopyEx" << "C:\\Backup\\Sub\\B"
                                                            << true << 21u << QStringList{} << QStringList{"C:\\Backup\\Sub\\B"};
        // Copy has no recursive argument and takes the folder whole. The false in this row is not
        // sent.
        QTest::newRow("copy a folder with Copy") << directory("C:\\Backup") << "Copy" << "D:\\Saved" << false << 0u
                                                 << QStringList{"D:\\Saved\\Sub\\b.txt"} << QStringList{};
    }
    void methods()
    {
        QFETCH(QString, target);
        QFETCH(QString, method);
        QFETCH(QString, fileName);
        QFETCH(bool, recursive);
        QFETCH(quint32, code);
        QFETCH(QStringList, there);
        QFETCH(QStringList, gone);
        FileLab lab;
        QVector<QPair<QString, WmiValue>> args;
        // Delete takes no file name, so an empty one is left out instead of being sent as an empty
        // string.
        if (!fileName.isEmpty())
            args.push_back({QStringLiteral("FileName"), WmiValue(fileName)});
        // Only CopyEx gets these two. The start name is sent as a null that still has the type
        // string.
        if (method == QLatin1String("CopyEx")) {
            args.push_back({QStringLiteral("StartFileName"), WmiValue::null(CimType::String)});
            args.push_back({QStringLiteral("Recursive"), WmiValue(recursive)});
        }
        // The code is checked before the store: with a wrong code the test returns here and does
        // not go on to the paths.
        QCOMPARE(lab.call(target, method, args), code);
        for (const QString &p : there)
            QVERIFY2(lab.exists(p), qPrintable(p));
        for (const QString &p : gone)
            QVERIFY2(!lab.exists(p), qPrintable(p));
    }

    // A drive's free space follows what is copied and deleted; a rename keeps the case it is given.
    void spaceAndNames()
    {
        FileLab lab;
        // D: starts with 5368709120 bytes free. The ISO takes 4289536000 of them, which leaves
        // 1079173120, and deleting the copy brings the first figure back.
        const quint64 before = lab.freeSpace("D:");
        QCOMPARE(lab.call(dataFile("C:\\ISO\\Server.iso"), "Copy", {{"FileName", WmiValue("D:\\Server.iso")}}), 0u);
        QCOMPARE(lab.freeSpace("D:"), before - 4289536000u);
        QCOMPARE(lab.call(dataFile("D:\\Server.iso"), "Delete", {}), 0u);
        QCOMPARE(lab.freeSpace("D:"), before);

        QCOMPARE(lab.call(dataFile("C:\\VMs\\O'Brien's notes.txt"), "Rename", {{"FileName", WmiValue("c:\\vms\\NOTES.txt")}}), 0u);
        // The lock is taken after the last method call, since that call works on the same host.
        std::lock_guard lock(lab.host->mutex());
        // The file is found by a name in another case, and its stored path shows the spelling the
        // rename gave. A query would not do here, because its rows come in lower case.
        QCOMPARE(lab.host->files().find("C:\\VMs\\notes.txt")->path, QStringLiteral("C:\\VMs\\NOTES.txt"));
    }

    // A disk's record as GetVirtualHardDiskInfo hands it back: the embedded instance keeps
    // a parent path with "&" as it is; in use follows the machine that holds the disk.
    void diskInformation()
    {
        FileLab lab;
        wmi::Services v1 = lab.connectTo(QStringLiteral("root\\virtualization"));
        wmi::ObjectSet set = v1.ExecQuery(QStringLiteral("SELECT * FROM Msvm_ImageManagementService"));
        wmi::Object service;
        QVERIFY(set.Next(service));
        // Returns the record read from the Info text and puts the method's code into rv. When the
        // method gives no Info, the record is empty and has no class name.
        auto info = [&](const QString &path, quint32 &rv) {
            wmi::Object in = service.Methods_("GetVirtualHardDiskInfo").InParameters().SpawnInstance_(0);
            in.Set("Path", WmiValue(path));
            const wmi::Object out = service.ExecMethod_("GetVirtualHardDiskInfo", in);
            rv = quint32(out.Get("ReturnValue").toUInt64());
            const WmiValue text = out.Get("Info");
            return text.isNull() ? wmi::ObjectData{} : wmi::cimxml::parseInstance(text.toString());
        };
        // Starts at 1 so that the 0 checked next must come from the call.
        quint32 rv = 1;
        // The path is asked for in another case than the store has it.
        wmi::ObjectData disk = info(QStringLiteral("c:\\vms\\disks\\WEB_1.avhdx"), rv);
        QCOMPARE(rv, 0u);
        QCOMPARE(disk.className, QStringLiteral("Msvm_VirtualHardDiskInfo"));
        QCOMPARE(disk.value("ParentPath").toString(), QStringLiteral("C:\\VMs\\Disks\\Base & Co.vhdx"));
        // 4 is a differencing disk; the fixed disk further down gives 2.
        QCOMPARE(disk.value("Type").toUInt64(), quint64(4));
        QCOMPARE(disk.value("FileSize").toUInt64(), quint64(1073741824));
        QCOMPARE(disk.value("MaxInternalSize").toUInt64(), quint64(136365211648)); // the parent's
        QCOMPARE(disk.value("InUse").toBool(), true);
        QCOMPARE(disk.value("InSavedState").toBool(), false);

        // The same disk and the same machine, only the state changes: the disk moves from in use
        // to in a saved state, and the two flags are not set together.
        lab.setState(kRunning, 32769); // saved
        disk = info(QStringLiteral("C:\\VMs\\Disks\\Web_1.avhdx"), rv);
        QCOMPARE(disk.value("InUse").toBool(), false);
        QCOMPARE(disk.value("InSavedState").toBool(), true);

        disk = info(QStringLiteral("D:\\Fixed.vhd"), rv);
        QCOMPARE(disk.value("Type").toUInt64(), quint64(2));
        // A fixed VHD is as long as its data plus a footer of 512 bytes: 1073741824 + 512 =
        // 1073742336. kLab gives the maximum size only, so the file size is derived from it.
        QCOMPARE(disk.value("FileSize").toUInt64(), quint64(1073741824 + 512));
        // A disk without a parent gives an empty string here.
        QCOMPARE(disk.value("ParentPath").toString(), QString());

        disk = info(QStringLiteral("C:\\VMs\\nothing.vhdx"), rv);
        QCOMPARE(rv, 32779u); // file not found, and no Info
        QVERIFY(disk.className.isEmpty());
        disk = info(QStringLiteral("C:\\ISO\\Server.iso"), rv);
        // The ISO exists but is no disk, so the code differs from the one for a missing file.
        QCOMPARE(rv, 32768u);
    }

    // A merge runs as a job: both disks are in use meanwhile; after it the child is gone
    // and its data is in the parent.
    void merge()
    {
        FileLab lab;
        wmi::Services v2 = lab.connectTo(QStringLiteral("root\\virtualization\\v2"));
        wmi::ObjectSet set = v2.ExecQuery(QStringLiteral("SELECT * FROM Msvm_ImageManagementService"));
        wmi::Object service;
        QVERIFY(set.Next(service));
        // Starts a merge of the child into the parent and returns the method's code, not the
        // outcome of the job.
        auto merge = [&](const QString &child, const QString &parent) {
            wmi::Object in = service.Methods_("MergeVirtualHardDisk").InParameters().SpawnInstance_(0);
            in.Set("SourcePath", WmiValue(child));
            in.Set("DestinationPath", WmiValue(parent));
            return quint32(service.ExecMethod_("MergeVirtualHardDisk", in).Get("ReturnValue").toUInt64());
        };
        const QString base = QStringLiteral("C:\\VMs\\Disks\\Base & Co.vhdx");
        QCOMPARE(merge(QStringLiteral("C:\\VMs\\Disks\\Web_1.avhdx"), base), 32775u); // its machine runs
        // The direction counts: the base disk is the parent of the spare one, so it cannot be
        // merged into it. The refused calls must leave both disks as they are, because the next
        // merge uses them.
        QCOMPARE(merge(base, QStringLiteral("C:\\VMs\\Disks\\Spare_2.avhdx")), 32773u); // not a child of it
        QCOMPARE(merge(QStringLiteral("C:\\VMs\\Disks\\None.avhdx"), base), 32779u);

        const QString spare = QStringLiteral("C:\\VMs\\Disks\\Spare_2.avhdx");
        // 4096 means that a job was started; the merge is not done when the call returns.
        QCOMPARE(merge(spare, base), 4096u);
        QCOMPARE(lab.call(dataFile(spare), "Delete", {}), 15u); // the job holds it
        // Moving the clock alone finishes nothing here: advance() then lets the host catch up with
        // the new time and complete the job.
        lab.scope.clock->advanceMs(60000);
        lab.host->advance();
        // Checked before the lock below, because exists() locks the mutex itself.
        QVERIFY(!lab.exists(spare));
        std::lock_guard lock(lab.host->mutex());
        // The parent grows from its own 10737418240 bytes by the child's 2147483648 less 4194304,
        // which makes 12880707584.
        QCOMPARE(lab.host->files().find(base)->size, quint64(10737418240) + 2147483648u - 4u * 1024 * 1024);
        // With the job over, the parent must be free again for other calls.
        QVERIFY(!lab.host->files().inUse(base));
    }

    // The folder command makes the folder and those above it; a name cmd would take
    // apart is not made, and any other command changes nothing.
    void folderCommand_data()
    {
        QTest::addColumn<QString>("commandLine");
        // The paths expected to be new in the store, in the order in which the store lists them.
        // An empty list means that the command changed nothing.
        QTest::addColumn<QStringList>("made");
        QTest::newRow("one folder") << R"(cmd /C "MD """C:\VMs\New"""")" << QStringList{"C:\\VMs\\New"};
        // Two folders are missing, so both are made, the upper one first. The ampersand lies
        // inside the quotes and belongs to the name.
        QTest::newRow("with the folders above") << R"(cmd /C "MD """D:\A & B\C"""")" << QStringList{"D:\\A & B", "D:\\A & B\\C"};
        QTest::newRow("an existing one") << R"(cmd /C "MD """C:\VMs\Empty"""")" << QStringList{};
        // The folders above are made where they are missing, but a drive is not.
        QTest::newRow("on a missing drive") << R"(cmd /C "MD """Q:\New"""")" << QStringList{};
        QTest::newRow("a name Windows refuses") << R"(cmd /C "MD """C:\VMs\a?b"""")" << QStringList{};
        // The text holds MD and a path, but the command is echo: finding the letters in the line
        // is not enough.
        QTest::newRow("another command") << R"(cmd /C "echo MD C:\VMs\New")" << QStringList{};
    }
    void folderCommand()
    {
        QFETCH(QString, commandLine);
        QFETCH(QStringList, made);
        FileLab lab;
        // A snapshot of every path in the store, files and folders. The lock ends with the lambda,
        // so the method call between the two snapshots can work on the host.
        auto paths = [&] {
            std::lock_guard lock(lab.host->mutex());
            QStringList r;
            for (const StoredFile *f : lab.host->files().all())
                r << f->path;
            return r;
        };
        const QStringList before = paths();
        // The path is the class name alone: Create belongs to the class and not to a running
        // process.
        const wmi::Object process = lab.cimv2.Get(QStringLiteral("Win32_Process"));
        wmi::Object in = process.Methods_("Create").InParameters().SpawnInstance_(0);
        in.Set("CommandLine", WmiValue(commandLine));
        // 0 in every row, also where no folder is made: the value tells that the process was
        // started, not what its command achieved. A caller has to look for the folder itself.
        QCOMPARE(process.ExecMethod_("Create", in).Get("ReturnValue").toUInt64(), quint64(0));
        QStringList after = paths();
        // Taking the earlier paths away leaves what the command added.
        for (const QString &p : before)
            after.removeOne(p);
        QCOMPARE(after, made);
        std::lock_guard lock(lab.host->mutex());
        // The host keeps the command line as it was sent, quotes included, whether or not it
        // understood it.
        QCOMPARE(lab.host->processes().started.back().commandLine, commandLine);
    }

    // Every host of the program's lab has its system drive with the default folders, and
    // every disk and medium its machines hold is there, a disk with its record.
    void defaultLab()
    {
        LabScope s;
        const auto lab = loadDefaultLab();
        // Counts the held files over all hosts. Without the check at the end the test would pass
        // if no machine held a disk or a medium.
        int held = 0;
        for (const auto &h : lab->hosts()) {
            std::lock_guard lock(h->mutex());
            FileStore &files = h->files();
            QVERIFY2(files.drive("C:") && files.find("C:\\Windows"), qPrintable(h->name()));
            const ServiceSettings &settings = h->hyperV().serviceSettings;
            // Both folders are optional settings. One that is not set is skipped, and so is a host
            // without Hyper-V.
            for (const auto &folder : {settings.defaultExternalDataRoot, settings.defaultVirtualHardDiskPath})
                if (folder && h->hasHyperV())
                    QVERIFY2(files.find(*folder) && files.find(*folder)->folder, qPrintable(h->name() + ": " + *folder));
            for (const HeldFile &f : files.heldFiles(*h)) {
                ++held;
                const StoredFile *file = files.find(f.path);
                QVERIFY2(file && !file->folder, qPrintable(h->name() + ": " + f.path));
                // A file has a disk record exactly when its name has the extension of a disk
                // format: a VHDX must have one and an ISO must not.
                QCOMPARE(bool(file->disk), bool(VirtualDisk::formatOfPath(f.path)));
                // The parent has to be in the same host's store, or the chain of the differencing
                // disk would break off.
                if (file->disk && file->disk->type == VirtualDisk::Differencing)
                    QVERIFY2(files.find(file->disk->parentPath), qPrintable(f.path));
            }
            for (const StoredDrive &d : files.drives()) {
                // A drive without a size, such as an empty CD drive, has nothing to compare. With
                // a size it must have its free space set as well, since that is dereferenced.
                if (d.size)
                    QVERIFY(*d.freeSpace <= *d.size);
                // Every drive but a CD drive lies on a disk of the host.
                QVERIFY2(d.driveType == 5 || (d.disk && files.physicalDisk(*d.disk)), qPrintable(h->name() + ": " + d.name));
            }
        }
        QVERIFY(held > 0);
    }

    // Mistakes in a lab's store stop the lab from loading, naming what is wrong.
    void labMistakes_data()
    {
        // The JSON of the file store alone; the test puts a host around it.
        QTest::addColumn<QString>("store");
        QTest::addColumn<QString>("message");
        // In the JSON a backslash is doubled and in the message it is single. The rows below use
        // C: without listing it and fail for other reasons, so the system drive is there without
        // being named.
        QTest::newRow("a file on a missing drive") << R"({ "files": [ { "path": "Q:\\x.txt" } ] })" << "file Q:\\x.txt: its drive is not listed";
        // The parent is asked for before the size: this disk has neither, and the message is about
        // the parent.
        QTest::newRow("a differencing disk without parent")
            << R"({ "files": [ { "path": "C:\\d.avhdx", "vhd": { "type": "differencing" } } ] })" << "the differencing disk C:\\d.avhdx has no parent";
        // An empty vhd object still makes the file a disk, and its maximum size has no default.
        QTest::newRow("a disk without size") << R"({ "files": [ { "path": "C:\\d.vhdx", "vhd": {} } ] })" << "the disk C:\\d.vhdx has no maxSize";
        QTest::newRow("a bad drive name") << R"({ "drives": [ { "name": "CC" } ] })" << "a drive's name is a letter and a colon, not \"CC\"";
        QTest::newRow("a relative path") << R"({ "files": [ { "path": "x.txt" } ] })" << "a file without a full path: \"x.txt\"";
        QTest::newRow("free space beyond the size") << R"({ "drives": [ { "name": "C:", "size": 10, "freeSpace": 20 } ] })"
                                                    << "drive C: has more free space than size";
    }
    void labMistakes()
    {
        QFETCH(QString, store);
        QFETCH(QString, message);
        // The text added at the end closes the host, the list of hosts and the whole document, so
        // a row has to be a complete object of its own.
        const QByteArray json = QByteArrayLiteral(R"({ "hosts": [ { "name": "HV1", "fileStore": )") + store.toUtf8() + "} ] }";
        try {
            labFromJson(json);
            // Reached when nothing was thrown. QFAIL records the failure and returns from the
            // test; it does not end up in the catch below.
            QFAIL("the lab loaded");
        } catch (const corvana::Exception &e) {
            // The whole message is compared, with the part of the lab file it concerns in front,
            // so a change to its wording has to be made here too.
            QCOMPARE(e.message(), QStringLiteral("Lab file: fileStore: ") + message);
        }
    }
};

// As with the other tests that live in a source file, the moc output has to be included after the
// class.
CORVANA_TEST(FileStoreTest)
#include "FileStoreTest.moc"
