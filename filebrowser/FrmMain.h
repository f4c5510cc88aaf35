#pragma once
// "Remote File Explorer": browses the drives, folders and files of one computer through a
// WMI connection of its own to its root\CIMV2, copies, pastes, renames and deletes them and
// makes folders; and hands back the path the user chose. It knows nothing of the rest of
// the program: it is given a computer, a user and a password. Everything runs on the GUI
// thread, behind a busy cursor: each call is an action the user asked for. Every failure
// and every code other than 0 a host gives is shown in the window with its text and code.
//
// As a path picker (every caller the same way):
//
//     TFrmMain browser;                          // no owner
//     browser.FComputer = host; browser.FUser = user; browser.FPassword = password;
//     browser.BtnConnectClick(browser.BtnConnect);  // connects and lists the drives,
//                                                // or says why it cannot
//     browser.FolderOnly->setChecked(true);      // a folder; unchecked: a file
//     browser.FullPathText->setText(start);      // a path on the host, may be empty
//     browser.SetPathClick();                    // walks the tree to it
//     if (browser.exec() == QDialog::Accepted)
//         chosen = browser.FullPathText->text(); // the item selected last, or what was typed
//
// The plain browser (no result) hides cancelButton and leaves the path empty.
#include "platform/wmi/Scripting.h"
#include "platform/wmi/ThreadScope.h"
#include "platform/wmi/WbemDateTime.h"

#include <QDialog>
#include <QIcon>
#include <QPushButton>
#include <QStringList>
#include <optional>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

class TFrmMain : public QDialog {
    Q_OBJECT
public:
    explicit TFrmMain(QWidget *parent = nullptr);
    ~TFrmMain() override;

    // The computer browsed ("localhost" at first) and the connection's credentials.
    QString FComputer;
    QString FUser;
    QString FPassword;
    const QString &Computer() const { return FComputer; }
    const QString &User() const { return FUser; }
    const QString &Password() const { return FPassword; }

    // File-name extensions in the order of the file list's images: "", ".folder", ".ISO",
    // ".VHD", ".VHDX", then those met at run time.
    QStringList FExtensions;
    // The path marked by Copy, and whether it is a folder.
    QString CopiedFileOrFolder;
    bool CopyIsFolder = false;

    // ---- controls ----
    QTreeWidget *TreeViewFolders = nullptr; // drives and folders
    QSplitter *splitter = nullptr;
    QTreeWidget *ListViewFiles = nullptr;   // the selected folder's folders and files
    QLineEdit *FullPathText = nullptr;      // the selected path: the picker's input and result
    QCheckBox *FolderOnly = nullptr;        // "Folders only", hidden: the folder-picker mode
    QPushButton *okButton = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *SetPath = nullptr;         // hidden
    QLineEdit *EditComputer = nullptr;      // hidden, as are the two below and their labels
    QLineEdit *EditUser = nullptr;
    QLineEdit *EditPassword = nullptr;
    QPushButton *BtnConnect = nullptr;      // hidden; its "Tag" property picks what it does
    QMenu *popupMenu = nullptr;
    QAction *renameAction = nullptr;
    QAction *copyAction = nullptr;
    QAction *pasteAction = nullptr;
    QAction *deleteAction = nullptr;
    QAction *newFolderAction = nullptr;

    // The list item's data: its image and whether the host listed it as a folder.
    enum ItemRole { ImageRole = Qt::UserRole + 1, FolderRole };

    // ---- the browser ----
    // Tag 0 connects and lists the drives; 1 disconnects and empties the tree and list.
    void BtnConnectClick(QObject *Sender);
    // Selects in tree and list the path written in FullPathText, part by part, as far as
    // the parts name what is listed.
    void SetPathClick();
    // The parts of a path between backslashes; an empty part for two in a row or a
    // trailing one; none for an empty text.
    static void SplitPath(const QString &Path, QStringList &sl);
    // The leading components both paths share, each followed by a backslash (without
    // regard to case); empty when the first ones differ.
    static QString ExtractBasePath(const QString &path1, const QString &path2);
    bool ConnectToServer();
    // No node: the drives; a node: its folders, as its children.
    void ListFolders(QTreeWidgetItem *Node = nullptr);
    // A folder's folders and files into the list.
    void ListFiles(QTreeWidgetItem *Node);
    // The file list's image of an extension (".iso"), added at its end when new.
    int GetIconIndex(const QString &extension);
    // C:\VMs\Disks for a folder's node, C: for a drive's.
    QString GetNodePath(const QTreeWidgetItem *Node) const;
    // A CIM date-time value as a local date-time; null gives 30 December 1899.
    QDateTime SWbemDateToDateTime(const wmi::WmiValue &value);

    // ---- file operations; each opens a connection of its own and gives the method's
    // ReturnValue (0 done), or raises what the host raised ----
    int CopyFile(const QString &SourceFileName, const QString &DestFileName);
    int CopyFolder(const QString &SourceFolder, const QString &DestFolder, bool Recursive);
    int DeleteFile(const QString &FileName);
    int DeleteFolder(const QString &FolderName);
    int RenameFile(const QString &OldName, const QString &NewName);
    int RenameFolder(const QString &OldName, const QString &NewName);
    // Starts the folder command for the full path: Create's ReturnValue, or -1 when the path
    // cannot go into a command line (nothing is started; RemotePaths.h says why).
    int CreateFolder(const QString &FolderName);
    // Starts the command line on the computer, hidden: Create's ReturnValue.
    int CreateRemoteProcess(const QString &CommandLine);

    // ---- event handlers ----
    void TreeViewFoldersChange(QTreeWidgetItem *Node);
    void ListViewFilesChange(QTreeWidgetItem *Item);
    void ListViewFilesDblClick();
    void FolderOnlyClick();
    // The popup menu's commands.
    void onRename();
    void onCopy();
    void onPaste();
    void onDelete();
    void onNewFolder();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTreeWidgetItem *FindChildNode(QTreeWidgetItem *Node, const QString &Text);
    QTreeWidgetItem *nodeOfPath(const QString &Path) const;
    void selectNode(QTreeWidgetItem *Node);
    // Whether the operand names a folder: the list item or tree node it is the path of, or
    // what the host holds there when it was typed.
    bool operandIsFolder(const QString &Operand);
    // Where a new folder or a pasted copy goes: the operand when it is a folder, else the
    // folder it lies in.
    QString targetFolderOf(const QString &Operand);
    void rebuildTree();
    wmi::Services connectOwn();
    wmi::Object fileObject(wmi::Services &Services, bool Folder, const QString &Path);
    // Shows what failed: what the user asked for, then the host's text and code.
    void showFailure(const QString &What, const QString &Detail);
    // A listing that failed: "Message : text : Trace stack".
    void showListingFailure(const QString &Detail, const QString &Trace);
    // A method's code other than 0, shown with its text; true when it was 0.
    bool checkCode(const QString &What, const QString &Operation, int Code, const QString &CodeText);
    void setConnectButton(int Tag);

    // WMI for the GUI thread when the program gave it none; first made, last gone.
    std::optional<wmi::ThreadScope> m_scope;
    std::optional<wmi::Locator> FSWbemLocator;
    wmi::Services FWMIService;
    wmi::WbemDateTime Dt;
    QVector<QIcon> treeImages;
    QVector<QIcon> fileImages;
    QList<QLabel *> hiddenLabels;
    QString m_connectFailure; // why the last connection failed, with the host's code
    bool m_placed = false;
};
