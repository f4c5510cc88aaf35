// The popup menu's file operations: copy and paste, rename, delete, new folder; each
// opens a connection of its own. Whether the operand is a folder is taken from the item
// it is the path of (or from the host for a typed path), never from a type text.
#include "filebrowser/BrowserPrompts.h"
#include "filebrowser/FrmMain.h"
#include "filebrowser/FrmMainShared.h"
#include "filebrowser/RemotePaths.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/ObjectPath.h"
#include "platform/wmi/Processes.h"
#include "platform/wmi/ReturnCodes.h"

#include <QLineEdit>
#include <QTreeWidget>

using namespace filebrowser;

namespace filebrowser {

// Rethrows the exception being handled to learn its type, so one catch (...) in a handler is
// enough to get a text for whatever arrived. With no exception being handled, the bare throw ends
// the program.
QString failureText(const QString &operation)
{
    const QString what = operation.isEmpty() ? QString() : operation + QStringLiteral(": ");
    try {
        throw;
    } catch (const wmi::WmiError &e) {
        return what + e.message() + QStringLiteral(" (code 0x") +
               QString::number(e.code(), 16).toUpper().rightJustified(8, QLatin1Char('0')) + QLatin1Char(')');
    } catch (const corvana::Exception &e) {
        return what + e.message();
    } catch (const std::exception &e) {
        return what + QString::fromLocal8Bit(e.what());
    } catch (...) {
        return what + QStringLiteral("a failure that is no exception of the program");
    }
}

// Rethrows as failureText does, so a handler may call the two in either order. An exception of
// another family has no stack text and gives an empty string.
QString failureTrace()
{
    try {
        throw;
    } catch (const corvana::Exception &e) {
        return e.stackText();
    } catch (...) {
        return QString();
    }
}

} // namespace filebrowser

namespace {

int returnValueOf(const wmi::Object &out)
{
    const wmi::WmiValue v = out.Get(QStringLiteral("ReturnValue"));
    // A method that hands back no ReturnValue counts as done, since 0 is what checkCode takes for
    // success.
    return v.isNull() ? 0 : int(v.toUInt64());
}

const QString kDataFile = QStringLiteral("CIM_DataFile");
const QString kDirectory = QStringLiteral("CIM_Directory");

QString methodOf(bool folder, const QString &method) { return (folder ? kDirectory : kDataFile) + QLatin1Char('.') + method; }

} // namespace

// ---- workers ----

wmi::Services TFrmMain::connectOwn()
{
    wmi::Locator locator;
    return locator.ConnectServer(FComputer, QStringLiteral("root\\CIMV2"), FUser, FPassword);
}

wmi::Object TFrmMain::fileObject(wmi::Services &Services, bool Folder, const QString &Path)
{
    // Fetches the object from the host, so a path that names no such file or folder raises an
    // exception; operandIsFolder relies on this.
    return Services.Get(wmi::fileObjectPath(Folder ? kDirectory : kDataFile, Path));
}

namespace {
// One call of a file method with the destination as FileName (none for Delete).
int callFileMethod(wmi::Object target, const QString &method, const QVector<QPair<QString, wmi::WmiValue>> &args)
{
    // Stays null for a method without in-parameters and is passed on that way; the arguments are
    // then not used, which suits Delete's empty list.
    wmi::Object in;
    const wmi::Object params = target.Methods_(method).InParameters();
    if (!params.isNull()) {
        in = params.SpawnInstance_(0);
        for (const auto &a : args)
            in.Set(a.first, a.second);
    }
    return returnValueOf(target.ExecMethod_(method, in, 0));
}
} // namespace

int TFrmMain::CopyFile(const QString &SourceFileName, const QString &DestFileName)
{
    const BusyCursor busy;
    wmi::Services services = connectOwn();
    return callFileMethod(fileObject(services, false, SourceFileName), QStringLiteral("Copy"),
                          {{QStringLiteral("FileName"), wmi::WmiValue(DestFileName)}});
}

int TFrmMain::CopyFolder(const QString &SourceFolder, const QString &DestFolder, bool Recursive)
{
    const BusyCursor busy;
    wmi::Services services = connectOwn();
    const wmi::Object folder = fileObject(services, true, SourceFolder);
    if (!Recursive)
        return callFileMethod(folder, QStringLiteral("Copy"), {{QStringLiteral("FileName"), wmi::WmiValue(DestFolder)}});
    // CopyEx takes the recursion flag, which Copy lacks. The null StartFileName makes the copy
    // start from the beginning instead of resuming at a named file.
    return callFileMethod(folder, QStringLiteral("CopyEx"),
                          {{QStringLiteral("FileName"), wmi::WmiValue(DestFolder)},
                           {QStringLiteral("StartFileName"), wmi::WmiValue::null(wmi::CimType::String)},
                           {QStringLiteral("Recursive"), wmi::WmiValue(true)}});
}

int TFrmMain::DeleteFile(const QString &FileName)
{
    const BusyCursor busy;
    wmi::Services services = connectOwn();
    return callFileMethod(fileObject(services, false, FileName), QStringLiteral("Delete"), {});
}

int TFrmMain::DeleteFolder(const QString &FolderName)
{
    const BusyCursor busy;
    wmi::Services services = connectOwn();
    return callFileMethod(fileObject(services, true, FolderName), QStringLiteral("Delete"), {});
}

int TFrmMain::RenameFile(const QString &OldName, const QString &NewName)
{
    const BusyCursor busy;
    wmi::Services services = connectOwn();
    return callFileMethod(fileObject(services, false, OldName), QStringLiteral("Rename"),
                          {{QStringLiteral("FileName"), wmi::WmiValue(NewName)}});
}

int TFrmMain::RenameFolder(const QString &OldName, const QString &NewName)
{
    const BusyCursor busy;
    wmi::Services services = connectOwn();
    return callFileMethod(fileObject(services, true, OldName), QStringLiteral("Rename"),
                          {{QStringLiteral("FileName"), wmi::WmiValue(NewName)}});
}

int TFrmMain::CreateFolder(const QString &FolderName)
{
    if (!folderCommandProblem(FolderName).isEmpty())
        return -1;
    return CreateRemoteProcess(folderCommandLine(FolderName));
}

int TFrmMain::CreateRemoteProcess(const QString &CommandLine)
{
    const BusyCursor busy;
    wmi::Services services = connectOwn();
    const wmi::Object out = wmi::createHiddenProcess(services, CommandLine);
    // Create answers once the process is started and does not wait for its end. The 200 ms give a
    // short command such as MD time to finish before the caller lists folders again; the code
    // returned says nothing about how the command itself went.
    Waits::pause(200);
    return returnValueOf(out);
}

// ---- what the operand is ----

bool TFrmMain::operandIsFolder(const QString &Operand)
{
    if (Operand.isEmpty())
        return false;
    // The cheap answers come first: the selected list item, then the selected tree node. Only a
    // path that matches neither costs a connection. With node C:\VMs and item Disks, the operand
    // C:\VMs\Disks is answered from the item's FolderRole.
    const QTreeWidgetItem *node = TreeViewFolders->currentItem();
    if (const QTreeWidgetItem *item = ListViewFiles->currentItem(); item && node &&
                                                                    sameName(joinPath(GetNodePath(node), item->text(0)), Operand))
        return item->data(0, FolderRole).toBool();
    if (node && sameName(GetNodePath(node), Operand))
        return true;
    // A typed path: what the host holds there.
    try {
        const BusyCursor busy;
        wmi::Services services = connectOwn();
        fileObject(services, true, Operand);
        return true;
    } catch (...) {
        // A missing folder and a failed connection both land here, so false means only that no
        // folder was found; the callers then treat the operand as a file.
        corvana::LogSwallowed(lcFileBrowser(), QStringLiteral("Asking whether ") + Operand + QStringLiteral(" is a folder"),
                              FComputer);
        return false;
    }
}

QString TFrmMain::targetFolderOf(const QString &Operand)
{
    return operandIsFolder(Operand) ? Operand : folderPartOf(Operand);
}

void TFrmMain::rebuildTree()
{
    // Only the drives come back; the callers run SetPathClick afterwards to open the tree down to
    // a path again. A failed listing is shown here and not raised, so they go on regardless.
    TreeViewFolders->clear();
    ListViewFiles->clear();
    try {
        const BusyCursor busy;
        ListFolders();
    } catch (...) {
        showListingFailure(failureText(QStringLiteral("Listing the drives")), failureTrace());
    }
}

void TFrmMain::showFailure(const QString &What, const QString &Detail)
{
    ask(this, What + QStringLiteral(" failed.\n\n") + Detail, QMessageBox::Critical, QMessageBox::Ok);
}

void TFrmMain::showListingFailure(const QString &Detail, const QString &Trace)
{
    // One arg call fills both places in a single pass, so a %1 or %2 inside the host's text is
    // left as it is.
    ask(this, QStringLiteral("Message : %1 : Trace %2").arg(Detail, Trace), QMessageBox::Critical, QMessageBox::Ok);
}

bool TFrmMain::checkCode(const QString &What, const QString &Operation, int Code, const QString &CodeText)
{
    if (Code == 0)
        return true;
    showFailure(What, QStringLiteral("%1: %2 (code %3)").arg(Operation, CodeText).arg(Code));
    return false;
}

// ---- the menu ----

void TFrmMain::onCopy()
{
    CopiedFileOrFolder = FullPathText->text();
    // Decided now, while the path is still the current selection: by the time of the paste the
    // selection is the destination.
    CopyIsFolder = operandIsFolder(CopiedFileOrFolder);
}

void TFrmMain::onPaste()
{
    if (CopiedFileOrFolder.isEmpty())
        return;
    const QString source = CopiedFileOrFolder;
    const bool folder = CopyIsFolder;
    const QString target = joinPath(targetFolderOf(FullPathText->text()), lastComponent(source));
    if (folder) {
        QString inner = target;
        QString outer = source;
        while (inner.endsWith(QLatin1Char('\\')))
            inner.chop(1);
        while (outer.endsWith(QLatin1Char('\\')))
            outer.chop(1);
        QStringList parts;
        SplitPath(outer, parts);
        QStringList shared;
        SplitPath(ExtractBasePath(inner, outer), shared);
        // The shared path ends in a backslash, so its split has an extra empty part, hence the -
        // 1. Copying C:\VMs (2 parts) to C:\VMs\Disks\VMs shares C:\VMs\, which splits into 3, and
        // 3 - 1 = 2 refuses it. A target C:\VMsOld\VMs shares only C:\, and 2 - 1 = 1 lets it
        // through. A target equal to the source is refused too.
        if (shared.size() - 1 == parts.size()) {
            ask(this,
                QStringLiteral("\"%1\" cannot be pasted into \"%2\": a folder cannot be copied into itself or into a "
                               "folder inside it.")
                    .arg(source, folderPartOf(target)),
                QMessageBox::Warning, QMessageBox::Ok);
            return;
        }
    }
    // Any answer but Yes leaves the path marked, so it can still be pasted elsewhere.
    if (ask(this, QStringLiteral("Copy \"%1\" to \"%2\"?").arg(source, target), QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    bool copied = false;
    try {
        const int rv = folder ? CopyFolder(source, target, true) : CopyFile(source, target);
        copied = checkCode(QStringLiteral("Paste"), methodOf(folder, folder ? QStringLiteral("CopyEx") : QStringLiteral("Copy")),
                           rv, wmi::logicalFileCodeText(quint32(rv)));
    } catch (...) {
        showFailure(QStringLiteral("Paste"), failureText(methodOf(folder, QStringLiteral("Copy"))));
    }
    // The mark goes after a failed paste as well as a successful one: each Copy allows one
    // attempt.
    CopiedFileOrFolder.clear();
    if (copied && folder)
        rebuildTree(); // the tree shows the new folder
    SetPathClick();
}

void TFrmMain::onRename()
{
    const QString operand = FullPathText->text();
    // Renaming drops the path marked by Copy: it is overwritten here and cleared at the end, even
    // when the user cancels.
    CopiedFileOrFolder = operand;
    const QString name = lastComponent(operand);
    // A cancelled prompt gives the old name back, which the test below takes as nothing to do.
    // That test regards case, so changing disks to Disks does go to the host.
    const QString answer = inputText(this, QStringLiteral("Rename"),
                                     QStringLiteral("Enter ne name for \"") + name + QLatin1Char('"'), name)
                               .value_or(name);
    bool renamedFolder = false;
    if (answer != name) {
        // Rename takes the full new path. folderPartOf keeps the backslash, so C:\VMs\old.iso and
        // new.iso give C:\VMs\new.iso.
        const QString newPath = folderPartOf(operand) + answer;
        const bool folder = operandIsFolder(operand);
        try {
            const int rv = folder ? RenameFolder(operand, newPath) : RenameFile(operand, newPath);
            renamedFolder = checkCode(QStringLiteral("Rename"), methodOf(folder, QStringLiteral("Rename")), rv,
                                      wmi::logicalFileCodeText(quint32(rv))) &&
                            folder;
        } catch (...) {
            showFailure(QStringLiteral("Rename"), failureText(methodOf(folder, QStringLiteral("Rename"))));
        }
    }
    // The old path may no longer exist, so the walk goes to the folder that held it.
    FullPathText->setText(folderPartOf(operand));
    CopiedFileOrFolder.clear();
    if (renamedFolder)
        rebuildTree(); // the tree shows the new name
    SetPathClick();
}

void TFrmMain::onDelete()
{
    const QString operand = FullPathText->text();
    if (ask(this, QStringLiteral("Delete ") + operand + QLatin1Char('?'), QMessageBox::Warning,
            QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    const bool folder = operandIsFolder(operand);
    try {
        const int rv = folder ? DeleteFolder(operand) : DeleteFile(operand);
        // The result is not needed: the tree is rebuilt either way, to show what the host holds
        // after a refusal too.
        checkCode(QStringLiteral("Delete"), methodOf(folder, QStringLiteral("Delete")), rv,
                  wmi::logicalFileCodeText(quint32(rv)));
    } catch (...) {
        showFailure(QStringLiteral("Delete"), failureText(methodOf(folder, QStringLiteral("Delete"))));
    }
    rebuildTree();
    FullPathText->setText(operand);
    SetPathClick(); // as far down as the path still exists
}

void TFrmMain::onNewFolder()
{
    const std::optional<QString> answer = inputText(this, QStringLiteral("New Folder"),
                                                    QStringLiteral("Specify the name for the new folder."),
                                                    QStringLiteral("New Folder"));
    if (!answer)
        return;
    const QString path = joinPath(targetFolderOf(FullPathText->text()), *answer);
    // CreateFolder makes the same test but can only answer -1; asking here first lets the message
    // name the character.
    const QString problem = folderCommandProblem(path);
    if (!problem.isEmpty()) {
        ask(this,
            QStringLiteral("The folder \"%1\" cannot be made: its path holds %2, which the command line that makes "
                           "folders on the host would not pass on as it stands.")
                .arg(path, problem),
            QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    try {
        const int rv = CreateFolder(path);
        // A 0 means only that the command was started; whether the folder exists is checked at the
        // end.
        if (!checkCode(QStringLiteral("New folder"), QStringLiteral("Win32_Process.Create"), rv,
                       wmi::processCreateCodeText(quint32(rv))))
            return;
    } catch (...) {
        showFailure(QStringLiteral("New folder"), failureText(QStringLiteral("Win32_Process.Create")));
        return;
    }
    rebuildTree();
    FullPathText->setText(path);
    SetPathClick(); // selects the new folder
    const QTreeWidgetItem *node = TreeViewFolders->currentItem();
    // Backslashes typed at the end are cut, since GetNodePath gives none and the comparison would
    // fail.
    QString made = path;
    while (made.endsWith(QLatin1Char('\\')))
        made.chop(1);
    // SetPathClick goes only as far as the parts are listed, so a folder that was not made leaves
    // a node higher up selected, or none, and the paths differ.
    if (!node || !sameName(GetNodePath(node), made))
        ask(this,
            QStringLiteral("The folder \"%1\" was not made on %2: the command that makes it ended without it.")
                .arg(path, FComputer),
            QMessageBox::Warning, QMessageBox::Ok);
}
