// The settings file itself: its format, texts that XML cannot hold, the whole-file write
// that a failure leaves undone, and files that cannot be parsed.
#include "SettingsFixture.h"
#include "support/TestRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

using namespace settingstest;

namespace {
// Builds the path of one value of a host: 3 and "UserName" give
// RegisteredServers\Server3\UserName.
QString path(int i, const char *value)
{
    return QStringLiteral("RegisteredServers\\Server%1\\%2").arg(i).arg(QLatin1String(value));
}

// Many hosts, so the file spans several blocks of the writer.
void fill(TSettingsStore &s, const QString &tag, int hosts = 60)
{
    // Values are set by path, so a second call on the same store replaces the earlier hosts and
    // adds to them: 80 after 60 renames the first 60 and appends 20.
    for (int i = 0; i < hosts; ++i) {
        s.WriteString(path(i, "ServerNameOrIP"), QStringLiteral("%1-host-%2").arg(tag).arg(i));
        s.WriteString(path(i, "Description"), QStringLiteral("A host with a fairly long description %1").arg(i));
    }
    s.WriteInteger(QStringLiteral("RegisteredServers\\Count"), hosts);
}

// Hidden and system files are listed too, so a temporary file left behind by a write shows up in
// the comparison.
QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}
} // namespace

// Most tests write with one store and read with a fresh one, so that a value can come only from
// the file and not from the memory of the store that wrote it.
class SettingsFileTest : public QObject {
    Q_OBJECT
private slots:
    void fileIsUtf16WithDeclarationAndNestedElements()
    {
        QTemporaryDir dir;
        // The folder "sub" does not exist yet, so the write has to create it.
        const QString file = dir.filePath(QStringLiteral("sub/corvana-setttings.xml"));
        TSettingsStore s(file);
        s.WriteString(path(0, "UserName"), QStringLiteral("LAB\\admin"));
        s.WriteInteger(QStringLiteral("RegisteredServers\\Count"), 1);
        s.WriteInteger(QStringLiteral("Settings\\WindowTop"), -12);
        QVERIFY2(s.Flush(), qPrintable(s.LastError()));

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QVERIFY(bytes.startsWith("\xFF\xFE")); // UTF-16, little-endian, with its mark
        QStringDecoder decode(QStringConverter::Utf16LE);
        // The two bytes of the mark are cut off first, so the text begins with the declaration
        // itself.
        const QString text = decode(bytes.mid(2));
        QVERIFY(text.startsWith(QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-16\"?>")));
        QVERIFY(text.contains(QLatin1String("<Configuration>")));
        // Without blanks and line ends the check does not depend on the indentation. It works
        // because none of the values written above contains a blank.
        const QString compact = QString(text).remove(QLatin1Char(' ')).remove(QLatin1Char('\n'));
        QVERIFY2(compact.contains(QLatin1String(
                     "<RegisteredServers><Server0><UserName>LAB\\admin</UserName></Server0><Count>1</Count>"
                     "</RegisteredServers>")),
                 qPrintable(compact));
        QVERIFY(compact.contains(QLatin1String("<Settings><WindowTop>-12</WindowTop></Settings>")));
        // Readable and writable by the user only.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        // Only the bits for the group and for others are compared; those of the owner are checked
        // on the next line.
        QCOMPARE(QFileInfo(file).permissions() & others, QFileDevice::Permissions());
        QVERIFY(QFileInfo(file).permissions().testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        // Also when it replaces a file that others could read.
        QVERIFY(QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                                | QFileDevice::ReadOther));
        // Nothing has changed in the store since the last write, yet the file must be written
        // again, or it would keep the wider permissions.
        QVERIFY(s.Flush());
        QCOMPARE(QFileInfo(file).permissions() & others, QFileDevice::Permissions());

        TSettingsStore back(file);
        QCOMPARE(back.Reload().Outcome, TSettingsStore::ReadOutcome::Read);
        QCOMPARE(back.ReadInteger(QStringLiteral("Settings\\WindowTop"), 0), -12);
        // An element that holds only other elements counts as an existing path.
        QVERIFY(back.PathExists(QStringLiteral("RegisteredServers\\Server0")));
        QVERIFY(!back.PathExists(QStringLiteral("RegisteredServers\\Server1")));
        // The host exists but has no password element, so the default is returned.
        QCOMPARE(back.ReadString(path(0, "Password"), QStringLiteral("none")), QStringLiteral("none"));
        // Deleting a path takes everything below it and leaves its neighbours. The change stays in
        // memory, as this store is not flushed.
        back.DeletePath(QStringLiteral("RegisteredServers"));
        QVERIFY(!back.PathExists(path(0, "UserName")));
        QVERIFY(back.PathExists(QStringLiteral("Settings\\WindowTop")));
    }

    void integersReadWithTheirDefault_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << QStringLiteral("35") << 35;
        QTest::newRow("negative") << QStringLiteral("-7") << -7;
        QTest::newRow("not a number") << QStringLiteral("abc") << 99;
        // This is 2 to the power of 32. Cut to 32 bits it would read as 0, so the default shows
        // that the range is checked.
        QTest::newRow("beyond 32 bits") << QStringLiteral("4294967296") << 99;
        // An empty value is present but is no number, and gets the default just like a missing
        // one.
        QTest::newRow("empty") << QString() << 99;
    }
    void integersReadWithTheirDefault()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        // No file name is needed here, since the values are written and read in memory.
        TSettingsStore s;
        s.WriteString(QStringLiteral("A\\B"), text);
        QCOMPARE(s.ReadInteger(QStringLiteral("A\\B"), 99), value);
        QCOMPARE(s.ReadInteger(QStringLiteral("A\\C"), 99), 99);
    }

    void textsRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << QStringLiteral("<a href=\"x\">&amp;</a> ]]>");
        // An XML parser turns a carriage return, alone or before a line feed, into a line feed.
        // These must therefore be written in a form that the parser does not touch.
        QTest::newRow("line ends and tabs") << QStringLiteral("one\r\ntwo\rthree\n\tfour");
        QTest::newRow("outer white space") << QStringLiteral("  padded  ");
        // A parser or writer that drops text made of white space alone would lose this value.
        QTest::newRow("only a space") << QStringLiteral(" ");
        // The text itself contains what looks like an escape. It must come back as those six
        // characters and not as the letter A.
        QTest::newRow("backslashes") << QStringLiteral("C:\\VMs\\u0041\\\\");
        // The length is given because the text contains a zero character, which would otherwise
        // end it. XML 1.0 allows none of these control characters, not even as character
        // references.
        QTest::newRow("control characters") << QString::fromUtf16(u"a\u0000b\u0001\u001F\u000B\u000Cz", 8);
        QTest::newRow("control characters and backslashes") << QString::fromUtf16(u"\\u0041\u0007\\", 9);
        // XML 1.0 excludes these two code points, so they too have to be escaped.
        QTest::newRow("not characters") << QString::fromUtf16(u"\uFFFE\uFFFF", 2);
        // Half a surrogate pair has no valid encoding of its own. A converter would replace it,
        // and the text would come back changed.
        QTest::newRow("unpaired surrogates") << QString::fromUtf16(u"x\xD800y\xDC00", 4);
        // A complete pair is one ordinary character, and must not be torn apart by the handling of
        // single halves.
        QTest::newRow("paired surrogates") << QStringLiteral("\U0001F600 ok");
        // Windows-1252 assigns no character to these three bytes, but scrambled passwords can
        // contain them, so the file must carry them.
        QTest::newRow("C1 controls") << QString::fromUtf16(u"\u0081\u008D\u009D", 3);
    }
    void textsRoundTrip()
    {
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("s.xml"));
        TSettingsStore s(file);
        s.WriteString(QStringLiteral("Values\\Text"), text);
        // A plain neighbour shows that escaping one value does not disturb the next.
        s.WriteString(QStringLiteral("Values\\Plain"), QStringLiteral("plain"));
        QVERIFY(s.Flush());
        TSettingsStore back(file);
        QCOMPARE(back.Reload().Outcome, TSettingsStore::ReadOutcome::Read);
        QCOMPARE(back.ReadString(QStringLiteral("Values\\Text")), text);
        QCOMPARE(back.ReadString(QStringLiteral("Values\\Plain")), QStringLiteral("plain"));
    }

    // An element without the escape mark reads as it stands, as files of older versions do.
    void unmarkedTextIsReadAsItStands()
    {
        TSettingsStore::Node root;
        const QString xml = QStringLiteral("<?xml version=\"1.0\"?><Configuration><A>C:\\u0041\\\\</A>"
                                           "<B escaped=\"1\">C:\\u0041\\\\</B></Configuration>");
        QVERIFY(TSettingsStore::ParseXml(xml.toUtf8(), root));
        // Without the mark all backslashes stay: the doubled one at the end is still two
        // characters.
        QCOMPARE(root.Children.at(0).Text, QStringLiteral("C:\\u0041\\\\"));
        QCOMPARE(root.Children.at(1).Text, QStringLiteral("C:A\\"));
    }

    // A save that fails at any point leaves the previous file exactly as it was.
    void failedWriteLeavesThePreviousFile_data()
    {
        QTest::addColumn<qint64>("failAt");
        QTest::newRow("before the first byte") << qint64(0);
        QTest::newRow("half way") << qint64(4096);
        // The size of the document is not known when the rows are made, so -1 stands for the start
        // of the last block and is worked out in the test.
        QTest::newRow("at the last block") << qint64(-1);
    }
    void failedWriteLeavesThePreviousFile()
    {
        QFETCH(qint64, failAt);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("corvana-setttings.xml"));
        TSettingsStore before(file);
        fill(before, QStringLiteral("old"));
        QVERIFY(before.Flush());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray old = f.readAll();
        f.close();

        TSettingsStore s(file);
        QCOMPARE(s.Reload().Outcome, TSettingsStore::ReadOutcome::Read);
        fill(s, QStringLiteral("new"), 80);
        const qint64 size = s.ToXml().size();
        // With more than three blocks of 4096, the three points of failure are really different
        // places.
        QVERIFY(size > 3 * 4096);
        // Rounds down to the start of the last block: a size of 20000 gives 19999 / 4096 = 4, so
        // 16384. Subtracting 1 matters for an exact multiple: 16384 gives 12288, where a block
        // still follows, and not the end of the document.
        const qint64 at = failAt < 0 ? (size - 1) / 4096 * 4096 : failAt;
        // The hook is static and so applies to all stores. It reports a failure as soon as the
        // count of written bytes reaches the chosen point; with 0 that is at once.
        TSettingsStore::SetWriteFaultHook([at](qint64 written) { return written >= at; });
        const bool written = s.Flush();
        // The hook is removed before the first check, because a failing QVERIFY leaves the method
        // and the hook would then spoil later writes.
        TSettingsStore::SetWriteFaultHook({});
        QVERIFY(!written);
        QVERIFY(!s.LastError().isEmpty());

        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), old);
        f.close();
        // The folder must hold the settings file alone, so the failed write has also cleaned up
        // what it had begun.
        QCOMPARE(filesIn(dir.path()), QStringList{QStringLiteral("corvana-setttings.xml")});

        // The next write that succeeds writes the whole new document.
        QVERIFY(s.Flush());
        TSettingsStore back(file);
        back.Reload();
        // The store kept its new values through the failure: 80 hosts, where the old file had 60.
        QCOMPARE(back.ReadInteger(QStringLiteral("RegisteredServers\\Count"), 0), 80);
        QCOMPARE(back.ReadString(path(79, "ServerNameOrIP")), QStringLiteral("new-host-79"));
    }

    void unparsableFileIsKeptBeside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut off") << QByteArray("<?xml version=\"1.0\"?><Configuration><RegisteredServers><Count>2");
        QTest::newRow("not XML") << QByteArray("\x00\x01garbage\xFF", 10);
        // This is well-formed XML, but the root must be Configuration.
        QTest::newRow("another root") << QByteArray("<?xml version=\"1.0\"?><Other/>");
        // The entity nbsp belongs to HTML; XML itself predefines only amp, lt, gt, quot and apos.
        QTest::newRow("unknown entity") << QByteArray("<Configuration><A>&nbsp;</A></Configuration>");
        // A file without content is there all the same, and counts as unparsable rather than as
        // missing.
        QTest::newRow("empty file") << QByteArray("");
    }
    void unparsableFileIsKeptBeside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("corvana-setttings.xml"));
        {
            // Both files are closed at the end of this block, so their content is on disk before
            // the store reads it.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
            // An older copy beside it is not overwritten either.
            QFile old(file + QStringLiteral(".bak"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("older copy");
        }
        TSettingsStore s(file);
        const TSettingsStore::ReloadResult r = s.Reload();
        QCOMPARE(r.Outcome, TSettingsStore::ReadOutcome::Unparsable);
        QVERIFY(r.FirstReport);
        QVERIFY(r.NewBackup);
        QVERIFY(!r.Protected);
        // The plain .bak name is taken by the older copy, so the next free name has the number 2.
        QCOMPARE(r.BackupFileName, file + QStringLiteral(".bak-2"));
        QFile backup(r.BackupFileName);
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), content);
        backup.close();
        // Nothing of the broken file is used, not even the part before the cut in the first row.
        QVERIFY(!s.PathExists(QStringLiteral("RegisteredServers")));

        // Read again, the same file is neither copied nor reported again.
        const TSettingsStore::ReloadResult again = s.Reload();
        QCOMPARE(again.Outcome, TSettingsStore::ReadOutcome::Unparsable);
        QVERIFY(!again.FirstReport);
        QVERIFY(!again.NewBackup);
        // The settings file, the older copy and the one new backup.
        QCOMPARE(filesIn(dir.path()).size(), 3);

        // After the backup the store can be written again, and its new document replaces the
        // broken file.
        s.WriteInteger(QStringLiteral("RegisteredServers\\Count"), 0);
        QVERIFY(s.Flush());
        QCOMPARE(s.Reload().Outcome, TSettingsStore::ReadOutcome::Read);
        // Neither the second reading nor the write has touched the two copies.
        QVERIFY(backup.open(QIODevice::ReadOnly));
        QCOMPARE(backup.readAll(), content);
        QFile old(file + QStringLiteral(".bak"));
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("older copy"));
    }

    // A value that is marked escaped but is no valid escape spoils only its own part.
    void badEscapeIsUnreadableAlone()
    {
        TSettingsStore::Node root;
        const QString xml = QStringLiteral(
            "<Configuration><RegisteredServers><Server0><Password escaped=\"1\">\\u00zz</Password></Server0>"
            "<Server1><Password>ok</Password></Server1></RegisteredServers></Configuration>");
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("s.xml"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(xml.toUtf8());
        f.close();
        TSettingsStore s(file);
        QCOMPARE(s.Reload().Outcome, TSettingsStore::ReadOutcome::Read);
        // An unreadable value makes each element above it unreadable as well, but not the sibling
        // Server1. A caller can so leave out one host and keep the others.
        QVERIFY(!s.IsReadable(QStringLiteral("RegisteredServers\\Server0")));
        QVERIFY(!s.IsReadable(QStringLiteral("RegisteredServers")));
        QVERIFY(s.IsReadable(QStringLiteral("RegisteredServers\\Server1")));
        QCOMPARE(s.ReadString(QStringLiteral("RegisteredServers\\Server1\\Password")), QStringLiteral("ok"));
        // The element exists, so the default does not apply; the value reads as empty. Only
        // IsReadable tells it from a password that is really empty.
        QCOMPARE(s.ReadString(QStringLiteral("RegisteredServers\\Server0\\Password"), QStringLiteral("none")),
                 QString());

        // The spoilt value keeps its text: written back, moved or not, it reads as before.
        const std::optional<TSettingsStore::Node> entry = s.Subtree(QStringLiteral("RegisteredServers\\Server0"));
        QVERIFY(entry);
        // The copy goes to a second place while the original stays, which is why the text is
        // expected twice below.
        s.WriteSubtree(QStringLiteral("RegisteredServers\\Server7"), *entry);
        QVERIFY(s.Flush());
        QFile written(file);
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QString text = QStringDecoder(QStringConverter::Utf16LE)(written.readAll());
        // The mark and the raw text must both be kept. Without the mark the text would turn into a
        // readable value, and with the backslash escaped again it would read as a different one.
        QCOMPARE(text.count(QStringLiteral("<Password escaped=\"1\">\\u00zz</Password>")), 2);
        TSettingsStore again(file);
        QCOMPARE(again.Reload().Outcome, TSettingsStore::ReadOutcome::Read);
        QVERIFY(!again.IsReadable(QStringLiteral("RegisteredServers\\Server7")));
        QVERIFY(again.IsReadable(QStringLiteral("RegisteredServers\\Server1")));
    }
};
CORVANA_TEST(SettingsFileTest)

#include "tst_SettingsFile.moc"
