#pragma once
// Stored host passwords of older settings files: a Vigenère cipher over bytes, keyed per
// host by the host's name enciphered with the console's scrambling key. Texts become bytes
// and back through one fixed 8-bit code page (Windows-1252), so every byte value has exactly
// one character and every scrambled text reads back to the bytes that made it.
#include <QByteArray>
#include <QString>

namespace AnsiCodePage {
// Each character to its byte; a character the code page lacks becomes '?'.
QByteArray FromUnicode(const QString &Text);
// Each byte to its character; never fails (the five bytes the code page leaves free stand
// for the control characters of the same number).
QString ToUnicode(const QByteArray &Bytes);
} // namespace AnsiCodePage

class TVigenereCipher {
public:
    QString Key;

    // Adds (subtracts) key byte i mod n to data byte i, modulo 256; an empty key leaves the
    // data as it is. The result is as long as the data; zero bytes are data like any other.
    static QByteArray EncodeBytes(const QByteArray &Data, const QByteArray &Key);
    static QByteArray DecodeBytes(const QByteArray &Data, const QByteArray &Key);

    // The same over texts, through the code page.
    QString EncodeString(const QString &Data) const;
    QString DecodeString(const QString &Data) const;
};

// The key a host's password is scrambled with: its name enciphered with ScramblingKey.
QString ServerScrambleKey(const QString &ServerNameOrIP, const QString &ScramblingKey);

// The console's scrambling key: the value "Passwords/ScramblingKey" of the console's
// settings ("Zendrik/Corvana.ini" in the user's configuration folder) when it is set, else
// the built-in default. Files are readable only with the key that wrote them.
QString ScramblingKey();
QString DefaultScramblingKey();
