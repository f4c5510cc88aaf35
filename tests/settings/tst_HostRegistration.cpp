// Registered hosts through the settings file, and the host edits of the server summary
// page: what is stored and what is not, what loads, where passwords go, and what a
// disconnect or a removal does to a connection that is still running.
#include "SettingsFixture.h"
#include "support/TestRegistry.h"

#include "console/dialogs/AdSrvForm.h"
#include "core/threads/ExecThread.h"
#include "eventlog/zkWMIEventLogList.h"

#include <QCommandLinkButton>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include "console/widgets/PageControl.h"
#include <QTimer>
#include <thread>

using namespace settingstest;

namespace {

// Account given to the hosts that these tests write into a settings file; the doubled backslash is
// one backslash in the value.
const QString kUser = QStringLiteral("LAB\\admin");

// Builds the path of one value of a stored host, with backslashes between the levels: entry(1,
// "Password") gives RegisteredServers\Server1\Password. The index is the position in the file,
// which need not be the host's position in the collection.
QString entry(int i, const char *value)
{
    return QStringLiteral("RegisteredServers\\Server%1\\%2").arg(i).arg(QLatin1String(value));
}

// Answers the add-host dialog once it is open.
void answerAddServer(std::function<void(TAdSrvForm &)> answer)
{
    // The zero timer fires at the next turn of an event loop, which is the one the open dialog
    // runs inside onAddServer. So this has to be called before onAddServer. The callback is copied
    // into the timer, while whatever it captures by reference must live until onAddServer returns.
    QTimer::singleShot(0, [answer] {
        // The global pointer is null while no dialog is open. The answer is then dropped silently,
        // and the test notices it by the missing result.
        if (AdSrvForm)
            answer(*AdSrvForm);
    });
}

// Switches the five poll flags off. The tests call it right after the form is built and before
// they connect a host, so that machine counts, update signals and logged calls come from the steps
// of the test.
void quietPolls(TCorvana &core)
{
    core.PollMachinesActive = false;
    core.PollFocusedMachineActive = false;
    core.PollJobsActive = false;
    core.PollServerDisksActive = false;
    core.PollServerPerfData = false;
}

} // namespace

// Each test builds a Fixture first and the form after it. Locals go in reverse order, so the form,
// which saves its settings when it is destroyed, still finds the file and the secret store of the
// fixture. A slot ending in _data supplies the rows for the test of the same name.
class HostRegistrationTest : public QObject {
    Q_OBJECT
private slots:
    void localHostNamesAreNotStored_data()
    {
        // Three spellings differing only in case show that the comparison ignores case; the dot is
        // the address the local computer itself is registered under.
        QTest::addColumn<QString>("name");
        QTest::newRow("localhost") << QStringLiteral("localhost");
        QTest::newRow("LOCALHOST") << QStringLiteral("LOCALHOST");
        QTest::newRow("LocalHost") << QStringLiteral("LocalHost");
        QTest::newRow(".") << QStringLiteral(".");
    }
    // Puts the local name between two ordinary hosts, so that leaving it out could show as a gap
    // in the numbering. In memory the order is ".", hv1, the name, hv2; in the file hv1 must be
    // Server0 and hv2 Server1.
    void localHostNamesAreNotStored()
    {
        QFETCH(QString, name);
        Fixture fx;
        fx.addLocalHost();
        TCorvanaMainF form;
        // The local computer connected at start and was kept.
        QCOMPARE(Fixture::hostNames(form, true), QStringList{QStringLiteral(".")});
        QVERIFY(form.Corvana1->HyperVServerCollection->GetItem(0)->Description.endsWith(QLatin1String(" [LocalHost]")));
        Fixture::registerHost(form, QStringLiteral("hv1"));
        Fixture::registerHost(form, name);
        Fixture::registerHost(form, QStringLiteral("hv2"));
        form.SaveServers();

        const TSettingsStore s = fx.stored();
        // The default of -1 tells a count that was never written from a stored count of 0.
        QCOMPARE(s.ReadInteger(QStringLiteral("RegisteredServers\\Count"), -1), 2);
        QCOMPARE(s.ReadString(entry(0, "ServerNameOrIP")), QStringLiteral("hv1"));
        QCOMPARE(s.ReadString(entry(1, "ServerNameOrIP")), QStringLiteral("hv2"));
        // The stored indexes run without a gap, so two stored hosts leave no Server2, although hv2
        // has index 3 in the collection.
        QVERIFY(!s.PathExists(QStringLiteral("RegisteredServers\\Server2")));
        // It is used during the run all the same.
        QCOMPARE(Fixture::hostNames(form, true).size(), 4);
    }

    // With no local computer to reach, the start drops that entry, and the first stored host moves
    // up to index 0 and becomes the current one. Loading it does not connect it, so the summary
    // page is shown with its address and the status stays ssNotConnected.
    void localComputerThatDoesNotConnectIsNotKept()
    {
        Fixture fx; // the lab has no local computer
        fx.writeLegacyFile({{QStringLiteral("hv1"), kUser, QStringLiteral("pw"), QStringLiteral("one")}});
        TCorvanaMainF form;
        // Passing true makes the list include the local computer, so this would show a "." entry
        // that had been left behind.
        QCOMPARE(Fixture::hostNames(form, true), QStringList{QStringLiteral("hv1")});
        QCOMPARE(form.CurrentServer(), form.Corvana1->HyperVServerCollection->GetItem(0));
        QCOMPARE(form.Pages->ActivePage(), form.svrSummary);
        QCOMPARE(form.svrSummary->serverNameEdit->text(), QStringLiteral("hv1"));
        QCOMPARE(form.CurrentServer()->Status.load(), ssNotConnected);
    }

    // Which stored entries load: those with an index below the count that exist.
    void storedEntriesLoad_data()
    {
        QTest::addColumn<QList<int>>("present");
        // Two negative values are markers for the test: -1 writes no count and -2 writes the text
        // "three". The -5 of the last row is written as a number.
        QTest::addColumn<int>("count"); // -1: no count stored
        QTest::addColumn<QStringList>("loaded");
        QTest::newRow("indexes 0 and 2 of 3") << QList<int>{0, 2} << 3 << QStringList{"h0", "h2"};
        QTest::newRow("count below the entries") << QList<int>{0, 1, 2} << 2 << QStringList{"h0", "h1"};
        // Without a usable count nothing loads, even though the entries themselves are in the
        // file.
        QTest::newRow("no count") << QList<int>{0, 1} << -1 << QStringList{};
        QTest::newRow("count not a number") << QList<int>{0, 1} << -2 << QStringList{};
        // The load has to go by the entries that exist: stepping through every index up to
        // 2147483647 would take far too long. The gap from 1 to 4 does not stop h5 from loading
        // either.
        QTest::newRow("huge count") << QList<int>{0, 5} << 2147483647 << QStringList{"h0", "h5"};
        QTest::newRow("negative count") << QList<int>{0} << -5 << QStringList{};
    }
    // Writes just the listed entries, then lets a form load them. Each host name carries its file
    // index, so the loaded list shows which entries were taken: entries 0 and 2 with a count of 3
    // give h0 and h2.
    void storedEntriesLoad()
    {
        QFETCH(QList<int>, present);
        QFETCH(int, count);
        QFETCH(QStringList, loaded);
        Fixture fx;
        TSettingsStore s(fx.file());
        for (int i : present) {
            s.WriteString(entry(i, "ServerNameOrIP"), QStringLiteral("h%1").arg(i));
            s.WriteString(entry(i, "UserName"), kUser);
        }
        if (count == -2)
            s.WriteString(QStringLiteral("RegisteredServers\\Count"), QStringLiteral("three"));
        else if (count != -1)
            s.WriteInteger(QStringLiteral("RegisteredServers\\Count"), count == -5 ? -5 : count);
        // The form reads the file while it is constructed, so the entries must be on disk before
        // that.
        QVERIFY(s.Flush());
        TCorvanaMainF form;
        QCOMPARE(Fixture::hostNames(form), loaded);
        for (const auto &h : form.Corvana1->HyperVServerCollection->Items())
            QCOMPARE(h->Status.load(), ssNotConnected);
    }

    // An entry that cannot be read is left out of the run alone, and the saves keep it as
    // the file held it: the host stays registered.
    void unreadableEntryIsKeptAsItStands_data()
    {
        QTest::addColumn<QString>("element"); // the element of Server1 that is spoilt; empty: all of them
        QTest::addColumn<QString>("spoilt");  // what stands in its place
        QTest::newRow("password with a bad escape")
            << "Password" << QStringLiteral("<Password escaped=\"1\">\\u12</Password>");
        QTest::newRow("name with a bad escape")
            << "ServerNameOrIP" << QStringLiteral("<ServerNameOrIP escaped=\"1\">h\\q1</ServerNameOrIP>");
        QTest::newRow("no values at all") << "" << QStringLiteral("<Server1>odd text</Server1>");
    }
    // Writes three good hosts, spoils the middle one in the text of the file, and then starts and
    // saves twice. The first save writes h0 as Server0, h2 as Server1 and the spoilt entry as
    // Server2. The second run shows that the entry survives from its new place too.
    void unreadableEntryIsKeptAsItStands()
    {
        QFETCH(QString, element);
        QFETCH(QString, spoilt);
        Fixture fx;
        fx.writeLegacyFile({{QStringLiteral("h0"), kUser, QStringLiteral("a"), {}},
                            {QStringLiteral("h1"), kUser, QStringLiteral("b"), QStringLiteral("kept")},
                            {QStringLiteral("h2"), kUser, QStringLiteral("c"), {}}});
        // The host h1 is absent from the run, so a save could take it for a removed host and
        // delete its password. The last check of the test rules that out.
        fx.secrets->entries[HostSecretKey(QStringLiteral("h1"))] = QStringLiteral("in the store");
        // The file is UTF-16 with a byte order mark; mid(2) cuts off the two bytes of the mark
        // before decoding.
        QString text = QStringDecoder(QStringConverter::Utf16LE)(fx.fileBytes().mid(2));
        const int at = int(text.indexOf(QLatin1String("<Server1>")));
        QVERIFY(at > 0);
        if (element.isEmpty()) {
            // The 10 is the length of "</Server1>", so the closing tag is replaced together with
            // the rest of the entry.
            const int end = int(text.indexOf(QLatin1String("</Server1>"), at)) + 10;
            text.replace(at, end - at, spoilt);
        } else {
            // The search starts at Server1, because Server0 has elements of the same names before
            // it. The tag is matched without its closing bracket, since an opening tag can carry
            // an attribute such as escaped="1".
            const int from = int(text.indexOf(QLatin1Char('<') + element, at));
            const QString close = QStringLiteral("</") + element + QLatin1Char('>');
            const int end = int(text.indexOf(close, from)) + int(close.size());
            QVERIFY(from > at && end > from);
            text.replace(from, end - from, spoilt);
        }
        // Writes the byte order mark back that was cut off for the editing.
        fx.writeFileBytes(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(text));
        // Returns what stands between the tags of entry i, or an empty string when a tag is not
        // found. The opening tag is cut off because its number changes with the save:
        // "<Server1>odd text" and "<Server2>odd text" both give "odd text".
        const auto entryText = [](const QString &file, int i) {
            const int from = int(file.indexOf(QStringLiteral("<Server%1>").arg(i)));
            const int end = int(file.indexOf(QStringLiteral("</Server%1>").arg(i), from));
            return from < 0 || end < 0 ? QString() : file.mid(from, end - from).section(QLatin1Char('>'), 1);
        };
        const QString before = entryText(text, 1);
        // An empty text here would let the later comparison succeed with an entry that is missing
        // from the saved file.
        QVERIFY(!before.isEmpty());

        for (int run = 0; run < 2; ++run) {
            TCorvanaMainF form;
            QCOMPARE(Fixture::hostNames(form), (QStringList{"h0", "h2"}));
            // The host h2 moves up to index 1 when h1 is left out, and it must keep its own
            // password, not take that of its neighbour.
            QCOMPARE(form.Corvana1->HyperVServerCollection->GetItem(1)->Password, QStringLiteral("c"));
            form.SaveServers();
            const QString saved = QStringDecoder(QStringConverter::Utf16LE)(fx.fileBytes().mid(2));
            // The count includes the entry that did not load; with a count of 2 the next start
            // would not reach Server2 at all.
            QCOMPARE(fx.stored().ReadInteger(QStringLiteral("RegisteredServers\\Count"), 0), 3);
            // After the hosts of the run, as it stood.
            QCOMPARE(entryText(saved, 2), before);
        }
        QVERIFY(fx.messages.isEmpty());
        QCOMPARE(fx.secrets->entries[HostSecretKey(QStringLiteral("h1"))], QStringLiteral("in the store"));
    }

    void storedValuesLoad_data()
    {
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<int>("expectedPageSize");
        QTest::addColumn<int>("expectedInterval");
        QTest::newRow("numbers") << QStringLiteral("35") << QStringLiteral("12000") << 35 << 12000;
        // A value that is not a whole number is replaced by the default, 20 records and 30000 ms.
        // The "1.5" is not rounded.
        QTest::newRow("not numbers") << QStringLiteral("many") << QStringLiteral("1.5") << 20 << 30000;
        QTest::newRow("empty") << QString() << QString() << 20 << 30000;
    }
    // Sends one host through the file and checks each loaded field. The page size and the interval
    // are given as text, so that unusable values can be stored as well.
    void storedValuesLoad()
    {
        QFETCH(QString, pageSize);
        QFETCH(QString, interval);
        QFETCH(int, expectedPageSize);
        QFETCH(int, expectedInterval);
        Fixture fx;
        fx.writeLegacyFile({{QStringLiteral("hv1"), kUser, QStringLiteral("s3cret"), QStringLiteral("Rack 4"),
                             pageSize, interval}});
        TCorvanaMainF form;
        const auto h = form.Corvana1->HyperVServerCollection->GetItem(0);
        QVERIFY(h);
        QCOMPARE(h->ServerNameOrIP, QStringLiteral("hv1"));
        QCOMPARE(h->UserName, kUser);
        QCOMPARE(h->Password, QStringLiteral("s3cret"));
        QCOMPARE(h->Description, QStringLiteral("Rack 4"));
        // The page size is held as a double in memory, hence the conversion; the interval stays an
        // int.
        QCOMPARE(h->EventLogList->PageSize, double(expectedPageSize));
        QCOMPARE(h->EventLogList->UpdateIntervall, expectedInterval);
    }

    // The event page's values at exit are written for every host alike.
    void sameEventLogValuesForEveryHost_data()
    {
        // The first two columns are what is typed into the event page, the last two what the file
        // must hold. The refresh field is in seconds and the stored interval in milliseconds, so
        // "12" becomes "12000".
        QTest::addColumn<QString>("nrRecords");
        QTest::addColumn<QString>("refresh");
        QTest::addColumn<QString>("pageSize");
        QTest::addColumn<QString>("interval");
        QTest::newRow("numbers") << QStringLiteral("35") << QStringLiteral("12") << QStringLiteral("35")
                                 << QStringLiteral("12000");
        // Text that is no number falls back to 30000 ms.
        QTest::newRow("refresh not a number") << QStringLiteral("50") << QStringLiteral("soon")
                                              << QStringLiteral("50") << QStringLiteral("30000");
        // The page size goes to the file as typed, without being converted, so an emptied field is
        // stored as empty text. A later load turns that into the default of 20.
        QTest::newRow("page size kept as text") << QStringLiteral("") << QStringLiteral("1")
                                                << QStringLiteral("") << QStringLiteral("1000");
    }
    // Gives the two hosts different values and makes the second one current, which fills the page
    // from it. The typed values must then reach both entries: the 10 of hv1 is overwritten as
    // well, although that host was not shown.
    void sameEventLogValuesForEveryHost()
    {
        QFETCH(QString, nrRecords);
        QFETCH(QString, refresh);
        QFETCH(QString, pageSize);
        QFETCH(QString, interval);
        Fixture fx;
        TCorvanaMainF form;
        auto a = Fixture::registerHost(form, QStringLiteral("hv1"));
        auto b = Fixture::registerHost(form, QStringLiteral("hv2"));
        a->EventLogList->PageSize = 10;
        b->EventLogList->PageSize = 90;
        b->EventLogList->UpdateIntervall = 5000;
        form.SetCServer(b);
        QCOMPARE(form.SrvPerf->EventLog->NrRecords->text(), QStringLiteral("90"));
        // The 5000 ms of the current host are shown as 5 seconds.
        QCOMPARE(form.SrvPerf->EventLog->Refreshintv->text(), QStringLiteral("5"));
        form.SrvPerf->EventLog->NrRecords->setText(nrRecords);
        form.SrvPerf->EventLog->Refreshintv->setText(refresh);
        form.SaveServers();
        const TSettingsStore s = fx.stored();
        for (int i = 0; i < 2; ++i) {
            // The default "missing" separates a value stored as empty, which the last row expects,
            // from one that was not written.
            QCOMPARE(s.ReadString(entry(i, "EvLogPageSize"), QStringLiteral("missing")), pageSize);
            QCOMPARE(s.ReadString(entry(i, "EvLogUpdateIntervall")), interval);
        }
    }

    // Passwords of an older file read back through the scrambling, move to the secret
    // store at the next save, and come from there afterwards.
    void legacyPasswordsMoveToTheSecretStore()
    {
        Fixture fx;
        // Mixes a zero character, characters outside ASCII, a backslash and markup characters. The
        // length of 9 is passed because the zero character would otherwise end the string after
        // the p.
        const QString tricky = QString::fromUtf16(u"p\u0000w\u20AC\u00FF\\<&\u0081", 9);
        fx.writeLegacyFile({{QStringLiteral("hv1"), kUser, tricky, {}},
                            {QStringLiteral("hv2"), kUser, QStringLiteral("second"), {}},
                            {QStringLiteral(""), kUser, QStringLiteral("plain"), {}}});
        // The file holds the scrambled form, so the raw value differs from the password; the form
        // has to undo the scrambling while loading.
        QVERIFY(fx.stored().ReadString(entry(0, "Password")) != tricky);
        {
            TCorvanaMainF form;
            QCOMPARE(form.Corvana1->HyperVServerCollection->GetItem(0)->Password, tricky);
            QCOMPARE(form.Corvana1->HyperVServerCollection->GetItem(1)->Password, QStringLiteral("second"));
            QCOMPARE(form.Corvana1->HyperVServerCollection->GetItem(2)->Password, QStringLiteral("plain"));
        }
        // Saved when the form went.
        const TSettingsStore s = fx.stored();
        QCOMPARE(s.ReadInteger(QStringLiteral("RegisteredServers\\Count"), 0), 3);
        for (int i = 0; i < 3; ++i) {
            // The element stays in the entry with empty text; it is not removed.
            QVERIFY(s.PathExists(entry(i, "Password")));
            QCOMPARE(s.ReadString(entry(i, "Password"), QStringLiteral("missing")), QString());
        }
        QCOMPARE(fx.secrets->entries[HostSecretKey(QStringLiteral("hv1"))], tricky);
        QCOMPARE(fx.secrets->entries[HostSecretKey(QStringLiteral("hv2"))], QStringLiteral("second"));
        // Looks for the password as UTF-8 bytes and, in the next line, in the decoded text. The
        // file is UTF-16, so the byte search alone would miss a password written in the file's own
        // encoding.
        QVERIFY(!fx.fileBytes().contains(QStringLiteral("second").toUtf8()));
        QVERIFY(!QString(QStringDecoder(QStringConverter::Utf16LE)(fx.fileBytes())).contains(QLatin1String("second")));

        // The file now holds empty passwords, so whatever this second form loads can only come
        // from the secret store.
        TCorvanaMainF again;
        QCOMPARE(again.Corvana1->HyperVServerCollection->GetItem(0)->Password, tricky);
        QCOMPARE(again.Corvana1->HyperVServerCollection->GetItem(1)->Password, QStringLiteral("second"));
        QVERIFY(fx.messages.isEmpty());
    }

    // Starts from one entry with an old scrambled password and one whose password is empty in the
    // file, with the store out of reach. Passwords then live in memory alone: the user is told
    // once, and neither the file nor the store receives them.
    void withoutSecretStorePasswordsLastForTheSession()
    {
        Fixture fx;
        fx.secrets->available = false;
        fx.writeLegacyFile({{QStringLiteral("old"), kUser, QStringLiteral("legacy"), {}}});
        {
            // A file whose passwords are in the store it cannot reach.
            TSettingsStore s(fx.file());
            // Reads the entry of "old" in first, so that the one added below joins it in the file.
            s.Reload();
            s.WriteString(entry(1, "ServerNameOrIP"), QStringLiteral("kept"));
            s.WriteString(entry(1, "Password"), QString());
            s.WriteInteger(QStringLiteral("RegisteredServers\\Count"), 2);
            QVERIFY(s.Flush());
        }
        TCorvanaMainF form;
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(form.Corvana1->HyperVServerCollection->GetItem(0)->Password, QStringLiteral("legacy"));
        QCOMPARE(form.Corvana1->HyperVServerCollection->GetItem(1)->Password, QString());
        auto added = Fixture::registerHost(form, QStringLiteral("new"), QStringLiteral("typed"));
        // Saves twice, because the message must not come again with each save.
        form.SaveServers();
        form.SaveServers();
        QCOMPARE(fx.messages.size(), 1); // told once
        QCOMPARE(added->Password, QStringLiteral("typed"));
        const TSettingsStore s = fx.stored();
        // Three hosts are stored: the two loaded ones and the added one. Being unable to store a
        // password does not keep a host out of the file.
        QCOMPARE(s.ReadInteger(QStringLiteral("RegisteredServers\\Count"), 0), 3);
        // This covers the old scrambled password too: the save empties it in the file although no
        // store could take it over.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(s.ReadString(entry(i, "Password"), QStringLiteral("missing")), QString());
        const QString text = QStringDecoder(QStringConverter::Utf16LE)(fx.fileBytes());
        QVERIFY(!text.contains(QLatin1String("typed")));
        QVERIFY(fx.secrets->entries.empty());
    }

    // A password the store could not give at start is not taken for an emptied one: when
    // the store answers again at exit, the kept password stays.
    void passwordUnreadAtStartStaysInTheStore()
    {
        Fixture fx;
        // An empty password in the file stands for one that is kept in the secret store, which is
        // filled with both entries below.
        fx.writeLegacyFile({{QStringLiteral("hv1"), kUser, QString(), {}},
                            {QStringLiteral("hv2"), kUser, QString(), {}}});
        fx.secrets->entries[HostSecretKey(QStringLiteral("hv1"))] = QStringLiteral("kept");
        fx.secrets->entries[HostSecretKey(QStringLiteral("hv2"))] = QStringLiteral("old");
        fx.secrets->available = false;
        TCorvanaMainF form;
        QCOMPARE(form.Corvana1->HyperVServerCollection->GetItem(0)->Password, QString());
        // One message covers both passwords that could not be read.
        QCOMPARE(fx.messages.size(), 1);
        // hv2 gets a password typed in this session.
        form.SetCServer(form.Corvana1->HyperVServerCollection->GetItem(1));
        form.svrSummary->passwordEdit->setText(QStringLiteral("typed"));
        form.svrSummary->onSaveConnection();

        // The store has to answer again before the save. At that moment hv1 and hv2 differ only in
        // what happened during the session: hv1 still has the empty password from the failed read,
        // hv2 a typed one.
        fx.secrets->available = true;
        form.SaveServers();
        // An empty password normally removes the entry at the save, as
        // removedHostsLeaveTheSecretStore shows. Here it must not, since the password was never
        // read and nobody emptied it.
        QCOMPARE(fx.secrets->entries[HostSecretKey(QStringLiteral("hv1"))], QStringLiteral("kept"));
        QCOMPARE(fx.secrets->entries[HostSecretKey(QStringLiteral("hv2"))], QStringLiteral("typed"));
        QCOMPARE(fx.stored().ReadInteger(QStringLiteral("RegisteredServers\\Count"), 0), 2);
    }

    // The first save moves both passwords out of the file, which gives two store entries. Then one
    // host is removed and the other gets an empty password; after the next save the store is
    // empty, while the host that remains is still registered.
    void removedHostsLeaveTheSecretStore()
    {
        Fixture fx;
        fx.writeLegacyFile({{QStringLiteral("hv1"), kUser, QStringLiteral("one"), {}},
                            {QStringLiteral("hv2"), kUser, QStringLiteral("two"), {}}});
        TCorvanaMainF form;
        form.SaveServers();
        QCOMPARE(fx.secrets->entries.size(), size_t(2));
        // The host at index 1 goes first, so hv1 keeps index 0 for the step after it.
        form.SetCServer(form.Corvana1->HyperVServerCollection->GetItem(1));
        form.onRemoveServer();
        // A password emptied in the page leaves the store as well.
        form.SetCServer(form.Corvana1->HyperVServerCollection->GetItem(0));
        form.svrSummary->passwordEdit->clear();
        form.svrSummary->onSaveConnection();
        form.SaveServers();
        QVERIFY(fx.secrets->entries.empty());
        QCOMPARE(fx.stored().ReadInteger(QStringLiteral("RegisteredServers\\Count"), 0), 1);
    }

    void unparsableFileIsBackedUpAndTheUserTold()
    {
        Fixture fx;
        // The markup breaks off inside Server0, so the file cannot be parsed and no host can be
        // taken from it.
        const QByteArray broken("<?xml version=\"1.0\"?>\n<Configuration><RegisteredServers><Server0>");
        fx.writeFileBytes(broken);
        {
            TCorvanaMainF form;
            QCOMPARE(fx.messages.size(), 1);
            QVERIFY(fx.messages.at(0).contains(fx.file() + QStringLiteral(".bak")));
            QVERIFY(Fixture::hostNames(form).isEmpty());
            // The add button of the form is shown while no host is registered;
            // addHostRegistersWithoutConnecting checks that it disappears with the first one.
            QVERIFY(!form.AddSvrButt->isHidden());
            form.LoadSettings(); // reads the file again: no second copy, no second message
            QCOMPARE(fx.messages.size(), 1);
            // Gives the form something to save when it is destroyed. That save replaces the broken
            // file, and the last check reads the host from the new one.
            Fixture::registerHost(form, QStringLiteral("hv1"));
        }
        QFile backup(fx.file() + QStringLiteral(".bak"));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        // The copy must be byte for byte what the user had, so that it can still be repaired by
        // hand.
        QCOMPARE(backup.readAll(), broken);
        QVERIFY(!QFile::exists(fx.file() + QStringLiteral(".bak-2")));
        QCOMPARE(fx.stored().ReadString(entry(0, "ServerNameOrIP")), QStringLiteral("hv1"));
    }

    void failedSaveLeavesThePreviousFile()
    {
        Fixture fx;
        fx.writeLegacyFile({{QStringLiteral("hv1"), kUser, QString(), {}}});
        const QByteArray before = fx.fileBytes();
        TCorvanaMainF form;
        // The hundred extra hosts make the file larger than the 4096 bytes at which the hook below
        // reports a fault, so the save breaks off after part of it has been written.
        for (int i = 0; i < 100; ++i)
            Fixture::registerHost(form, QStringLiteral("new-%1").arg(i));
        // The hook is given the number of bytes written so far and returns true to make the write
        // fail. It is static and so applies to every store, including the one the form saves
        // through.
        TSettingsStore::SetWriteFaultHook([](qint64 written) { return written >= 4096; });
        form.SaveServers();
        // The old file must be untouched, not cut short: a partly written file must never take its
        // place.
        QCOMPARE(fx.fileBytes(), before);
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY(fx.messages.at(0).contains(QLatin1String("could not be written")));
        form.SaveSettings(); // the same failure is not told twice
        QCOMPARE(fx.messages.size(), 1);
        // An empty function takes the hook away. Otherwise it would also fail the next save, the
        // one made when the form goes, and saves in later tests.
        TSettingsStore::SetWriteFaultHook({});
        form.SaveSettings();
        // The failed saves lost nothing in memory: the one loaded host and the hundred added ones
        // make 101.
        QCOMPARE(fx.stored().ReadInteger(QStringLiteral("RegisteredServers\\Count"), 0), 101);
    }

    // Types a name and cancels. Hosts, current host and file must stay as they were, but the tree
    // is rebuilt once even so.
    void addHostCancelledChangesNothingButRebuildsTheTree()
    {
        Fixture fx;
        fx.writeLegacyFile({{QStringLiteral("hv1"), kUser, QStringLiteral("pw"), {}}});
        const QByteArray file = fx.fileBytes();
        WatchedMainF form;
        const auto current = form.CurrentServer();
        QString preset;
        // The callback reads the preset description before it types anything, and hands it out
        // through a local captured by reference. That is sound because it runs while onAddServer
        // is still on the stack.
        answerAddServer([&](TAdSrvForm &d) {
            preset = d.descriptionEdit->text();
            d.serverNameEdit->setText(QStringLiteral("typed but cancelled"));
            d.cancelButton->click();
        });
        form.onAddServer();
        QCOMPARE(preset, QStringLiteral("New host..."));
        QCOMPARE(Fixture::hostNames(form), QStringList{QStringLiteral("hv1")});
        QCOMPARE(form.CurrentServer(), current);
        QCOMPARE(form.refreshes, 1);
        QCOMPARE(fx.fileBytes(), file);
        // The global pointer is null again once the dialog is done, which answerAddServer relies
        // on.
        QVERIFY(!AdSrvForm);
    }

    // Fills in the dialog and confirms it. The new host becomes the current one with the values as
    // typed and is shown on the summary page, but its status stays ssNotConnected until someone
    // connects it.
    void addHostRegistersWithoutConnecting()
    {
        Fixture fx;
        WatchedMainF form;
        QVERIFY(!form.AddSvrButt->isHidden());
        answerAddServer([](TAdSrvForm &d) {
            d.descriptionEdit->setText(QStringLiteral("Lab host"));
            d.serverNameEdit->setText(QStringLiteral("HV1"));
            d.userNameEdit->setText(kUser);
            d.passwordEdit->setText(QStringLiteral("pw"));
            QCOMPARE(d.passwordEdit->echoMode(), QLineEdit::Password);
            d.okButton->click();
        });
        form.onAddServer();
        QCOMPARE(form.refreshes, 1);
        const auto host = form.CurrentServer();
        QVERIFY(host);
        QCOMPARE(host->ServerNameOrIP, QStringLiteral("HV1"));
        QCOMPARE(host->Description, QStringLiteral("Lab host"));
        QCOMPARE(host->UserName, kUser);
        QCOMPARE(host->Password, QStringLiteral("pw"));
        QCOMPARE(host->Status.load(), ssNotConnected);
        QVERIFY(form.AddSvrButt->isHidden());
        QCOMPARE(form.svrSummary->descriptionEdit->text(), QStringLiteral("Lab host"));
        QVERIFY(!QFile::exists(fx.file())); // nothing reaches the file before exit
    }

    // "Save" copies the four fields; a new address of a connected host disconnects it first.
    void saveCopiesTheFields_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("staysConnected");
        QTest::newRow("same address") << QStringLiteral("HV1") << true;
        QTest::newRow("new address") << QStringLiteral("hv1.corvana.lab") << false;
    }
    // Connects a host with three machines, edits all four fields and saves. Only the address
    // decides about the connection: with the same address, a new user name and password leave it
    // running with its 3 machines; with a new one, the host is disconnected and its machines are
    // dropped to 0.
    void saveCopiesTheFields()
    {
        QFETCH(QString, address);
        QFETCH(bool, staysConnected);
        Fixture fx;
        fx.addLabHost(QStringLiteral("HV1"), 3);
        WatchedMainF form;
        quietPolls(*form.Corvana1);
        auto host = Fixture::registerHost(form, QStringLiteral("HV1"));
        form.SetCServer(host);
        form.svrSummary->onConnect();
        QCOMPARE(host->Status.load(), ssConnected);
        QCOMPARE(Fixture::machinesOf(form, host), 3);
        // The group with the Hyper-V settings is visible for a connected host.
        QVERIFY(!form.svrSummary->HVSettings->isHidden());

        form.svrSummary->serverNameEdit->setText(address);
        form.svrSummary->userNameEdit->setText(QStringLiteral("LAB\\other"));
        form.svrSummary->passwordEdit->setText(QStringLiteral("new password"));
        form.svrSummary->descriptionEdit->setText(QStringLiteral("renamed"));
        // Taken after the connect, so that only the rebuild caused by the save is counted.
        const int refreshes = form.refreshes;
        form.svrSummary->onSaveConnection();
        QCOMPARE(form.refreshes, refreshes + 1);
        QCOMPARE(host->ServerNameOrIP, address);
        QCOMPARE(host->UserName, QStringLiteral("LAB\\other"));
        QCOMPARE(host->Password, QStringLiteral("new password"));
        QCOMPARE(host->Description, QStringLiteral("renamed"));
        QCOMPARE(host->Status.load(), staysConnected ? ssConnected : ssNotConnected);
        QCOMPARE(host->Active.load(), staysConnected);
        QCOMPARE(Fixture::machinesOf(form, host), staysConnected ? 3 : 0);
        QVERIFY(!QFile::exists(fx.file()));
    }

    // Sets the status to ssConnecting by hand, without a connection behind it, and presses
    // connect. Three things show that nothing was started: no new worker thread, an unchanged
    // status and no connect call in the log of the lab.
    void connectButtonDoesNothingWhileConnecting()
    {
        Fixture fx;
        fx.addLabHost(QStringLiteral("HV1"));
        TCorvanaMainF form;
        auto host = Fixture::registerHost(form, QStringLiteral("HV1"));
        form.SetCServer(host);
        host->Status = ssConnecting;
        const int workers = TExecThread::CreatedCount();
        form.svrSummary->onConnect();
        QCOMPARE(TExecThread::CreatedCount(), workers);
        QCOMPARE(form.CurrentServer(), host);
        QCOMPARE(host->Status.load(), ssConnecting);
        QVERIFY(fx.lab->log().of(hostsim::CallKind::Connect, QStringLiteral("HV1")).isEmpty());
    }

    // A disconnect or a removal while the connection still runs has the last word.
    void lateConnectionResultNeverWins_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::addColumn<bool>("duringMachineRead");
        QTest::newRow("disconnect before the namespace opens") << false << false;
        QTest::newRow("disconnect while the machines are read") << false << true;
        QTest::newRow("removal before the namespace opens") << true << false;
        QTest::newRow("removal while the machines are read") << true << true;
    }
    // Holds the connection at a gate, disconnects or removes the host meanwhile, and then lets the
    // held call finish. Its late result must not bring back machines, status or host. The rows
    // hold it at two points: while the namespace opens and while the machine summary is read.
    void lateConnectionResultNeverWins()
    {
        QFETCH(bool, remove);
        QFETCH(bool, duringMachineRead);
        Fixture fx;
        fx.addLabHost(QStringLiteral("HV1"), 2);
        TCorvanaMainF form;
        quietPolls(*form.Corvana1);
        int machineUpdates = 0;
        // Connected before the host connects, so that an update signal sent by the late result is
        // counted.
        connect(form.Corvana1.get(), &TCorvana::OnMachinesUpdated, &form, [&](const QString &) { ++machineUpdates; });
        // The test keeps only a weak pointer, since a strong one would keep a removed host alive
        // and the expiry check at the end could not succeed.
        std::weak_ptr<THyperVServerItem> weak = Fixture::registerHost(form, QStringLiteral("HV1"));
        const auto gate = fx.lab->faults().hang(
            duringMachineRead ? hostsim::FaultMatch::method(QStringLiteral("GetSummaryInformation"), QStringLiteral("HV1"))
                              : hostsim::FaultMatch::connect(QStringLiteral("virtualization"), QStringLiteral("HV1")),
            1);
        bool acted = false;
        QTimer timer;
        timer.setInterval(2);
        // The timer runs in the event loop that onConnect keeps turning while it waits. It polls
        // every 2 ms until a call stands at the gate, so the action surely falls into the running
        // connection.
        connect(&timer, &QTimer::timeout, &form, [&] {
            if (acted || gate->waiting() == 0)
                return;
            // Set before the action, so that a tick arriving while the disconnect or the removal
            // is at work does nothing.
            acted = true;
            // Disconnect and removal work on the current host, so it is made current again first.
            form.SetCServer(weak.lock());
            if (remove)
                form.onRemoveServer();
            else
                form.svrSummary->onDisconnect();
            // Released only after the action; the connection's result therefore arrives at a host
            // that is already disconnected or removed.
            gate->release();
        });
        timer.start();
        form.SetCServer(weak.lock());
        form.svrSummary->onConnect(); // holds the host while it waits
        timer.stop();
        // Without this the test could succeed although no call was ever held and nothing was done
        // in between.
        QVERIFY(acted);

        QCOMPARE(form.Corvana1->VirtualMachineCollection->Count(), 0);
        QCOMPARE(machineUpdates, 0);
        if (remove) {
            QVERIFY(Fixture::hostNames(form).isEmpty());
            QVERIFY(!form.CurrentServer());
            // The worker may still hold the host for a moment after the removal, so the last
            // reference gets up to 10 seconds to go.
            QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 10000);
        } else {
            const auto host = weak.lock();
            QVERIFY(host);
            QCOMPARE(host->Status.load(), ssNotConnected);
            QVERIFY(!host->Active);
            QCOMPARE(Fixture::hostNames(form), QStringList{QStringLiteral("HV1")});
        }
    }

    // The disconnected host stays current, its row closes and offers to expand again, and
    // the connect button connects it again.
    void disconnectKeepsTheHostCurrentAndDropsItsMachines()
    {
        Fixture fx;
        fx.addLabHost(QStringLiteral("HV1"), 2);
        WatchedMainF form;
        quietPolls(*form.Corvana1);
        auto host = Fixture::registerHost(form, QStringLiteral("HV1"));
        // Builds the tree, so that the registered host has a row to be found below.
        form.RefreshClick();
        form.SetCServer(host);
        TTreeNode *row = form.FindDataInTree(host, false, nullptr);
        QVERIFY(row);
        form.MainTree->SetExpanded(row, true); // connects it
        QCOMPARE(host->Status.load(), ssConnected);
        QCOMPARE(Fixture::machinesOf(form, host), 2);
        QVERIFY(form.MainTree->IsExpanded(row));
        // Leaves the summary page on purpose: the disconnect has to switch back to it by itself.
        form.Pages->SetActivePage(form.SrvPerf);
        const int refreshes = form.refreshes;
        form.svrSummary->onDisconnect();
        QCOMPARE(form.CurrentServer(), host);
        // The selected row is the same node as before, so the highlight has survived the rebuild
        // of the tree.
        QCOMPARE(form.MainTree->FirstSelected(), row);
        QCOMPARE(host->Status.load(), ssNotConnected);
        QVERIFY(!host->Active);
        QCOMPARE(Fixture::machinesOf(form, host), 0);
        QCOMPARE(Fixture::hostNames(form), QStringList{QStringLiteral("HV1")});
        QCOMPARE(form.refreshes, refreshes + 1);
        // A row left open without children would show no expander.
        QCOMPARE(row->Count(), 0);
        QVERIFY(!form.MainTree->IsExpanded(row));
        // The model reports children for a row that has none at the moment. That keeps the
        // expander, and expanding the row is one way to connect the host again.
        QVERIFY(form.MainTree->model()->hasChildren(form.MainTree->Model()->IndexOf(row)));
        // The server page's fields of a connected host are not shown any more.
        QCOMPARE(form.Pages->ActivePage(), form.svrSummary);
        QCOMPARE(form.svrSummary->serverNameEdit->text(), QStringLiteral("HV1"));

        form.svrSummary->onConnect();
        QCOMPARE(host->Status.load(), ssConnected);
        QCOMPARE(form.CurrentServer(), host);
        QCOMPARE(Fixture::machinesOf(form, host), 2);
    }

    // "Remove Server" asks, naming the host, and removes the highlighted host, which is the
    // current one also right after "Add Server".
    void removeServerAsksAndRemovesTheHighlightedHost_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("OK") << true;
        QTest::newRow("Cancel") << false;
    }
    // Connects HV1 and HV2, highlights HV1 and then adds HV3. The removal has to ask about HV3 and
    // remove that one, not the host highlighted before it was added.
    void removeServerAsksAndRemovesTheHighlightedHost()
    {
        QFETCH(bool, yes);
        Fixture fx;
        fx.addLabHost(QStringLiteral("HV1"), 2);
        fx.addLabHost(QStringLiteral("HV2"), 1);
        WatchedMainF form;
        quietPolls(*form.Corvana1);
        auto one = Fixture::registerHost(form, QStringLiteral("HV1"));
        auto two = Fixture::registerHost(form, QStringLiteral("HV2"));
        for (const auto &h : {one, two}) {
            form.SetCServer(h);
            form.svrSummary->onConnect();
        }
        // The 2 machines of HV1 and the 1 of HV2.
        QCOMPARE(form.Corvana1->VirtualMachineCollection->Count(), 3);
        // The connections' machine lists reach the tree at its next update (which highlights
        // the current host's row): run it now.
        form.RunPendingTreeUpdates();
        // Selecting a row also makes its host the current one, as the next check shows.
        form.MainTree->Select(form.FindDataInTree(one, false, nullptr));
        QCOMPARE(form.CurrentServer(), one);
        answerAddServer([](TAdSrvForm &d) {
            d.descriptionEdit->setText(QStringLiteral("Added"));
            d.serverNameEdit->setText(QStringLiteral("HV3"));
            d.okButton->click();
        });
        form.onAddServer();
        auto added = form.CurrentServer();
        QVERIFY(added && added != one);
        QCOMPARE(added->ServerNameOrIP, QStringLiteral("HV3"));
        QVERIFY(form.MainTree->FirstSelected());
        // The row is matched by its key: the host's InstanceGUID, which the row's data carries.
        QCOMPARE(form.MainTree->FirstSelected()->Data.HostKey, added->InstanceGUID);

        // The reply the fixture gives to the question that onRemoveServer asks.
        fx.answer = yes ? QMessageBox::Ok : QMessageBox::Cancel;
        std::weak_ptr<THyperVServerItem> weak = added;
        const auto addedKey = added->InstanceGUID;
        // Drops the test's own reference. After the removal the weak pointer then expires only if
        // neither the form nor the tree still holds the host.
        added.reset();
        const int refreshes = form.refreshes;
        form.onRemoveServer();
        QCOMPARE(fx.messages.size(), 1);
        // The question names the host by description and address, as in "Added (HV3)".
        QVERIFY2(fx.messages.first().contains(QLatin1String("\"Added (HV3)\"")), qPrintable(fx.messages.first()));
        if (yes) {
            QVERIFY(weak.expired());
            QCOMPARE(Fixture::hostNames(form), (QStringList{"HV1", "HV2"}));
            // HV3 was never connected and had no machines, so the 3 of the other two hosts must
            // all be left.
            QCOMPARE(form.Corvana1->VirtualMachineCollection->Count(), 3);
            // No other host moves up: nothing is current, nothing is highlighted, and the page is
            // emptied.
            QVERIFY(!form.CurrentServer());
            QVERIFY(!form.MainTree->FirstSelected());
            QVERIFY(form.svrSummary->serverNameEdit->text().isEmpty());
            QCOMPARE(form.refreshes, refreshes + 1);
        } else {
            QVERIFY(!weak.expired());
            QCOMPARE(Fixture::hostNames(form), (QStringList{"HV1", "HV2", "HV3"}));
            QCOMPARE(form.CurrentServer()->InstanceGUID, addedKey);
        }
        // With a host row highlighted and nothing current, that host goes.
        fx.answer = QMessageBox::Ok;
        form.SetCServer(nullptr);
        form.MainTree->Select(form.FindDataInTree(two, false, nullptr));
        // Selecting the row has just made HV2 current, so that is cleared again. What remains is
        // the highlight alone, and the removal has to go by it.
        form.SetCServer(nullptr);
        std::weak_ptr<THyperVServerItem> weakTwo = two;
        two.reset();
        form.onRemoveServer();
        QVERIFY(weakTwo.expired());
        QVERIFY(!Fixture::hostNames(form).contains(QStringLiteral("HV2")));
    }

    // "Save" of the default folders: the change, a wait of 1000 ms on the clock, then the
    // folders read back from the host.
    void defaultFoldersSaveWaitsAndReadsBack_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::newRow("connected host") << true;
        QTest::newRow("host not connected: the change is not made") << false;
    }
    // Connects the host first in both rows, so that the page is filled, and in the second row sets
    // the status to ssOffline afterwards. The save then has to wait and read the folders back in
    // both cases, but may call the change only for the connected host.
    void defaultFoldersSaveWaitsAndReadsBack()
    {
        QFETCH(bool, connected);
        Fixture fx;
        auto sim = fx.addLabHost(QStringLiteral("HV1"), 0);
        TCorvanaMainF form;
        quietPolls(*form.Corvana1);
        auto host = Fixture::registerHost(form, QStringLiteral("HV1"));
        form.SetCServer(host);
        form.svrSummary->onConnect();
        QCOMPARE(host->Status.load(), ssConnected);
        QCOMPARE(form.svrSummary->vhdPath->text(), QStringLiteral("C:\\Users\\Public\\Documents\\Virtual Hard Disks"));
        if (!connected)
            host->Status = ssOffline;

        // This clock moves only when told to, so the wait can be measured exactly without spending
        // a real second on it.
        auto clock = std::make_shared<corvana::ManualClock>();
        corvana::Clock::setInstance(clock);
        fx.pauses.reset();
        std::atomic<bool> done{false};
        // The save blocks this thread while it waits, so another one has to move the clock. It
        // adds 20 ms about every millisecond, which takes 50 steps for the 1000 ms.
        std::thread mover([&] {
            while (!done) {
                clock->advanceMs(20);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The connect has logged calls of its own; without clearing them, an earlier query of the
        // settings could pass for the read-back.
        fx.lab->log().clear();
        form.svrSummary->vhdPath->setText(QStringLiteral("D:\\Disks"));
        form.svrSummary->VMpath->setText(QStringLiteral("D:\\Machines"));
        const auto start = clock->steady();
        form.svrSummary->onSaveHyperVSettings();
        const qint64 waited = corvana::msBetween(start, clock->steady());
        // The thread is stopped and joined before the checks: a failing check returns from the
        // method, and destroying a std::thread that is still joinable ends the program. The clock
        // is put back only after the join, as the thread was using it.
        done = true;
        mover.join();
        corvana::Clock::setInstance(nullptr);

        QVERIFY2(waited >= 1000, qPrintable(QString::number(waited)));
        const QVector<hostsim::CallRecord> calls = fx.lab->log().records();
        // Both indexes stay -1 if no such call was logged. The loop keeps the last match of each
        // kind, so the later comparison is between the last change and the last query.
        int modify = -1;
        int readBack = -1;
        for (int i = 0; i < calls.size(); ++i) {
            if (calls[i].kind == hostsim::CallKind::Method && calls[i].method == QLatin1String("ModifyServiceSettings"))
                modify = i;
            if (calls[i].kind == hostsim::CallKind::Query
                && calls[i].text.contains(QLatin1String("Msvm_VirtualSystemManagementServiceSettingData")))
                readBack = i;
        }
        // The folders are read back even when the change was not made.
        QVERIFY(readBack >= 0);
        if (connected) {
            QVERIFY(modify >= 0 && modify < readBack);
            QCOMPARE(host->DefaultVHDPath, QStringLiteral("D:\\Disks"));
            QCOMPARE(host->DefaultVMPath, QStringLiteral("D:\\Machines"));
        } else {
            // No change was called for, so the host still has the folder it reported at the
            // connect.
            QCOMPARE(modify, -1);
            QCOMPARE(host->DefaultVHDPath, QStringLiteral("C:\\Users\\Public\\Documents\\Virtual Hard Disks"));
        }
        // The page shows what the host reports, not what was typed: in the second row "D:\Disks"
        // is replaced by the old folder again.
        QCOMPARE(form.svrSummary->vhdPath->text(), host->DefaultVHDPath);
        QCOMPARE(form.svrSummary->VMpath->text(), host->DefaultVMPath);
    }
};
CORVANA_TEST(HostRegistrationTest)

#include "tst_HostRegistration.moc"
