#pragma once
// Read-only access to the local computer's registry values the program needs. On this
// platform the values live in INI files, one section per key path:
//
//   [SOFTWARE\Zendrik\Velmora]
//   Version=2.1
//
// IniRegistry reads "Zendrik/local-registry.ini" in the user's configuration folder first,
// then in the system's ($XDG_CONFIG_HOME, then $XDG_CONFIG_DIRS, e.g. ~/.config and /etc/xdg).
// Reading never creates a file, folder, key or value; writeString() is the installer's.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace corvana {

class LocalRegistry {
public:
    struct StringRead {
        bool keyOpened = false;        // the key exists and could be read
        std::optional<QString> value;  // absent when the key has no such value
    };

    virtual ~LocalRegistry() = default;
    // Key paths and value names compare without regard to case, as the registry does.
    virtual StringRead readString(const QString &keyPath, const QString &valueName) const = 0;

    // The process-wide registry: IniRegistry over the default files unless a test set another.
    static std::shared_ptr<LocalRegistry> instance();
    static void setInstance(std::shared_ptr<LocalRegistry> registry); // nullptr restores the default
};

class IniRegistry final : public LocalRegistry {
public:
    // Files are searched in order; the first that holds the key answers for it.
    explicit IniRegistry(QStringList files = defaultFiles());
    StringRead readString(const QString &keyPath, const QString &valueName) const override;

    static QStringList defaultFiles();
    // The user's file, where an installer run by the user writes: the first of defaultFiles().
    static QString userFile();

    // Sets one value in a file as an installer sets it in the registry: the key's section
    // and the file are made when missing, every other line stays as it was. The file is
    // replaced in one step. False (with the reason in *error) when it cannot be written.
    static bool writeString(const QString &file, const QString &keyPath, const QString &valueName,
                            const QString &value, QString *error = nullptr);

private:
    QStringList m_files;
};

} // namespace corvana
