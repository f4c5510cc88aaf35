#pragma once
// The console's settings file: an XML document in UTF-16 whose root is "Configuration" and
// whose values sit in nested elements named by the parts of a path such as
// "RegisteredServers\Server0\UserName". The store keeps the document in memory; Reload()
// reads the file again and Flush() writes it whole.
//
// Writing replaces the file in one step (a new file renamed over the old one, readable and
// writable by the user only), so a failure leaves the previous file as it was. A file that
// cannot be parsed is copied beside itself before anything can overwrite it; when even the
// copy fails, Flush() refuses to write over it.
//
// Characters XML cannot hold (most control characters, unpaired surrogates, U+FFFE and
// U+FFFF) are written as "\uXXXX" inside an element marked escaped="1", where a backslash is
// written "\\"; elements without the mark are read as they stand, so files of older
// versions read unchanged. A marked element whose text is no valid escape reads as empty
// and makes its part of the document unreadable (IsReadable) without spoiling the rest; it
// keeps its text as the file holds it and is written back so.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class TSettingsStore {
public:
    struct Node {
        QString Name;
        QString Text;
        std::vector<Node> Children;
        bool Unreadable = false; // Text is marked escaped but is no valid escape: kept as the file had it
    };

    enum class ReadOutcome { Read, Missing, Unparsable };
    struct ReloadResult {
        ReadOutcome Outcome = ReadOutcome::Missing;
        // The unparsable bytes were met for the first time (later reloads of the same bytes
        // make no further copy and need not be reported again).
        bool FirstReport = false;
        // A copy of the unparsable file was made by this reload.
        bool NewBackup = false;
        QString BackupFileName;
        // The unparsable file could not be copied: it will not be overwritten.
        bool Protected = false;
        QString Error;
    };

    explicit TSettingsStore(QString FileName = {});

    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &FileName);

    // Reads the file again; a missing or unparsable file leaves an empty document.
    ReloadResult Reload();

    bool PathExists(const QString &Path) const;
    QString ReadString(const QString &Path, const QString &Default = {}) const;
    // The text as a signed 32-bit decimal number; Default when missing or not a number.
    int ReadInteger(const QString &Path, int Default = 0) const;
    // The names of the elements directly below Path, in document order.
    QStringList ChildNames(const QString &Path) const;
    bool HasChildren(const QString &Path) const;
    // False when the element or anything below it holds a value that cannot be read.
    bool IsReadable(const QString &Path) const;
    void WriteString(const QString &Path, const QString &Value);
    void WriteInteger(const QString &Path, int Value);
    // Removes the element and everything below it; nothing when it does not exist.
    void DeletePath(const QString &Path);
    // The element at Path with everything below it, as it stands; null when it does not exist.
    std::optional<Node> Subtree(const QString &Path) const;
    // Puts a copy of Element at Path (named by Path's last part), replacing what stood there.
    void WriteSubtree(const QString &Path, const Node &Element);

    // Writes the whole document to the file. False (with LastError) when it was not written;
    // the file then holds what it held before.
    bool Flush();
    QString LastError() const { return m_lastError; }

    // The document, to undo changes of a save that fails half way.
    Node Snapshot() const { return m_root; }
    void Restore(const Node &Root) { m_root = Root; }

    // The file's bytes for the document, and the document of a file's bytes.
    QByteArray ToXml() const;
    static bool ParseXml(const QByteArray &Bytes, Node &Root, QString *Error = nullptr);

    // Tests: asked before each block the writer writes, with the bytes written so far;
    // true makes the write fail there. Empty: no fault.
    using WriteFaultHook = std::function<bool(qint64 written)>;
    static void SetWriteFaultHook(WriteFaultHook Hook);

    static QString RootName() { return QStringLiteral("Configuration"); }

private:
    const Node *find(const QString &Path) const;
    Node &make(const QString &Path);

    QString m_fileName;
    Node m_root;
    QString m_lastError;
    QByteArray m_badContent; // the unparsable bytes already met
    bool m_seenBad = false;
    bool m_protected = false;
};

// Where the console keeps its settings file: directly in the user's data folder (the
// roaming application data of the desktop), or in the folder CORVANA_SETTINGS_DIR names
// (the tests' own folder), or the one SetSettingsFolder() set last.
QString SettingsFolder();
void SetSettingsFolder(const QString &Folder); // empty: back to the default
QString SettingsFileName();                    // SettingsFolder() + "/corvana-setttings.xml"
