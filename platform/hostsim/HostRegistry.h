#pragma once
// A simulated host's registry and the processes started on it. Both belong to the host's
// model and are used under the host's lock.
//
// Registry paths are relative to a hive, backslash-separated, matched without regard to
// case and kept in the case they were created with. A lab file fills the registry under the
// host's "registry" key:
//
//     "registry": {
//       "HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\services\\Pellinor": {
//         "ImagePath": { "type": "REG_EXPAND_SZ", "value": "%SystemRoot%\\pellinor.exe" },
//         "DisplayName": "Pellinor",                 // a plain text is a REG_SZ
//         "Start": { "type": "REG_DWORD", "value": 2 }
//       },
//       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Empty": {}       // a key without values
//     }
#include "platform/wmi/WmiValue.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace hostsim {

class Host;

namespace reg {
// The hives by the numbers StdRegProv takes (hDefKey).
enum Hive : quint32 {
    ClassesRoot = 2147483648u,
    CurrentUser = 2147483649u,
    LocalMachine = 2147483650u,
    Users = 2147483651u,
    CurrentConfig = 2147483653u,
};
// Value types as EnumValues reports them.
enum Type : qint32 { Sz = 1, ExpandSz = 2, Binary = 3, DWord = 4, MultiSz = 7, QWord = 11 };

// Win32 codes StdRegProv returns (WinError.h).
enum Code : quint32 {
    Success = 0,
    FileNotFound = 2,      // no such key or value
    AccessDenied = 5,
    InvalidHandle = 6,     // an hDefKey that is no hive
    InvalidParameter = 87,
    TypeMismatch = 2147749893u, // WBEM_E_TYPE_MISMATCH: the value has another type
};

// "HKEY_LOCAL_MACHINE" / "HKLM" and the other hive names; nullopt for anything else.
std::optional<Hive> hiveOfName(const QString &name);
} // namespace reg

struct RegistryValue {
    QString name; // empty: the key's default value
    reg::Type type = reg::Sz;
    QString text;       // Sz, ExpandSz
    QStringList texts;  // MultiSz
    quint64 number = 0; // DWord, QWord
    QByteArray bytes;   // Binary
};

struct RegistryKey {
    QString name;
    std::vector<RegistryValue> values;             // in the order they were written
    std::vector<std::unique_ptr<RegistryKey>> subkeys; // in the order they were made

    RegistryKey *subkey(const QString &name) const;  // without regard to case
    RegistryValue *value(const QString &name);
    const RegistryValue *value(const QString &name) const;
    bool removeValue(const QString &name);
};

class RegistryStore {
public:
    RegistryStore();
    // The key at path below the hive; null when it or a key above it is missing.
    RegistryKey *find(reg::Hive hive, const QString &path) const;
    // Makes every missing key on the path; returns the last.
    RegistryKey &create(reg::Hive hive, const QString &path);
    // Writes (or replaces) a value, making the key when needed.
    void write(reg::Hive hive, const QString &path, RegistryValue value);

private:
    std::unique_ptr<RegistryKey> m_hives[5];
    RegistryKey *hiveRoot(reg::Hive hive) const;
};

// The environment references a host expands (%SystemRoot%, %windir%, %SystemDrive%,
// %ProgramFiles%, %ProgramData%, %COMPUTERNAME%, …). A reference to a variable the host does
// not define stays as it is.
QString expandEnvironment(Host &host, const QString &text);

struct StartedProcess {
    quint32 processId = 0;
    QString commandLine;
    QString currentDirectory; // empty: the provider's own
    std::optional<quint16> showWindow;
    QDateTime createdUtc;
};

class ProcessStore {
public:
    // Every process started through Win32_Process.Create, oldest first. Nothing is ever
    // run on this machine.
    std::vector<StartedProcess> started;
    quint32 nextProcessId = 4100;
    // Set by a test or the lab ("processes": { "createReturnValue": 2 }): Create answers
    // this code and starts nothing when it is not 0; unset, every start goes through.
    std::optional<quint32> createReturnValue;
};

// The folder of the console's folder command: cmd /C "MD """<folder>"""" (the words and
// the switch without regard to case); nullopt for any other command line.
std::optional<QString> folderOfMdCommand(const QString &commandLine);

} // namespace hostsim
