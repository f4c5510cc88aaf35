// The browser as a window and a path picker: opening a host, listing drives, folders and
// files with their images, dates and sizes, walking to a start path, and its failures.
#include "BrowserFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/Faults.h"

#include <QCheckBox>
#include <QLocale>
#include <QPushButton>
#include <QTest>

using namespace browsertest;

class TstBrowser : public QObject {
    Q_OBJECT

private slots:
    void opensAHostAndListsItsDrives()
    {
        BrowserLab f;
        QCOMPARE(f.browser->windowTitle(), QStringLiteral("Remote File Explorer"));
        QCOMPARE(f.browser->FComputer, QStringLiteral("localhost"));
        f.open();
        QVERIFY(f.messages.isEmpty());
        QCOMPARE(f.children(nullptr), (QStringList{"C:", "D:", "E:"}));
        QCOMPARE(f.browser->BtnConnect->text(), QStringLiteral("Disconnect"));
        QCOMPARE(f.browser->BtnConnect->property("Tag").toInt(), 1);

        f.browser->BtnConnectClick(f.browser->BtnConnect);
        QCOMPARE(f.browser->TreeViewFolders->topLevelItemCount(), 0);
        QCOMPARE(f.browser->BtnConnect->text(), QStringLiteral("Connect"));
    }

    // The connection's failure says so with the host's text and code; the window stays empty.
    void aFailedConnectionIsShown()
    {
        BrowserLab f;
        f.browser->FullPathText->setText(QStringLiteral("C:\\VMs"));
        f.open(QStringLiteral("wrong"));
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.messages.front().startsWith(
            QStringLiteral("can't establish a WMI connection to the HV1 server, check the log for more details\n\n")));
        QVERIFY2(f.messages.front().contains(QStringLiteral("(code 0x80070005)")), qPrintable(f.messages.front()));
        QCOMPARE(f.browser->TreeViewFolders->topLevelItemCount(), 0);
        QCOMPARE(f.browser->BtnConnect->property("Tag").toInt(), 0);
        f.browser->SetPathClick();
        QCOMPARE(f.path(), QStringLiteral("C:\\VMs")); // OK gives the start path back
    }

    // Selecting a drive lists its folders under it and its folders and files in the list.
    void expandingADrive()
    {
        BrowserLab f;
        f.open();
        f.browser->TreeViewFolders->setCurrentItem(f.browser->TreeViewFolders->topLevelItem(0));
        QCOMPARE(f.path(), QStringLiteral("C:"));
        const QStringList folders{"backup", "iso", "media", "program files", "programdata", "users", "vms", "windows"};
        QCOMPARE(f.children(f.browser->TreeViewFolders->topLevelItem(0)), folders);
        QCOMPARE(f.listCaptions(), folders);
        QCOMPARE(f.listItem("vms")->data(0, TFrmMain::ImageRole).toInt(), 1);
        QCOMPARE(f.listItem("vms")->text(2), QStringLiteral("File Folder"));
    }

    // A start path walks the tree part by part, without regard to case, and the result is
    // made of the names the host lists. A part that matches nothing ends the walk there.
    void walksToAStartPath_data()
    {
        QTest::addColumn<bool>("folderOnly");
        QTest::addColumn<QString>("before"); // walked first, so the tree is expanded
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("file");
        QTest::newRow("a file, other case") << false << "" << "c:\\VMS\\disks\\WEB_1.AVHDX"
                                            << "C:\\vms\\disks\\web_1.avhdx" << "C:\\vms\\disks" << "web_1.avhdx";
        QTest::newRow("a folder in folder mode") << true << "" << "C:\\VMs\\Disks" << "C:\\vms\\disks"
                                                 << "C:\\vms\\disks" << "";
        QTest::newRow("a file in folder mode") << true << "" << "C:\\ISO\\Server.iso" << "C:\\iso\\server.iso"
                                               << "C:\\iso" << "server.iso";
        QTest::newRow("a trailing backslash") << false << "" << "C:\\VMs\\" << "C:\\vms" << "C:\\vms" << "";
        QTest::newRow("empty") << false << "" << "" << "" << "" << "";
        QTest::newRow("a missing part ends the walk") << false << "C:\\VMs\\Disks" << "D:\\Nothing\\Disks" << "D:"
                                                      << "D:" << "";
        QTest::newRow("a file that is no folder, though its image is") << false << "" << "C:\\Media\\h.folder"
                                                                        << "C:\\media\\h.folder" << "C:\\media" << "h.folder";
        QTest::newRow("a missing file") << false << "" << "C:\\ISO\\Other.iso" << "C:\\iso" << "C:\\iso" << "";
    }
    void walksToAStartPath()
    {
        QFETCH(bool, folderOnly);
        QFETCH(QString, before);
        QFETCH(QString, start);
        QFETCH(QString, result);
        QFETCH(QString, node);
        QFETCH(QString, file);
        BrowserLab f;
        f.open();
        f.browser->FolderOnly->setChecked(folderOnly);
        QCOMPARE(f.browser->ListViewFiles->isHidden(), folderOnly);
        if (!before.isEmpty())
            f.walk(before);
        f.walk(start);
        QCOMPARE(f.path(), result);
        QCOMPARE(f.selectedNode(), node);
        QCOMPARE(f.selectedFile(), file);
        QVERIFY(f.messages.isEmpty());
    }

    // Files ending in .iso and .ISO share one image; an extension met for the first time
    // gets one new image, which the next file of that type shares.
    void extensionImages()
    {
        BrowserLab f;
        f.open();
        f.walk(QStringLiteral("C:\\Media"));
        auto image = [&](const QString &caption) { return f.listItem(caption)->data(0, TFrmMain::ImageRole).toInt(); };
        QCOMPARE(image("a.iso"), 2);
        QCOMPARE(image("b.iso"), 2);
        QCOMPARE(image("e"), 0);
        QCOMPARE(image("f.vhd"), 3);
        QCOMPARE(image("g.vhdx"), 4);
        QCOMPARE(image("h.folder"), 1);
        QCOMPARE(f.listItem("h.folder")->data(0, TFrmMain::FolderRole).toBool(), false);
        QCOMPARE(image("c.txt"), 5);
        QCOMPARE(image("d.txt"), 5);
        QCOMPARE(f.browser->FExtensions,
                 (QStringList{"", ".folder", ".ISO", ".VHD", ".VHDX", ".txt"}));
        QVERIFY(!f.listItem("c.txt")->icon(0).isNull());

        f.walk(QStringLiteral("C:\\Media")); // listed again: nothing new
        QCOMPARE(f.browser->FExtensions.size(), 6);
        QCOMPARE(image("d.txt"), 5);
    }

    void datesAndSizes()
    {
        BrowserLab f;
        f.open();
        f.walk(QStringLiteral("C:\\Media"));
        const QLocale locale;
        QCOMPARE(f.listItem("a.iso")->text(3), locale.toString(qulonglong(1234567)));
        QCOMPARE(f.listItem("c.txt")->text(3), QString()); // 0 bytes
        QCOMPARE(f.listItem("a.iso")->text(1),
                 locale.toString(QDateTime(QDate(2025, 7, 8), QTime(23, 30), Qt::UTC).toLocalTime().date(),
                                 QLocale::ShortFormat));
        QCOMPARE(f.listItem("a.iso")->text(2), QStringLiteral("Disc Image File"));
        QCOMPARE(f.listItem("undated")->text(1), locale.toString(QDate(1899, 12, 30), QLocale::ShortFormat));
        QCOMPARE(f.listItem("undated")->text(3), QString());
    }

    // A folder's sub-folders are read once; a second selection lists its files again only.
    void foldersAreReadOnce()
    {
        BrowserLab f;
        f.open();
        f.walk(QStringLiteral("C:\\VMs"));
        f.lab->log().clear();
        f.walk(QStringLiteral("C:\\VMs"));
        const QStringList queries = f.lab->log().texts(hostsim::CallKind::Query, QStringLiteral("HV1"));
        for (const QString &q : queries)
            QVERIFY2(!q.startsWith(QStringLiteral("SELECT Name FROM CIM_Directory")), qPrintable(q));
        QVERIFY(queries.contains(QStringLiteral(R"(SELECT Name,FileSize,CreationDate,FileType FROM CIM_DataFile Where Drive="C:" AND Path="\\vms\\")")));
    }

    // A listing the host fails is shown with the host's text and code; what was listed
    // before the failure stays, and the window goes on.
    void aFailedListingIsShown()
    {
        BrowserLab f;
        f.open();
        f.lab->faults().fail(hostsim::FaultMatch::query(QStringLiteral(R"(CIM_DataFile Where Drive="C:" AND Path="\\vms\\")")),
                             wmi::wbem::Failed, 1);
        f.walk(QStringLiteral("C:\\VMs"));
        QCOMPARE(f.messages.size(), 1);
        QVERIFY2(f.messages.front().startsWith(QStringLiteral("Message : Listing C:\\vms: ")), qPrintable(f.messages.front()));
        QVERIFY(f.messages.front().contains(QStringLiteral("(code 0x80041001) : Trace ")));
        QCOMPARE(f.listCaptions(), (QStringList{"disks", "empty"}));
        f.walk(QStringLiteral("C:\\VMs"));
        QCOMPARE(f.messages.size(), 1);
        QVERIFY(f.listItem("o'brien's notes.txt"));
    }

    void splitPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("parts");
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("drive") << "C:" << QStringList{"C:"};
        QTest::newRow("trailing backslash") << "C:\\VMs\\" << QStringList{"C:", "VMs", ""};
        QTest::newRow("two in a row, blanks kept") << "C:\\\\a b " << QStringList{"C:", "", "a b "};
    }
    void splitPath()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, parts);
        QStringList sl{"stale"};
        TFrmMain::SplitPath(path, sl);
        QCOMPARE(sl, parts);
    }

    void extractBasePath_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("base");
        QTest::newRow("shared, other case") << "C:\\VMs\\Disks\\x" << "c:\\vms\\disks\\y" << "C:\\VMs\\Disks\\";
        QTest::newRow("first differs") << "C:\\VMs" << "D:\\VMs" << "";
        QTest::newRow("one inside the other") << "C:\\VMs" << "C:\\VMs\\Disks" << "C:\\VMs\\";
    }
    void extractBasePath()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, base);
        QCOMPARE(TFrmMain::ExtractBasePath(a, b), base);
    }
};

CORVANA_TEST(TstBrowser)
#include "tst_Browser.moc"
