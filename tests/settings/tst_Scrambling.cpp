// Scrambled passwords of older settings files: the byte-wise cipher, the per-host key, the
// code page between bytes and text, and every byte value through a written file.
#include "SettingsFixture.h"
#include "support/TestRegistry.h"

using namespace settingstest;

namespace {
// The shift rotates the sequence without losing a value: with 131 the first byte is 0x83, index
// 125 holds 0 because 125 + 131 = 256, and each of the 256 values still occurs once.
QByteArray allBytes(int shift = 0)
{
    // The array may start uninitialised because the loop fills all 256 places.
    QByteArray b(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        b[i] = char((i + shift) & 0xFF);
    return b;
}
} // namespace

// The tests build on each other: the cipher on raw bytes, the code page that lets it work on text,
// the key made with both, and last the three together through a file.
class ScramblingTest : public QObject {
    Q_OBJECT
private slots:
    void cipher_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("enciphered");
        // The two key bytes alternate over the data: a+1, b+2, c+1, d+2, e+1 give b, d, d, f, f.
        QTest::newRow("key shorter than data repeats") << QByteArray("abcde") << QByteArray("\x01\x02", 2)
                                                      << QByteArray("bddff");
        // 0xFF + 2 and 0xFE + 3 are both 0x101, of which the low byte 0x01 is kept.
        QTest::newRow("sums wrap at 256") << QByteArray("\xFF\xFE", 2) << QByteArray("\x02\x03", 2)
                                         << QByteArray("\x01\x01", 2);
        // The explicit lengths matter here, since a QByteArray made from a plain literal ends at
        // its first zero byte.
        QTest::newRow("zero bytes are data") << QByteArray("\x00\x00\x00", 3) << QByteArray("\x05", 1)
                                            << QByteArray("\x05\x05\x05", 3);
        QTest::newRow("empty key changes nothing") << QByteArray("pass\x00word", 9) << QByteArray()
                                                  << QByteArray("pass\x00word", 9);
        QTest::newRow("key longer than data") << QByteArray("a") << QByteArray("\x01\x02\x03", 3) << QByteArray("b");
        QTest::newRow("empty data") << QByteArray() << QByteArray("key") << QByteArray();
    }
    // Each row is checked in both directions, so a wrong sum cannot be hidden by a decoder that
    // makes the same mistake.
    void cipher()
    {
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, enciphered);
        QCOMPARE(TVigenereCipher::EncodeBytes(data, key), enciphered);
        QCOMPARE(TVigenereCipher::DecodeBytes(enciphered, key), data);
    }

    void codePageHasOneCharacterPerByte()
    {
        const QString text = AnsiCodePage::ToUnicode(allBytes());
        QCOMPARE(text.size(), 256);
        // 256 different characters mean that no two bytes share one, without which the way back to
        // bytes could not be unique.
        QCOMPARE(QSet<QChar>(text.begin(), text.end()).size(), 256);
        QCOMPARE(AnsiCodePage::FromUnicode(text), allBytes());
        QCOMPARE(text.at(0x80), QChar(0x20AC)); // the euro sign of Windows-1252
        QCOMPARE(text.at(0x9F), QChar(0x0178));
        QCOMPARE(text.at(0xE9), QChar(0x00E9));
        // Characters outside the code page become question marks. The emoji is two UTF-16 units
        // but gives one mark, hence two marks in all.
        QCOMPARE(AnsiCodePage::FromUnicode(QStringLiteral("\u0142\U0001F600")), QByteArray("??"));
    }

    void serverKeyIsTheNameEnciphered()
    {
        const QString key = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0");
        const QString serverKey = ServerScrambleKey(QStringLiteral("hv1"), key);
        QCOMPARE(serverKey.size(), 3);
        // The sums are 0x68 + 0x41 = 0xA9, 0x76 + 0x42 = 0xB8 and 0x31 + 0x43 = 0x74. Two of them
        // lie beyond ASCII, so the comparison is made on code page bytes.
        const char expected[] = {char('h' + 'A'), char('v' + 'B'), char('1' + 'C')};
        QCOMPARE(AnsiCodePage::FromUnicode(serverKey), QByteArray(expected, 3));
        // An empty name gives an empty key, and with that the cipher leaves the data as it is.
        QCOMPARE(ServerScrambleKey(QString(), key), QString());
        QCOMPARE(DefaultScramblingKey().size(), 27);
        for (const QChar c : DefaultScramblingKey())
            QVERIFY(c.unicode() > 0x20 && c.unicode() < 0x7F);
    }

    // Every byte value, scrambled with a host's key, written to the file, read back and
    // deciphered, gives the same bytes.
    void everyByteValueRoundTripsThroughTheFile_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("shift");
        QTest::newRow("named host") << QStringLiteral("hv-prod-01.corvana.lab") << 0;
        // The shift puts each byte value at another position, so it meets another part of the
        // repeating key.
        QTest::newRow("named host, bytes shifted") << QStringLiteral("10.0.0.7") << 131;
        QTest::newRow("empty name: no scrambling") << QString() << 0;
    }
    void everyByteValueRoundTripsThroughTheFile()
    {
        QFETCH(QString, host);
        QFETCH(int, shift);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("corvana-setttings.xml"));
        // The text holds the zero character and the other control characters too, so the
        // unscrambled row also depends on the file's escaping.
        const QString password = AnsiCodePage::ToUnicode(allBytes(shift));

        TVigenereCipher cipher;
        cipher.Key = ServerScrambleKey(host, DefaultScramblingKey());
        const QString scrambled = cipher.EncodeString(password);
        if (host.isEmpty())
            QCOMPARE(scrambled, password);
        {
            // The writing store lives in its own block and is gone before the second store opens
            // the file.
            TSettingsStore out(file);
            out.WriteString(QStringLiteral("RegisteredServers\\Server0\\ServerNameOrIP"), host);
            out.WriteString(QStringLiteral("RegisteredServers\\Server0\\Password"), scrambled);
            QVERIFY(out.Flush());
        }
        TSettingsStore in(file);
        QCOMPARE(in.Reload().Outcome, TSettingsStore::ReadOutcome::Read);
        // The reader derives its key from the host name found in the file, so the name and the
        // password must both survive.
        TVigenereCipher reader;
        reader.Key = ServerScrambleKey(in.ReadString(QStringLiteral("RegisteredServers\\Server0\\ServerNameOrIP")),
                                       DefaultScramblingKey());
        const QString read = reader.DecodeString(in.ReadString(QStringLiteral("RegisteredServers\\Server0\\Password")));
        QCOMPARE(AnsiCodePage::FromUnicode(read), allBytes(shift));
        QCOMPARE(read, password);
    }
};
CORVANA_TEST(ScramblingTest)

#include "tst_Scrambling.moc"
