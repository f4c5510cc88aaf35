#pragma once
// The computer the program runs on, as the automatic disk attach and detach sees it: its
// registry under HKEY_LOCAL_MACHINE (where the companion service's assignments live) and its
// files by Windows paths (a machine's snapshot configuration files, when this computer is
// the host itself). Any thread may ask.
//
// On this platform the local computer is the simulated "." host: the program's start-up and
// the tests install a LocalSide backed by it (platform/hostsim/SimulatedLocalSide.h). Until
// one is installed the local side has no keys and no files and refuses every write, so
// nothing here ever touches a real system folder.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvana {

class LocalSide {
public:
    virtual ~LocalSide() = default;

    // ---- registry (HKEY_LOCAL_MACHINE; key paths and value names without regard to case) ----
    // The key's value names in the order the registry lists them (the default value is not
    // listed); nullopt when the key is not there. Reading never makes the key.
    virtual std::optional<QStringList> valueNames(const QString &keyPath) const = 0;
    // A string value, its environment references expanded; nullopt when the key or the
    // value is not there or holds no string.
    virtual std::optional<QString> expandedString(const QString &keyPath, const QString &valueName) const = 0;
    // Writes an expandable string, making the key (and the keys above it) when missing.
    virtual bool setExpandedString(const QString &keyPath, const QString &valueName, const QString &value,
                                   QString *error = nullptr) = 0;
    // False when the key or the value is not there.
    virtual bool deleteValue(const QString &keyPath, const QString &valueName, QString *error = nullptr) = 0;

    // ---- files (full Windows paths, C:\...; without regard to case) ----
    virtual bool fileExists(const QString &path) const = 0;
    // The whole content; nullopt when there is no such file (or it is a folder).
    virtual std::optional<QByteArray> readFile(const QString &path) const = 0;
    // Replaces the file's content in one step (readers see the old or the new content,
    // never a part), making the file when missing; its folder must exist.
    virtual bool replaceFile(const QString &path, const QByteArray &content, QString *error = nullptr) = 0;

    // The process-wide local side; setInstance(nullptr) puts back the empty one.
    static std::shared_ptr<LocalSide> instance();
    static void setInstance(std::shared_ptr<LocalSide> side);
};

} // namespace corvana
