// The browser's popup commands against the simulated host's file store: what each asks,
// what it calls, what the host refuses and how that is shown, and the store afterwards.
#include "BrowserFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/Faults.h"

#include <QTest>

using namespace browsertest;

namespace {
// The apostrophe and the blank must come through listing, renaming and deleting intact.
const QString kNotes = QStringLiteral("C:\\VMs\\O'Brien's notes.txt");
// Attached to the machine in kLab; the host answers a rename or delete of it with code 15.
const QString kInUse = QStringLiteral("C:\\VMs\\Disks\\Web_1.avhdx");
} // namespace

// Every test builds its own BrowserLab, so changes to the store do not reach the next one. The
// handlers are called directly instead of through the popup menu, and they act on whatever the
// preceding walk left selected.
class TstFileOperations : public QObject {
    Q_OBJECT

private slots:
    void pasteCopiesAFile()
    {
        BrowserLab f;
        f.open();
        f.walk(QStringLiteral("C:\\ISO\\Server.iso"));
        f.browser->onCopy();
        // The mark holds the path as the browser lists it, in lower case, not as it was typed.
        QCOMPARE(f.browser->CopiedFileOrFolder, QStringLiteral("C:\\iso\\server.iso"));
        QCOMPARE(f.browser->CopyIsFolder, false);
        f.walk(QStringLiteral("D:"));
        f.browser->onPaste();
        // No answer was queued, so the hook said Yes. The list also shows that no failure message
        // followed the question.
        QCOMPARE(f.messages, QStringList{"Copy \"C:\\iso\\server.iso\" to \"D:\\server.iso\"?"});
        QVERIFY(f.exists("D:\\Server.iso"));
        QVERIFY(f.exists("C:\\ISO\\Server.iso"));
        // A paste that went ahead uses up the mark.
        QVERIFY(f.browser->CopiedFileOrFolder.isEmpty());
        QVERIFY(f.listItem("server.iso")); // listed again
    }

    // No leaves everything, the mark included; each paste asks again.
    void pasteAnsweredNo()
    {
        BrowserLab f;
        f.open();
        f.walk(QStringLiteral("C:\\ISO\\Server.iso"));
        f.browser->onCopy();
        f.walk(QStringLiteral("D:"));
        // This one answer serves the first paste; the second finds the queue empty and gets Yes.
        f.answers << QMessageBox::No;
        f.browser->onPaste();
        QVERIFY(!f.exists("D:\\Server.iso"));
        QCOMPARE(f.browser->CopiedFileOrFolder, QStringLiteral("C:\\iso\\server.iso"));
        // An exact match on the method name, since the list holds whole names.
        QVERIFY(!f.methods().contains(QStringLiteral("Copy")));
        // Works without another onCopy() because the mark was kept.
        f.browser->onPaste();
        QCOMPARE(f.messages.size(), 2);
        QVERIFY(f.exists("D:\\Server.iso"));
    }

    // A folder selected in the tree (no list item) is copied as a folder, whole.
    void pasteCopiesAFolderMarkedInTheTree()
    {
        BrowserLab f;
        f.open();
        f.walk(QStringLiteral("C:\\Backup"));
        // Guards the premise: walking to a folder selects its tree node and leaves the list
        // without a current item, so onCopy() has to take the folder from the tree.
        QVERIFY(f.selectedFile().isEmpty());
        f.browser->onCopy();
        QCOMPARE(f.browser->CopyIsFolder, true);
        f.walk(QStringLiteral("D:"));
        f.browser->onPaste();
        QVERIFY(f.exists("D:\\Backup\\Sub\\b.txt"));
        // The filter matches part of a name and so would catch both Copy and CopyEx. Getting
        // exactly one CopyEx shows that the folder went in a single call, not file by file.
        QCOMPARE(f.methods().filter(QStringLiteral("Copy")), QStringList{"CopyEx"});
        // Index 1 is D:, the second drive in kLab.
        QVERIFY(f.children(f.browser->TreeViewFolders->topLevelItem(1)).contains("backup")); // the tree shows it
    }

    // A folder cannot go into itself or its own subtree: the browser says so and calls nothing.
    void pasteIntoItsOwnSubtreeIsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("itself") << "C:\\Backup";
        QTest::newRow("a folder inside it") << "C:\\Backup\\Sub";
        // With a file selected the target is the folder holding it, here C:\Backup, so this comes
        // down to pasting the folder into itself, spelled in another case.
        QTest::newRow("a file inside it, other case") << "c:\\BACKUP\\a.txt";
    }
    void pasteIntoItsOwnSubtreeIsRefused()
    {
        QFETCH(QString, target);
        BrowserLab f;
        f.open();
        f.walk(QStringLiteral("C:\\Backup"));
        f.browser->onCopy();
        f.walk(target);
        // The walks are done by now, so the log below covers the paste alone.
        f.lab->log().clear();
        f.browser->onPaste();
        // The refusal is the sole message: the browser does not ask for confirmation first.
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.front().contains(QStringLiteral("a folder cannot be copied into itself or into a folder inside it")),
                 qPrintable(f.messages.front()));
        QVERIFY(f.methods().isEmpty());
        QVERIFY(!f.exists("C:\\Backup\\Backup") && !f.exists("C:\\Backup\\Sub\\Backup"));
        // The mark survives this refusal, so the user can pick another target. After a refusal by
        // the host it is dropped, as pasteWithAFileSelectedAndOntoAFile shows.
        QCOMPARE(f.browser->CopiedFileOrFolder, QStringLiteral("C:\\backup"));
    }

    // With a file selected, the copy goes into the file's folder; a refusal shows its code.
    void pasteWithAFileSelectedAndOntoAFile()
    {
        BrowserLab f;
        f.open();
        f.walk(QStringLiteral("C:\\ISO\\Server.iso"));
        f.browser->onCopy();
        f.walk(QStringLiteral("C:\\VMs\\O'Brien's notes.txt"));
        f.browser->onPaste();
        // Taking the question out leaves the list empty, so the count further down belongs to the
        // second paste.
        QCOMPARE(f.messages.takeFirst(), QStringLiteral("Copy \"C:\\iso\\server.iso\" to \"C:\\vms\\server.iso\"?"));
        QVERIFY(f.exists("C:\\VMs\\Server.iso"));

        f.walk(QStringLiteral("C:\\ISO\\Server.iso"));
        f.browser->onCopy();
        f.walk(QStringLiteral("C:\\ISO"));
        // Source and target are both C:\iso\server.iso. The browser's own check concerns folders,
        // so this reaches the host, which returns code 10.
        f.browser->onPaste(); // onto itself
        QCOMPARE(f.messages.size(), 2);
        QCOMPARE(f.messages.at(1), QStringLiteral("Paste failed.\n\nCIM_DataFile.Copy: Object already exists (code 10)"));
        QVERIFY(f.browser->CopiedFileOrFolder.isEmpty());
    }

    // Rename asks for the name, renames what the operand is (a folder selected in the tree
    // as a folder), shows a refusal with its code, and ends on the operand's folder.
    void rename_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("answer"); // "<cancel>": the box is cancelled
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<QStringList>("there");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QString>("endsOn");
        // The browser ends on the folder that held the operand, not on the renamed item, whether
        // the rename succeeded or not.
        QTest::newRow("a file") << kNotes << "notes.txt" << "" << QStringList{"C:\\VMs\\notes.txt"} << QStringList{kNotes}
                                << "C:\\vms";
        QTest::newRow("a folder from the tree") << "C:\\Backup" << "Saved" << "" << QStringList{"C:\\Saved\\Sub\\b.txt"}
                                                << QStringList{"C:\\Backup"} << "C:";
        QTest::newRow("a folder from the list") << "C:\\VMs\\Empty" << "Full" << "" << QStringList{"C:\\VMs\\Full"}
                                                << QStringList{"C:\\VMs\\Empty"} << "C:\\vms";
        QTest::newRow("a disk in use") << kInUse << "Other.avhdx"
                                       << "Rename failed.\n\nCIM_DataFile.Rename: Sharing violation (code 15)"
                                       << QStringList{kInUse} << QStringList{"C:\\VMs\\Disks\\Other.avhdx"} << "C:\\vms\\disks";
        QTest::newRow("onto another file") << "C:\\Media\\c.txt" << "d.TXT"
                                           << "Rename failed.\n\nCIM_DataFile.Rename: Object already exists (code 10)"
                                           << QStringList{"C:\\Media\\c.txt"} << QStringList{} << "C:\\media";
        // The answer is in lower case because that is the name the box offers; it equals the
        // current name, so no call is expected.
        QTest::newRow("unchanged") << kNotes << "o'brien's notes.txt" << "" << QStringList{kNotes} << QStringList{} << "C:\\vms";
        QTest::newRow("cancelled") << kNotes << "<cancel>" << "" << QStringList{kNotes} << QStringList{} << "C:\\vms";
    }
    void rename()
    {
        QFETCH(QString, start);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        QFETCH(QStringList, there);
        QFETCH(QStringList, gone);
        QFETCH(QString, endsOn);
        BrowserLab f;
        f.open();
        f.walk(start);
        // Walking to the folder would select it in the tree. This row needs it as a list item, so
        // the test goes to the parent and picks the item there.
        if (start == QLatin1String("C:\\VMs\\Empty")) { // the folder's item in its parent's list
            f.walk(QStringLiteral("C:\\VMs"));
            f.browser->ListViewFiles->setCurrentItem(f.listItem("empty"));
        }
        // A pending copy is planted so that the check for an empty mark at the end means
        // something, in the cancelled and refused rows too.
        f.browser->CopiedFileOrFolder = QStringLiteral("C:\\ISO\\Server.iso");
        f.inputs << (answer == QLatin1String("<cancel>") ? std::nullopt : std::optional<QString>(answer));
        f.lab->log().clear();
        f.browser->onRename();
        // Worked out from the start path, because the browser has moved to the parent folder by
        // now.
        const QString name = lastName(f, start);
        QCOMPARE(f.prompts, QStringList{"Rename|Enter ne name for \"" + name + "\"|" + name});
        QCOMPARE(f.messages, message.isEmpty() ? QStringList{} : QStringList{message});
        for (const QString &p : there)
            QVERIFY2(f.exists(p), qPrintable(p));
        for (const QString &p : gone)
            QVERIFY2(!f.exists(p), qPrintable(p));
        // Covers both ways of changing nothing: a cancelled box and an answer equal to the current
        // name.
        if (answer == QLatin1String("<cancel>") || answer == name)
            QVERIFY(!f.methods().contains(QStringLiteral("Rename")));
        QCOMPARE(f.path(), endsOn);
        QVERIFY(f.browser->CopiedFileOrFolder.isEmpty()); // a rename drops a pending copy
        // The tree has to follow as well: the node under C: must carry the new name and the old
        // one must be gone.
        if (start == QLatin1String("C:\\Backup")) {
            const QStringList names = f.children(f.browser->TreeViewFolders->topLevelItem(0));
            QVERIFY(names.contains("saved") && !names.contains("backup"));
        }
    }

    // Delete asks, deletes what the operand is, shows a refusal or failure with its code,
    // and leaves the browser as far down the path as it still exists.
    void deleteItems_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QMessageBox::StandardButton>("answer");
        QTest::addColumn<bool>("fails"); // the host's call fails
        // Compared as a prefix, so a row may leave out the host's own wording.
        QTest::addColumn<QString>("message"); // what follows the question; empty: none
        QTest::addColumn<QStringList>("there");
        QTest::addColumn<QStringList>("gone");
        QTest::addColumn<QString>("endsOn");
        QTest::newRow("a file") << kNotes << QMessageBox::Ok << false << "" << QStringList{} << QStringList{kNotes}
                                << "C:\\vms";
        QTest::newRow("a folder from the tree") << "C:\\Backup\\Sub" << QMessageBox::Ok << false << "" << QStringList{"C:\\Backup\\a.txt"}
                                                << QStringList{"C:\\Backup\\Sub"} << "C:\\backup";
        // Nothing was deleted, so the path still names the file. After a successful delete it
        // falls back to the parent.
        QTest::newRow("a disk in use") << kInUse << QMessageBox::Ok << false
                                       << "Delete failed.\n\nCIM_DataFile.Delete: Sharing violation (code 15)"
                                       << QStringList{kInUse} << QStringList{} << "C:\\vms\\disks\\web_1.avhdx";
        // One held file is enough for the host to refuse the folder, and the disk inside must
        // still be there.
        QTest::newRow("a folder holding a disk in use") << "C:\\VMs\\Disks" << QMessageBox::Ok << false
                                                        << "Delete failed.\n\nCIM_Directory.Delete: Sharing violation (code 15)"
                                                        << QStringList{kInUse} << QStringList{} << "C:\\vms\\disks";
        QTest::newRow("cancelled") << kNotes << QMessageBox::Cancel << false << "" << QStringList{kNotes} << QStringList{}
                                   << "C:\\vms\\o'brien's notes.txt";
        // Here the call itself breaks with a WMI error, whereas in the rows above it completes and
        // returns code 15.
        QTest::newRow("the call fails") << kNotes << QMessageBox::Ok << true
                                        << "Delete failed.\n\nCIM_DataFile.Delete: " << QStringList{kNotes} << QStringList{}
                                        << "C:\\vms\\o'brien's notes.txt";
    }
    void deleteItems()
    {
        QFETCH(QString, start);
        QFETCH(QMessageBox::StandardButton, answer);
        QFETCH(bool, fails);
        QFETCH(QString, message);
        QFETCH(QStringList, there);
        QFETCH(QStringList, gone);
        QFETCH(QString, endsOn);
        BrowserLab f;
        f.open();
        f.walk(start);
        // Read before the delete, which may shorten the path; the question quotes this spelling.
        const QString operand = f.path();
        // Set after the walk and for a single call, so the delete is what meets it.
        if (fails)
            f.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral("Delete")), wmi::wbem::Failed, 1);
        f.lab->log().clear();
        f.answers << answer;
        f.browser->onDelete();
        // Removing the question leaves just what followed it for the checks below.
        QCOMPARE(f.messages.takeFirst(), "Delete " + operand + "?");
        if (message.isEmpty()) {
            QCOMPARE(f.messages, QStringList{});
        } else {
            QCOMPARE(f.messages.size(), 1);
            QVERIFY2(f.messages.front().startsWith(message), qPrintable(f.messages.front()));
            if (fails)
                QVERIFY(f.messages.front().endsWith(QStringLiteral("(code 0x80041001)")));
        }
        // Without an OK the host must not be called at all.
        if (answer != QMessageBox::Ok)
            QVERIFY(!f.methods().contains(QStringLiteral("Delete")));
        for (const QString &p : there)
            QVERIFY2(f.exists(p), qPrintable(p));
        for (const QString &p : gone)
            QVERIFY2(!f.exists(p), qPrintable(p));
        QCOMPARE(f.path(), endsOn);
    }

    // A new folder goes where the operand is (a file's folder for a file), is selected once
    // made, and a name the command line would take apart is refused before anything starts.
    void newFolder_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("answer"); // "<cancel>": the box is cancelled
        QTest::addColumn<QString>("made");   // empty: nothing made
        QTest::addColumn<QString>("message"); // the start of the message shown; empty: none
        QTest::newRow("the default name") << "C:\\VMs" << "New Folder" << "C:\\VMs\\New Folder" << "";
        QTest::newRow("blanks and an ampersand") << "C:\\VMs" << "A & B" << "C:\\VMs\\A & B" << "";
        QTest::newRow("with a file selected") << kNotes << "Next" << "C:\\VMs\\Next" << "";
        // The command processor would expand %PATH% even between quotes, and the folder would get
        // another name.
        QTest::newRow("a percent sign") << "C:\\VMs" << "100%PATH%" << ""
                                        << "The folder \"C:\\vms\\100%PATH%\" cannot be made: its path holds the character %";
        // A quote inside the name would end the quoted path early.
        QTest::newRow("a quote") << "C:\\VMs" << "a\"b" << "" << "The folder \"C:\\vms\\a\"b\" cannot be made: its path holds the character \"";
        QTest::newRow("a line break") << "C:\\VMs" << "a\r\nb" << "" << "The folder \"C:\\vms\\a\r\nb\" cannot be made: its path holds a control character";
        QTest::newRow("a pipe") << "C:\\VMs" << "a|b" << "" << "The folder \"C:\\vms\\a|b\" cannot be made: its path holds the character |";
        QTest::newRow("a wildcard") << "C:\\VMs" << "a*" << "" << "The folder \"C:\\vms\\a*\" cannot be made: its path holds the character *";
        QTest::newRow("cancelled") << "C:\\VMs" << "<cancel>" << "" << "";
        // Nothing in this path is refused beforehand, so the command is started. The failure shows
        // up afterwards, when the folder turns out not to exist.
        QTest::newRow("on a drive without a medium") << "E:" << "New Folder" << ""
                                                     << "The folder \"E:\\New Folder\" was not made on HV1";
    }
    void newFolder()
    {
        QFETCH(QString, start);
        QFETCH(QString, answer);
        QFETCH(QString, made);
        QFETCH(QString, message);
        BrowserLab f;
        f.open();
        f.walk(start);
        f.inputs << (answer == QLatin1String("<cancel>") ? std::nullopt : std::optional<QString>(answer));
        f.lab->log().clear();
        f.browser->onNewFolder();
        QCOMPARE(f.prompts, QStringList{"New Folder|Specify the name for the new folder.|New Folder"});
        if (message.isEmpty()) {
            QCOMPARE(f.messages, QStringList{});
        } else {
            QCOMPARE(f.messages.size(), 1);
            QVERIFY2(f.messages.front().startsWith(message), qPrintable(f.messages.front()));
        }
        const QStringList started = f.methods().filter(QStringLiteral("Create"));
        if (made.isEmpty()) {
            // A cancelled box or a refused name must start no process; the row for E: starts one
            // and then reports that the folder is missing.
            QCOMPARE(started.size(), start == QLatin1String("E:") ? 1 : 0);
            return;
        }
        // Asks the host's store and not the window, so a folder that is merely displayed would not
        // pass.
        QVERIFY(f.isFolder(made));
        // Case is ignored because the expected path is in mixed case while the browser works with
        // lower-case names.
        QVERIFY(f.browser->FullPathText->text().compare(made, Qt::CaseInsensitive) == 0);
        QCOMPARE(f.selectedNode().toLower(), made.toLower());
        const auto calls = f.lab->log().of(hostsim::CallKind::Method, QStringLiteral("HV1"));
        // Making the folder takes a single method call on the host, the one that starts the
        // command.
        QCOMPARE(calls.size(), 1);
        const QString line = "cmd /C \"MD \"\"\"C:\\vms\\" + answer + "\"\"\"\"";
        QVERIFY2(calls.front().params.contains("CommandLine=" + line), qPrintable(calls.front().params.join(", ")));
    }

private:
    // The last part of the path in lower case, as the browser shows it: C:\VMs\Empty gives empty.
    // A path ending in a backslash would give an empty string.
    static QString lastName(const BrowserLab &, const QString &path)
    {
        const QString last = path.section(QLatin1Char('\\'), -1);
        return last.toLower();
    }
};

CORVANA_TEST(TstFileOperations)
#include "tst_FileOperations.moc"
