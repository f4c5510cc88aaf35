// The disk assignment's text: pairs read by name whatever their order or company, values
// that need quotes written so that they read back as the same pairs, and the path below a
// volume's root.
#include "support/TestRegistry.h"

#include "core/storage/DiskAssignment.h"
#include "core/storage/SnapshotConfiguration.h"

#include <QTest>

namespace {
// Checks that a disk assignment's text can be split into pairs, looked up, changed and joined
// again without loss, that a path is cut to the part below its root, and that a snapshot
// configuration gets the right disk blanked. The reading rows go through cells(), which looks up
// these names in this order, so the order here fixes the place of each value in the expected
// texts. The other tests call the routines directly, and each builds its own input.
const QStringList kNames{QStringLiteral("VolumeSerial"), QStringLiteral("VolumeText"), QStringLiteral("DeviceID"),
                         QStringLiteral("VMElementName"), QStringLiteral("VMName"), QStringLiteral("VirtualDiskFile")};

// Joins the six looked-up values with five bars, so one text compares them all. A name without a
// pair adds an empty cell: "VMName=2F3A" gives "||||2F3A|". A value with a bar in it would make
// the cells ambiguous.
QString cells(const QString &text)
{
    const QStringList pairs = diskassignment::Pairs(text);
    QStringList out;
    for (const QString &n : kNames)
        out << diskassignment::Value(pairs, n);
    return out.join(QLatin1Char('|'));
}
} // namespace

class TstDiskAssignment : public QObject {
    Q_OBJECT
private slots:
    void read_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cells");
        // The quotes enclose the whole pair, name included, and not just the value.
        QTest::newRow("as written") << "VolumeSerial=B07C21E4,\"VolumeText=Backup Drive USB Device\",DeviceID=F:,"
                                       "VMElementName=App01,VMName=2F3A,VirtualDiskFile=Hyper-V\\Transfer.vhdx"
                                    << "B07C21E4|Backup Drive USB Device|F:|App01|2F3A|Hyper-V\\Transfer.vhdx";
        QTest::newRow("reordered, names in any case")
            << "virtualdiskfile=x.vhd,VMNAME=2F3A,volumeserial=B07C21E4" << "B07C21E4||||2F3A|x.vhd";
        QTest::newRow("extra pairs") << "Mode=1,VolumeSerial=1,Owner=\"a b\",VMName=2" << "1||||2|";
        // Inside quotes a doubled quote stands for one, and a comma belongs to the value instead
        // of ending the pair.
        QTest::newRow("quoted blanks and quotes")
            << "\"VolumeText=Disk \"\"Big\"\" One\",\"VirtualDiskFile=My disks\\a, b.vhd\""
            << "|Disk \"Big\" One||||My disks\\a, b.vhd";
        // The name ends at the first '='; later ones belong to the value.
        QTest::newRow("'=' inside a value") << "VMElementName=a=b,VMName=c" << "|||a=b|c|";
        QTest::newRow("missing pairs are empty") << "VMName=2F3A" << "||||2F3A|";
        QTest::newRow("nothing") << "" << "|||||";
        QTest::newRow("empty items name nothing") << ",VMName=2F3A,,VolumeSerial=1," << "1||||2F3A|";
    }
    void read()
    {
        QFETCH(QString, text);
        QFETCH(QString, cells);
        // The fetched variable hides the function of the same name, hence the "::".
        QCOMPARE(::cells(text), cells);
    }

    // Whatever a value holds, the text reads back as the same pairs, never one more.
    void roundTrip_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << "F:";
        QTest::newRow("blanks") << "Backup Drive USB Device";
        // Blanks at the ends must survive as well, so reading may not trim them away.
        QTest::newRow("leading and trailing blanks") << "  spaced  ";
        QTest::newRow("comma") << "a,b";
        // Written without quotes, this value would split at its comma and bring in a second VMName
        // pair.
        QTest::newRow("comma and blank") << "a, VMName=evil";
        QTest::newRow("quotes") << "say \"hi\"";
        QTest::newRow("lone quote") << "\"";
        QTest::newRow("equals") << "x=y=z";
        QTest::newRow("tab and line break") << "a\tb\nc";
        QTest::newRow("backslashes") << "\\\\srv\\share\\";
    }
    void roundTrip()
    {
        QFETCH(QString, value);
        QStringList pairs;
        // The value under test stands between two plain pairs, so a quoting error shows either as
        // a wrong number of pairs or as a damaged VMName behind it.
        diskassignment::Set(pairs, QStringLiteral("VolumeSerial"), QStringLiteral("1"));
        diskassignment::Set(pairs, QStringLiteral("VolumeText"), value);
        diskassignment::Set(pairs, QStringLiteral("VMName"), QStringLiteral("2"));
        const QStringList back = diskassignment::Pairs(diskassignment::Text(pairs));
        QCOMPARE(back.size(), 3);
        QCOMPARE(diskassignment::Value(back, QStringLiteral("VolumeText")), value);
        QCOMPARE(diskassignment::Value(back, QStringLiteral("VMName")), QStringLiteral("2"));
    }

    // A rewritten value keeps its pairs' places and the pairs it does not set; an empty
    // value takes its pair away.
    void rewriteKeepsPlaces()
    {
        QStringList pairs = diskassignment::Pairs(QStringLiteral("Mode=1,VMName=a,VolumeSerial=1,VolumeText=Old"));
        // The name is matched in any case. The pair stays in second place but takes the spelling
        // given here, so VMName=a becomes vmname=b.
        diskassignment::Set(pairs, QStringLiteral("vmname"), QStringLiteral("b"));
        diskassignment::Set(pairs, QStringLiteral("VolumeText"), QString());
        // A name that has no pair yet is added at the end.
        diskassignment::Set(pairs, QStringLiteral("VirtualDiskFile"), QStringLiteral("x.vhd"));
        QCOMPARE(diskassignment::Text(pairs), QStringLiteral("Mode=1,vmname=b,VolumeSerial=1,VirtualDiskFile=x.vhd"));
    }

    void relativePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("relative");
        QTest::newRow("drive") << "C:\\a\\b.vhd" << "a\\b.vhd";
        // The root of a network path is server and share together, so both are dropped.
        QTest::newRow("network path") << "\\\\srv\\share\\x.vhd" << "x.vhd";
        // Read as a network path with an empty server and the share x, which leaves nothing below
        // the root.
        QTest::newRow("empty server") << "\\\\\\x" << "";
        QTest::newRow("share only") << "\\\\srv\\share" << "";
        QTest::newRow("server only") << "\\\\srv" << "";
        QTest::newRow("leading backslashes") << "\\\\\\\\" << "";
        QTest::newRow("root-relative") << "\\a\\b.vhd" << "a\\b.vhd";
        // The colon alone ends the drive; a backslash after it is not required.
        QTest::newRow("drive without backslash") << "F:x.vhd" << "x.vhd";
        QTest::newRow("several backslashes after the drive") << "F:\\\\\\x.vhd" << "x.vhd";
        QTest::newRow("already relative") << "Disks\\x.vhd" << "Disks\\x.vhd";
        QTest::newRow("empty") << "" << "";
    }
    void relativePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, relative);
        QCOMPARE(diskassignment::RelativePath(path), relative);
    }

    // A snapshot configuration: which disks are blanked, and that nothing else changes.
    void blankDisk_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("blanked");
        QTest::addColumn<QString>("after"); // the same as xml when empty
        // %1 is the path and %2 the type. The line break and blank between the two elements must
        // not hide the type from the search, and must come back unchanged.
        const QString disk = QStringLiteral("<d><pathname t='s'>%1</pathname>\n <type t='s'>%2</type></d>");
        // The path searched for has no drive, so the letter g: does not matter, and VMS matches
        // VMs.
        QTest::newRow("another letter, another case")
            << QStringLiteral("<c>") + disk.arg("g:\\VMS\\x.vhd", "VHD") + QStringLiteral("</c>") << true << 1
            << QStringLiteral("<c>") + disk.arg("", "NONE") + QStringLiteral("</c>");
        QTest::newRow("two disks, one of them")
            << QStringLiteral("<c>") + disk.arg("C:\\VMs\\x.vhd", "VHD") + disk.arg("C:\\VMs\\y.vhd", "VHD") +
                   QStringLiteral("</c>")
            << true << 1
            << QStringLiteral("<c>") + disk.arg("", "NONE") + disk.arg("C:\\VMs\\y.vhd", "VHD") + QStringLiteral("</c>");
        // The path ends with the text searched for, but everything below the drive has to match,
        // not just the end.
        QTest::newRow("a longer path is another disk")
            << QStringLiteral("<c>") + disk.arg("C:\\Old\\VMs\\x.vhd", "VHD") + QStringLiteral("</c>") << true << 0 << "";
        QTest::newRow("the path as a part of a text")
            << QStringLiteral("<c><note>C:\\VMs\\x.vhd</note></c>") << true << 0 << "";
        // A matching path needs its type as the very next element. Otherwise the edit fails as a
        // whole, and the path is not blanked alone.
        QTest::newRow("no type after the path")
            << QStringLiteral("<c><d><pathname>C:\\VMs\\x.vhd</pathname></d></c>") << false << 0 << "";
        QTest::newRow("another element after the path")
            << QStringLiteral("<c><d><pathname>C:\\VMs\\x.vhd</pathname><size>1</size></d></c>") << false << 0 << "";
        // The path matches before the faulty end tag is reached, yet nothing counts as blanked and
        // the content comes back as it was.
        QTest::newRow("not XML") << QStringLiteral("<c><pathname>C:\\VMs\\x.vhd</pathname><type>VHD</c>") << false
                                 << 0 << "";
    }
    void blankDisk()
    {
        QFETCH(QString, xml);
        QFETCH(bool, ok);
        QFETCH(int, blanked);
        QFETCH(QString, after);
        const snapshotconfig::Edit e = snapshotconfig::BlankDisk(xml.toUtf8(), QStringLiteral("\\VMs\\x.vhd"));
        QCOMPARE(e.Ok, ok);
        QCOMPARE(e.Blanked, blanked);
        // An empty "after" stands for the unchanged input, so failed edits are also checked to
        // return their content untouched.
        QCOMPARE(QString::fromUtf8(e.Content), after.isEmpty() ? xml : after);
    }

    // A file in UTF-16 with its byte order mark comes back in UTF-16 with it.
    void blankDiskKeepsTheEncoding()
    {
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<c><d><pathname>E:\\x.vhd"
                                           "</pathname><type>VHD</type></d></c>");
        // The bytes FF FE mark little-endian UTF-16. The units appended next are in the machine's
        // own byte order, so mark and text agree on a little-endian machine.
        QByteArray utf16("\xFF\xFE", 2);
        utf16 += QByteArray(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
        const snapshotconfig::Edit e = snapshotconfig::BlankDisk(utf16, QStringLiteral("\\x.vhd"));
        QVERIFY2(e.Ok, qPrintable(e.Error));
        QCOMPARE(e.Blanked, 1);
        QVERIFY(e.Content.startsWith("\xFF\xFE"));
        // Skips the two bytes of the mark, then turns the remaining byte count into a count of
        // 16-bit units.
        const QString back = QString::fromUtf16(reinterpret_cast<const char16_t *>(e.Content.constData() + 2),
                                                (e.Content.size() - 2) / 2);
        // Only the path and the type's text may differ; the declaration and its line break stay.
        // The copy is needed because replace() changes the string it is called on.
        QCOMPARE(back, QString(xml).replace(QStringLiteral("E:\\x.vhd"), QString()).replace(QStringLiteral(">VHD<"),
                                                                                           QStringLiteral(">NONE<")));
    }
};

CORVANA_TEST(TstDiskAssignment)
#include "tst_diskassignment.moc"
