// A host's files through the core's workers and their wrappers, against the simulated file
// store: whether a file exists, deleting and renaming it, a disk's information and a merge.
#include "support/TestRegistry.h"

#include "core/files/VHDInfo.h"
#include "core/hosts/HostError.h"
#include "core/model/NameValueList.h"
#include "core/threads/ExecThread.h"

#include "ConnLab.h"

#include "platform/hostsim/Lab.h"
#include "platform/hostsim/LabFile.h"
#include "platform/wmi/WmiError.h"

#include <QJsonDocument>
#include <QTest>

using namespace conntest;
using hostsim::CallKind;

namespace {

const QString kBase = QStringLiteral("C:\\VMs\\Disks\\Base & Co.vhdx");
const QString kWeb = QStringLiteral("C:\\VMs\\Disks\\Web_1.avhdx");   // the running machine's
const QString kSpare = QStringLiteral("C:\\VMs\\Disks\\Spare_2.avhdx"); // nobody's
const QString kNotes = QStringLiteral("C:\\VMs\\O'Brien's notes.txt");
const QString kLocked = QStringLiteral("C:\\VMs\\100% done.log");      // read-only

// A running machine holds the differencing disk Web_1 of the disk whose name holds "&", and
// an ISO image in its DVD drive.
const char *kStore = R"({
  "machines": [
    { "name": "11111111-2222-3333-4444-555555555555", "elementName": "Web", "enabledState": 2,
      "disks": ["C:\\VMs\\Disks\\Web_1.avhdx"], "media": ["C:\\ISO\\Setup.iso"] } ],
  "fileStore": {
    "drives": [ { "name": "C:", "size": 107374182400, "freeSpace": 53687091200 },
                { "name": "D:", "size": 21474836480, "freeSpace": 5368709120 } ],
    "folders": [ "C:\\VMs\\Empty" ],
    "files": [
      { "path": "C:\\VMs\\Disks\\Base & Co.vhdx",
        "vhd": { "type": "dynamic", "maxSize": 136365211648, "fileSize": 10737418240 } },
      { "path": "C:\\VMs\\Disks\\Web_1.avhdx",
        "vhd": { "type": "differencing", "parent": "C:\\VMs\\Disks\\Base & Co.vhdx", "fileSize": 1073741824 } },
      { "path": "C:\\VMs\\Disks\\Spare_2.avhdx",
        "vhd": { "type": "differencing", "parent": "C:\\VMs\\Disks\\Base & Co.vhdx", "fileSize": 2147483648 } },
      { "path": "C:\\VMs\\O'Brien's notes.txt", "size": 10 },
      { "path": "C:\\ISO\\Setup.iso", "size": 30 },
      { "path": "C:\\VMs\\100% done.log", "size": 20, "readOnly": true } ] } })";

} // namespace

class TstHostFiles : public QObject {
    Q_OBJECT
    std::unique_ptr<Fixture> f;
    std::shared_ptr<hostsim::Host> lab;
    std::shared_ptr<THyperVServerItem> host;

    bool stored(const QString &path)
    {
        std::lock_guard lock(lab->mutex());
        return lab->files().find(path) != nullptr;
    }
    void connected(bool Active = true)
    {
        host->Status = ssConnected;
        host->Active = Active;
        TModelGuard guard(f->core->ModelLock);
        host->StringVMIPath = QStringLiteral("root\\virtualization");
    }

private slots:
    void init()
    {
        f = std::make_unique<Fixture>();
        lab = f->lab->addHost(hostConfig("HV1", "6.1.7601"));
        hostsim::loadHostModel(*lab, QJsonDocument::fromJson(kStore).object());
        host = f->host("HV1");
        connected();
    }
    void cleanup()
    {
        host.reset();
        lab.reset();
        f.reset();
    }

    // Only files count, found by their full path without regard to case; a name that
    // closes its quotes finds nothing rather than everything.
    void fileExists_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("exists");
        QTest::newRow("a disk") << kBase << true;
        QTest::newRow("other case") << "c:\\vms\\DISKS\\base & co.VHDX" << true;
        QTest::newRow("an apostrophe") << kNotes << true;
        QTest::newRow("a folder") << "C:\\VMs\\Empty" << false;
        QTest::newRow("missing") << "C:\\VMs\\None.vhdx" << false;
        QTest::newRow("a quote that would close the string") << "C:\\x\" OR Name <> \"" << false;
    }
    void fileExists()
    {
        QFETCH(QString, path);
        QFETCH(bool, exists);
        HostErrorScope errors;
        QCOMPARE(f->core->FileExistsInt(host, path), exists);
        QVERIFY2(!errors.Failed(), qPrintable(errors.Error().Message()));
        QCOMPARE(f->core->FileExists(host, path), exists);
    }

    void fileExistsAsksCimv2ForTheEscapedName()
    {
        f->lab->log().clear();
        f->core->FileExistsInt(host, QStringLiteral("C:\\a\"b"));
        const auto connects = f->lab->log().of(CallKind::Connect, "HV1");
        QCOMPARE(connects.size(), 1);
        QCOMPARE(connects.front().nameSpace, QStringLiteral("\\root\\cimv2"));
        QCOMPARE(f->lab->log().texts(CallKind::Query, "HV1"),
                 QStringList{QStringLiteral("SELECT * FROM CIM_DataFile WHERE Name  = \"C:\\\\a\\\"b\"")});
    }

    // A host that is not connected is not asked; one that does not answer gives False and
    // says why, with the platform's code.
    void fileExistsFailures()
    {
        host->Status = ssOffline;
        f->lab->log().clear();
        {
            HostErrorScope errors;
            QVERIFY(!f->core->FileExistsInt(host, kBase));
            QCOMPARE(errors.Error().kind, HostError::Kind::Core);
        }
        QCOMPARE(f->lab->log().count(CallKind::Connect, "HV1"), 0);
        host->Status = ssConnected;
        lab->setReachable(false);
        HostErrorScope errors;
        QVERIFY(!f->core->FileExistsInt(host, kBase));
        QCOMPARE(errors.Error().CodeText(), QStringLiteral("0x800706BA"));
    }

    // Delete removes the file; what the host refuses stays, and the caller hears the code.
    void deleteFile_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("gone");
        QTest::addColumn<QString>("message");
        QTest::newRow("a free file") << kSpare << true << "";
        QTest::newRow("other case") << "c:\\vms\\o'brien's NOTES.txt" << true << "";
        QTest::newRow("a running machine's disk") << kWeb << false
                                                 << "CIM_DataFile.Delete: Sharing violation (code 15)";
        QTest::newRow("a running machine's medium") << "C:\\ISO\\Setup.iso" << false
                                                   << "CIM_DataFile.Delete: Sharing violation (code 15)";
        QTest::newRow("read-only") << kLocked << false << "CIM_DataFile.Delete: Access denied (code 2)";
        QTest::newRow("a folder is no file") << "C:\\VMs\\Empty" << false << "";
        QTest::newRow("missing") << "C:\\VMs\\None.vhdx" << false << "";
    }
    void deleteFile()
    {
        QFETCH(QString, path);
        QFETCH(bool, gone);
        QFETCH(QString, message);
        const bool before = stored(path);
        HostErrorScope errors;
        f->core->DeleteFileInt(host, path);
        QCOMPARE(stored(path), before && !gone);
        QCOMPARE(errors.Error().Message(), message);
    }

    void deleteWrapperTellsTheRefusal()
    {
        HostErrorScope errors;
        QVERIFY(!f->core->DeleteFile(host, kWeb));
        QCOMPARE(errors.Error().Message(), QStringLiteral("CIM_DataFile.Delete: Sharing violation (code 15)"));
        QVERIFY(stored(kWeb));
        QVERIFY(f->core->DeleteFile(host, kSpare));
        QVERIFY(!stored(kSpare));
    }

    // Rename gives the host's code; NewName is the whole new path.
    void renameFile_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("code");
        QTest::newRow("done") << kSpare << "C:\\VMs\\Spare.avhdx" << 0;
        QTest::newRow("a name with an apostrophe") << kNotes << "C:\\VMs\\Notes.txt" << 0;
        QTest::newRow("onto an existing file") << kSpare << kBase << 10;
        QTest::newRow("a running machine's disk") << kWeb << "C:\\VMs\\Web.avhdx" << 15;
        QTest::newRow("to another drive") << kSpare << "D:\\Spare_2.avhdx" << 13;
    }
    void renameFile()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, code);
        HostErrorScope errors;
        QCOMPARE(f->core->RenameFileInt(host, from, to), code);
        QCOMPARE(stored(from), code != 0);
        QCOMPARE(stored(to), code == 0 || code == 10);
        QCOMPARE(errors.Failed(), code != 0);
        if (code != 0)
            QCOMPARE(errors.Error().Code, quint32(code));
    }

    // Rename asks by object path (late bound, in root\CIMV2) and raises what fails, also for
    // a host that is not connected.
    void renameRaisesFailures()
    {
        f->lab->log().clear();
        QVERIFY_THROWS_EXCEPTION(wmi::WmiError, f->core->RenameFileInt(host, "C:\\VMs\\No\"ne.txt", "C:\\VMs\\x.txt"));
        QCOMPARE(f->lab->log().of(CallKind::Connect, "HV1").front().nameSpace, QStringLiteral("root\\CIMV2"));
        QCOMPARE(f->lab->log().texts(CallKind::Get, "HV1"),
                 QStringList{QStringLiteral("CIM_DataFile.Name=\"C:\\\\VMs\\\\No\\\"ne.txt\"")});
        host->Status = ssNotConnected;
        lab->setReachable(false);
        QVERIFY_THROWS_EXCEPTION(wmi::WmiError, f->core->RenameFileInt(host, kSpare, "C:\\VMs\\x.txt"));
        QVERIFY(stored(kSpare));
    }

    void renameWrapper()
    {
        HostErrorScope errors;
        QVERIFY(!f->core->RenameFile(host, kWeb, "C:\\VMs\\Web.avhdx"));
        QCOMPARE(errors.Error().Message(), QStringLiteral("CIM_DataFile.Rename: Sharing violation (code 15)"));
        errors.Clear();
        QVERIFY(!f->core->RenameFile(host, "C:\\VMs\\None.txt", "C:\\VMs\\x.txt"));
        QCOMPARE(errors.Error().kind, HostError::Kind::Call); // what the worker raised
        QVERIFY(f->core->RenameFile(host, kSpare, "C:\\VMs\\Spare.avhdx"));
        QVERIFY(stored("C:\\VMs\\Spare.avhdx"));
    }

    // The information of a differencing disk: its parent's path with "&" comes back as it
    // is, sizes in bytes, booleans as the host writes them; InUse is read without regard
    // to case.
    void diskInformation()
    {
        QStringList info{QStringLiteral("Kept=1")};
        f->core->GetVHDInfoInt(wmi::Services(), host, kSpare, info);
        QCOMPARE(info.first(), QStringLiteral("Kept=1"));
        QCOMPARE(namevalue::value(info, "ParentPath"), kBase);
        QCOMPARE(namevalue::value(info, "Type"), QStringLiteral("4"));
        QCOMPARE(namevalue::value(info, "FileSize"), QStringLiteral("2147483648"));
        QCOMPARE(namevalue::value(info, "MaxInternalSize"), QStringLiteral("136365211648"));
        QCOMPARE(namevalue::value(info, "InUse"), QStringLiteral("false"));
        QVERIFY(vhdinfo::notInUse(info));

        // A second read into the same list replaces the values under the same names.
        const qsizetype lines = info.size();
        f->core->GetVHDInfoInt(wmi::Services(), host, kWeb, info);
        QCOMPARE(info.size(), lines);
        QCOMPARE(namevalue::value(info, "FileSize"), QStringLiteral("1073741824"));
        QCOMPARE(namevalue::value(info, "InUse"), QStringLiteral("true"));
        QVERIFY(!vhdinfo::notInUse(info));

        const auto connects = f->lab->log().of(CallKind::Connect, "HV1");
        QCOMPARE(connects.back().nameSpace, QStringLiteral("root\\virtualization"));
    }

    // A disk that is not there gives no lines (so no "InUse": not "not in use"), and the
    // caller hears the host's code.
    void diskInformationOfAMissingFile()
    {
        QStringList info;
        HostErrorScope errors;
        f->core->GetVHDInfoInt(wmi::Services(), host, "C:\\VMs\\None.vhdx", info);
        QVERIFY(info.isEmpty());
        QVERIFY(!vhdinfo::notInUse(info));
        QCOMPARE(errors.Error().Operation, QStringLiteral("GetVirtualHardDiskInfo"));
        QCOMPARE(errors.Error().Code, 32779u);
    }

    void diskInformationWrapper()
    {
        QStringList info{QStringLiteral("Kept=1")};
        QVERIFY(f->core->GetVHDInfo(host, kSpare, info));
        QCOMPARE(info.first(), QStringLiteral("Kept=1"));
        QCOMPARE(namevalue::value(info, "ParentPath"), kBase);
        // A host that is not Active: nothing is asked and the list stays.
        host->Active = false;
        const int workers = TExecThread::CreatedCount();
        QStringList none;
        HostErrorScope errors;
        QVERIFY(!f->core->GetVHDInfo(host, kSpare, none));
        QVERIFY(none.isEmpty());
        QVERIFY(errors.Failed());
        QCOMPARE(TExecThread::CreatedCount(), workers);
    }

    // The merge is asked of the host's own namespace; a refusal reaches the caller, and an
    // accepted merge runs as the host's job, after which the child is gone.
    void merge()
    {
        {
            HostErrorScope errors;
            f->core->MergeVHDInt(wmi::Services(), host, kBase, kSpare);
            QCOMPARE(errors.Error().Message(),
                     QStringLiteral("MergeVirtualHardDisk: Invalid parameter (code 32773)"));
        }
        QVERIFY(f->core->MergeVHD(host, kSpare, kBase));
        const auto calls = f->lab->log().of(CallKind::Method, "HV1");
        QCOMPARE(calls.back().method, QStringLiteral("MergeVirtualHardDisk"));
        QCOMPARE(calls.back().nameSpace, QStringLiteral("root\\virtualization"));
        QVERIFY(calls.back().params.contains("SourcePath=" + kSpare));
        QVERIFY(calls.back().params.contains("DestinationPath=" + kBase));
        f->clock->advanceMs(60000);
        lab->advance();
        QVERIFY(!stored(kSpare));
    }
};

// The embedded instance read by an XML reader: each property with a value gives its line,
// one without a value gives none and leaves the next ones alone, a qualifier's value is not
// the property's, escaped characters come back as they are.
class TstVHDInfoText : public QObject {
    Q_OBJECT
private slots:
    void addProperties_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        const QString head = QStringLiteral("<INSTANCE CLASSNAME=\"Msvm_VirtualHardDiskInfo\">");
        const QString tail = QStringLiteral("</INSTANCE>");
        auto property = [](const char *name, const char *type, const QString &inner) {
            return QStringLiteral("<PROPERTY NAME=\"%1\" TYPE=\"%2\">%3</PROPERTY>").arg(name, type, inner);
        };
        const QStringList kept{QStringLiteral("Kept=1")};
        QTest::newRow("values") << head + property("FileSize", "uint64", "<VALUE>4096</VALUE>") +
                                           property("InUse", "boolean", "<VALUE>false</VALUE>") + tail
                                << kept << QStringList{"Kept=1", "FileSize=4096", "InUse=false"};
        QTest::newRow("a property without a value first")
            << head + property("ParentPath", "string", "") + property("Type", "uint16", "<VALUE>3</VALUE>") + tail
            << kept << QStringList{"Kept=1", "Type=3"};
        QTest::newRow("escaped characters")
            << head + property("ParentPath", "string", "<VALUE>C:\\A &amp; B\\&lt;p&gt;.vhd</VALUE>") + tail
            << kept << QStringList{"Kept=1", "ParentPath=C:\\A & B\\<p>.vhd"};
        QTest::newRow("a qualifier's value")
            << head + property("Type", "uint16",
                               "<QUALIFIER NAME=\"CIMTYPE\" TYPE=\"string\"><VALUE>uint16</VALUE></QUALIFIER>"
                               "<VALUE>4</VALUE>") + tail
            << kept << QStringList{"Kept=1", "Type=4"};
        QTest::newRow("blanks around a value") << head + property("Type", "uint16", "<VALUE> 2 </VALUE>") + tail
                                              << kept << QStringList{"Kept=1", "Type=2"};
        QTest::newRow("a line of that name is replaced")
            << head + property("KEPT", "string", "<VALUE>2</VALUE>") + tail << kept << QStringList{"KEPT=2"};
        QTest::newRow("an empty value removes the line")
            << head + property("Kept", "string", "<VALUE></VALUE>") + tail << kept << QStringList{};
        QTest::newRow("an array is no property")
            << head + "<PROPERTY.ARRAY NAME=\"A\" TYPE=\"uint16\"><VALUE.ARRAY><VALUE>1</VALUE></VALUE.ARRAY>"
                      "</PROPERTY.ARRAY>" + tail
            << kept << kept;
        QTest::newRow("a null Info") << "NULL" << kept << kept;
        QTest::newRow("cut short") << head + property("Type", "uint16", "<VALUE>2</VALUE>") +
                                              "<PROPERTY NAME=\"FileSize\" TYPE=\"uint64\"><VALUE>40"
                                   << kept << QStringList{"Kept=1", "Type=2"};
    }
    void addProperties()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QStringList list = before;
        vhdinfo::addProperties(text, list);
        QCOMPARE(list, after);
    }

    void notInUse_data()
    {
        QTest::addColumn<QStringList>("info");
        QTest::addColumn<bool>("notInUse");
        QTest::newRow("false") << QStringList{"InUse=false"} << true;
        QTest::newRow("FALSE") << QStringList{"INUSE=FALSE"} << true;
        QTest::newRow("true") << QStringList{"InUse=true"} << false;
        QTest::newRow("no line") << QStringList{"FileSize=1"} << false;
        QTest::newRow("another name ending so") << QStringList{"NotInUse=false"} << false;
    }
    void notInUse()
    {
        QFETCH(QStringList, info);
        QFETCH(bool, notInUse);
        QCOMPARE(vhdinfo::notInUse(info), notInUse);
    }
};

CORVANA_TEST(TstHostFiles)
CORVANA_TEST(TstVHDInfoText)
#include "tst_hostfiles.moc"
