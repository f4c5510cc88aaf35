/*
 * Turns texts into bytes of an 8-bit code page, shifts those bytes by a repeating key and turns
 * the result back into text, in either direction. A host's key comes from the same cipher: the
 * host's name is enciphered with the console's key, so reading a password back needs the name
 * letter for letter as it was. The console's key is looked up in an ini file first and falls back
 * to a constant.
 */
#include "console/settings/PasswordScrambler.h"

#include <QSettings>
#include <QStandardPaths>
#include <array>

namespace {

// Windows-1252 from 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The byte for a code point, or -1 when there is none. Entry i of kHigh belongs to byte 0x80 + i,
// so U+20AC, at entry 0, gives 0x80.
int byteOf(char32_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return int(c);
    for (int i = 0; i < int(kHigh.size()); ++i)
        if (kHigh[size_t(i)] == c)
            return 0x80 + i;
    return -1;
}

} // namespace

QByteArray AnsiCodePage::FromUnicode(const QString &Text)
{
    QByteArray out;
    out.reserve(Text.size());
    // Goes by whole code points, so a surrogate pair becomes one '?' and not two.
    for (const char32_t c : Text.toUcs4()) {
        const int b = byteOf(c);
        out.append(char(b < 0 ? '?' : b));
    }
    return out;
}

QString AnsiCodePage::ToUnicode(const QByteArray &Bytes)
{
    QString out;
    out.reserve(Bytes.size());
    for (const char ch : Bytes) {
        // A plain char may be signed; without the cast a byte such as 0x80 would be negative and
        // miss the table.
        const auto b = static_cast<unsigned char>(ch);
        out.append(QChar(b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b)));
    }
    return out;
}

QByteArray TVigenereCipher::EncodeBytes(const QByteArray &Data, const QByteArray &Key)
{
    if (Key.isEmpty())
        return Data;
    QByteArray out(Data.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < Data.size(); ++i)
        out[i] = char((static_cast<unsigned char>(Data[i]) + static_cast<unsigned char>(Key[i % Key.size()])) & 0xFF);
    return out;
}

QByteArray TVigenereCipher::DecodeBytes(const QByteArray &Data, const QByteArray &Key)
{
    if (Key.isEmpty())
        return Data;
    QByteArray out(Data.size(), Qt::Uninitialized);
    // The difference may be negative, and the mask brings it back into a byte: 0x10 - 0x20 is kept
    // as 0xF0, which undoes 0xF0 + 0x20 = 0x110 kept as 0x10.
    for (qsizetype i = 0; i < Data.size(); ++i)
        out[i] = char((static_cast<unsigned char>(Data[i]) - static_cast<unsigned char>(Key[i % Key.size()])) & 0xFF);
    return out;
}

QString TVigenereCipher::EncodeString(const QString &Data) const
{
    return AnsiCodePage::ToUnicode(EncodeBytes(AnsiCodePage::FromUnicode(Data), AnsiCodePage::FromUnicode(Key)));
}

QString TVigenereCipher::DecodeString(const QString &Data) const
{
    return AnsiCodePage::ToUnicode(DecodeBytes(AnsiCodePage::FromUnicode(Data), AnsiCodePage::FromUnicode(Key)));
}

QString ServerScrambleKey(const QString &ServerNameOrIP, const QString &ScramblingKey)
{
    TVigenereCipher cipher;
    cipher.Key = ScramblingKey;
    return cipher.EncodeString(ServerNameOrIP);
}

QString DefaultScramblingKey()
{
    return QStringLiteral("k7#Qm2vR9!xT4pW8zL6nB3sD5hJ");
}

QString ScramblingKey()
{
    const QString file =
        QStandardPaths::locate(QStandardPaths::GenericConfigLocation, QStringLiteral("Zendrik/Corvana.ini"));
    if (!file.isEmpty()) {
        const QSettings s(file, QSettings::IniFormat);
        // A value that is present but empty still counts as set, and an empty key leaves texts
        // unshifted.
        const QVariant v = s.value(QStringLiteral("Passwords/ScramblingKey"));
        if (v.isValid())
            return v.toString();
    }
    return DefaultScramblingKey();
}
