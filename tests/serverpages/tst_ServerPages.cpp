// The "Server Info" page against a simulated host: the load chart from the histories, the
// remote command, the browse buttons, and the event part with its "Event" windows.
#include "support/TestRegistry.h"
#include "tree/TreeFixture.h"

#include "console/dialogs/EventForm.h"
#include "console/main/RemoteBrowse.h"
#include "console/widgets/CheckedComboBox.h"
#include "console/widgets/LoadChart.h"
#include "filebrowser/FrmMain.h"
#include "platform/hostsim/EventLogProvider.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>

using namespace treetest;
using hostsim::CallKind;

namespace {

const QString kHyperVLog = QStringLiteral("Microsoft-Windows-Hyper-V-VMMS-Admin");

// A connected host HV1 whose logs are System (busy: 50 records, types 1 to 3 in turn),
// Application (empty) and the Hyper-V log (one record of each type 0 to 5); HV1 is current.
struct ServerPages {
    // Declared first, so it is destroyed last: the host item and the simulated host held below are
    // released while the fixture still stands.
    Fixture f;
    std::shared_ptr<hostsim::Host> sim;
    std::shared_ptr<THyperVServerItem> hv;
    std::optional<QString> typed; // what the command box answers; none: Cancel
    // One entry for each call of the input box, as "caption|prompt|default text"; an empty default
    // leaves a trailing bar.
    QStringList prompts;

    // Builds the state in the order it depends on: the host and its logs, then the records, then
    // the input box hook, and only then the registration and the expanding and selecting of the
    // node. The page therefore meets a host whose logs are already filled. The hook captures this,
    // so the object must stay where it was built.
    ServerPages()
    {
        hostsim::HostConfig c;
        c.name = QStringLiteral("HV1");
        c.aliases = {QStringLiteral("hv1.lab.test")};
        c.credentials = {{kUser, kPassword}};
        // The JSON text is put together around the log name, which works because the name holds no
        // quote or backslash. The order of the three entries is the order the tests expect in the
        // drop-down.
        c.data.insert(QStringLiteral("eventLogs"),
                      QJsonDocument::fromJson(QByteArray(R"([{"name": "System"}, {"name": "Application"}, {"name": ")")
                                              + kHyperVLog.toUtf8() + R"("}])")
                          .array());
        sim = f.lab->addHost(c);
        hostsim::loadHostModel(*sim, QJsonObject{}); // its drives
        // Types run 1, 2, 3 and start over: record 1 has type 1, record 3 type 3, and record 50
        // has 1 + 49 % 3 = 2. So the newest System record is of type 2, on which the expected
        // level texts rest.
        for (int i = 1; i <= 50; ++i)
            add(QStringLiteral("System"), 1 + (i - 1) % 3, QStringLiteral("system %1").arg(i));
        // Type 0 is included on purpose: it belongs to none of the five levels of the levels box,
        // and one test expects it alone when nothing is checked.
        for (int type = 0; type <= 5; ++type)
            add(kHyperVLog, type, QStringLiteral("type %1").arg(type));
        // Reads typed at the time of the call, so a test can set its answer after construction.
        // The prompt is recorded before the answer is given, so a cancelled box is counted too.
        SetInputBoxHook([this](const QString &caption, const QString &prompt, const QString &defaultText) {
            prompts << caption + QLatin1Char('|') + prompt + QLatin1Char('|') + defaultText;
            return typed;
        });
        hv = f.registerHost(QStringLiteral("HV1"));
        f.expand(hv);
        f.tree().Select(f.hostNode(hv));
    }
    // Event windows are top-level widgets that can outlive a test that leaves one open, so they
    // are deleted here, before the fixture goes. The loop runs over a list returned by value, so
    // deleting a window does not disturb it. The input box hook holds this and must be gone before
    // the object is.
    ~ServerPages()
    {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<TEventForm *>(w))
                delete w;
        SetInputBoxHook({});
        SetRemoteBrowserHook({});
    }

    // Derives the fields from the type so that a test can tell them apart: type 5 gives code 7005
    // and "Source 5". All records carry the same generation time, so the newest-first order the
    // tests expect cannot come from the times.
    quint32 add(const QString &log, int type, const QString &message)
    {
        hostsim::EventRecordEntry e;
        e.eventType = type;
        e.eventCode = 7000 + type;
        e.message = message;
        e.sourceName = QStringLiteral("Source %1").arg(type);
        e.user = QStringLiteral("LAB\\operator");
        e.computerName = QStringLiteral("hv1.lab.test");
        e.timeGeneratedUtc = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        // Two seconds apart, so a window that mixes up the generated and the written time shows a
        // wrong text.
        e.timeWrittenUtc = e.timeGeneratedUtc.addSecs(2);
        return hostsim::addEventRecord(*sim, log, e);
    }

    TServerInfoPage &info() const { return *f.form->SrvPerf; }
    TEventLogPage &page() const { return *f.form->SrvPerf->EventLog; }
    // Reads the items as the combo box holds them now, without opening the drop-down, so no new
    // listing is asked for.
    QStringList logsListed() const
    {
        QStringList out;
        for (int i = 0; i < page().EventLoggsDropDown->count(); ++i)
            out << page().EventLoggsDropDown->itemText(i);
        return out;
    }
    // The user opens the drop-down and picks a log.
    void choose(const QString &log)
    {
        // The slots are called directly, in the order a user causes them: open, pick, close.
        // Opening lists the host's logs again, so the index is looked up only afterwards; one
        // found earlier could belong to the old list.
        page().EventLoggsDropDownDropDown();
        const int index = page().EventLoggsDropDown->findText(log);
        // A failed check here records the failure and leaves only this helper; the calling test
        // function goes on.
        QVERIFY2(index >= 0, qPrintable(log));
        page().EventLoggsDropDown->setCurrentIndex(index);
        page().EventLoggsDropDownCloseUp();
    }
    // Position i of levels is entry i of the levels box. As the data rows show, entry 1 is the
    // warnings (type 2), and entries 3 and 4 are the audits (types 4 and 5). The count is passed
    // as text, so a test can also give one that is no number.
    void apply(const QString &records, const QList<bool> &levels)
    {
        page().NrRecords->setText(records);
        for (int i = 0; i < levels.size(); ++i)
            page().levelsComboBox->SetChecked(i, levels[i]);
        page().onApply();
    }
    // The texts of one column from the top line down. The tests use column 0 for the level, 1 for
    // the time and 4 for the message.
    QStringList column(int c) const
    {
        QStringList out;
        for (int i = 0; i < page().recordList->topLevelItemCount(); ++i)
            out << page().recordList->topLevelItem(i)->text(c);
        return out;
    }
    // Counts the query texts sent to HV1 that contain the class name, the ones sent while
    // connecting included. Tests therefore take a count before a step and compare it with the
    // count after. The two class names used, Win32_NTLogEvent and Win32_NTEventlogFile, do not
    // contain each other, so their counts stay apart.
    int queries(const char *cls) const
    {
        int n = 0;
        for (const QString &q : f.lab->log().texts(CallKind::Query, QStringLiteral("HV1")))
            n += q.contains(QLatin1String(cls)) ? 1 : 0;
        return n;
    }
    // Only visible windows count, so one that is closed but not yet deleted is already left out.
    QList<TEventForm *> eventWindows() const
    {
        QList<TEventForm *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *e = qobject_cast<TEventForm *>(w); e && e->isVisible())
                out << e;
        return out;
    }
    // The slot takes no line, so the line is made the current one first; no mouse event is
    // involved.
    void doubleClick(int line)
    {
        page().recordList->setCurrentItem(page().recordList->topLevelItem(line));
        page().onRecordDoubleClick();
    }
    // What the host really started, as against what was sent to it: a refused command is in the
    // call log but not here. The lock is held while the host's process list is copied.
    QStringList commandLines() const
    {
        std::lock_guard lock(sim->mutex());
        QStringList out;
        for (const hostsim::StartedProcess &p : sim->processes().started)
            out << p.commandLine;
        return out;
    }
};

} // namespace

// Each test function builds its own ServerPages, and so runs once per data row on a fresh host,
// form and call log; nothing carries over between rows.
class TstServerPages : public QObject {
    Q_OBJECT
private slots:
    // The chart shows the newest 101 entries of each history, oldest at the left: it keeps
    // moving once the host holds all 240.
    void chartShowsTheNewestEntries_data()
    {
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("oldestShown");
        QTest::newRow("empty") << 0 << 0 << 0;
        QTest::newRow("50") << 50 << 50 << 1;
        // With 240 held, the newest 101 are the values 140 to 240, as 240 - 101 + 1 = 140.
        QTest::newRow("240") << 240 << 101 << 140;
    }
    void chartShowsTheNewestEntries()
    {
        QFETCH(int, held);
        QFETCH(int, shown);
        QFETCH(int, oldestShown);
        ServerPages s;
        {
            // The histories are changed under the model lock, and the block ends before the
            // refresh, so the test does not hold the lock while the form redraws.
            TModelGuard g(s.f.core().ModelLock);
            // Entries that connecting may have left would shift the expected values, so both
            // histories start empty.
            s.hv->CPUHistory.Clear();
            s.hv->MemHistory.Clear();
            // Newest first: the newest entry has the value held, the oldest 1.
            for (int v = held; v >= 1; --v) {
                // The remainder keeps the values within 0 to 99, while neighbours still differ, so
                // a shift by one entry is noticed.
                s.hv->CPUHistory.Add(QString::number(v % 100));
                // Memory runs 7 ahead of the processor value, so swapped series fail the test.
                s.hv->MemHistory.Add(QString::number((v + 7) % 100));
            }
        }
        // The chart is filled through the form's own refresh, not by calling the chart.
        s.f.form->RefreshClick();
        for (int series = 0; series < 2; ++series) {
            const QList<qreal> values = s.info().loadChart->Values(series);
            QCOMPARE(values.size(), shown);
            // Series 0 is the processor and series 1 the memory. For 240 entries the leftmost
            // memory value is (140 + 0 + 7) % 100 = 47, and the leftmost processor value is 40.
            const int offset = series == 0 ? 0 : 7;
            for (int i = 0; i < shown; ++i)
                QCOMPARE(values[i], qreal((oldestShown + i + offset) % 100));
        }
    }

    // Cancel and an empty box send nothing; a command goes inside the one pair of quotes as
    // typed, blanks and quotes included, and the user hears that it started; a start the host
    // refuses shows the host's code.
    void remoteCommand_data()
    {
        // An optional, because Cancel (no value) and OK on an empty box (an empty string) are
        // different answers that must have the same result.
        QTest::addColumn<std::optional<QString>>("typed");
        QTest::addColumn<quint32>("hostAnswers");
        QTest::addColumn<QString>("commandLine"); // empty: nothing sent
        QTest::addColumn<QString>("message");     // empty: none
        QTest::newRow("cancel") << std::optional<QString>() << 0u << "" << "";
        QTest::newRow("empty") << std::optional<QString>(QString()) << 0u << "" << "";
        // The two blanks before /s and the inner quotes must come through unchanged; only the
        // outer pair after /C is added.
        QTest::newRow("quotes and blanks")
            << std::optional<QString>(QStringLiteral(R"(dir "C:\Program Files"  /s > "C:\out put.txt")")) << 0u
            << R"(cmd /C "dir "C:\Program Files"  /s > "C:\out put.txt"")" << "The command was started on HV1.";
        // The call reaches the host and is answered with 2, so a command line is expected as sent
        // while none is expected as started.
        QTest::newRow("refused") << std::optional<QString>(QStringLiteral("shutdown /r")) << 2u
                                 << R"(cmd /C "shutdown /r")"
                                 << "Starting the command on HV1 failed.\n\nWin32_Process.Create: Access denied (code 2)";
    }
    void remoteCommand()
    {
        QFETCH(std::optional<QString>, typed);
        QFETCH(quint32, hostAnswers);
        QFETCH(QString, commandLine);
        QFETCH(QString, message);
        ServerPages s;
        s.typed = typed;
        // Set under the host's lock and before the click, so the answer is in place when the
        // command arrives.
        if (hostAnswers != 0) {
            std::lock_guard lock(s.sim->mutex());
            s.sim->processes().createReturnValue = hostAnswers;
        }
        // Connecting has already left calls in the log and perhaps messages; both are emptied so
        // that what is compared comes from the click alone.
        s.f.lab->log().clear();
        s.f.messages.clear();
        s.info().RemCMD->click();
        QCOMPARE(s.prompts, QStringList{"Enter command|CMD Command to execute on the server:|"});
        QStringList sent;
        // Parameters are logged as "name=value" texts. "CommandLine=" is 12 characters long, so
        // mid(12) leaves the bare command; a Create call without that parameter would add an empty
        // string and fail the comparison.
        for (const hostsim::CallRecord &r : s.f.lab->log().of(CallKind::Method, QStringLiteral("HV1")))
            if (r.method == QLatin1String("Create"))
                sent << r.params.filter(QStringLiteral("CommandLine=")).value(0).mid(12);
        QCOMPARE(sent, commandLine.isEmpty() ? QStringList() : QStringList{commandLine});
        // Started only if the host accepts and there was something to send. In the refused row
        // this list is empty although the one above is not.
        QCOMPARE(s.commandLines(), hostAnswers == 0 && !commandLine.isEmpty() ? QStringList{commandLine} : QStringList());
        QCOMPARE(s.f.messages, message.isEmpty() ? QStringList() : QStringList{message});
    }

    // The stand-alone browser opens on the host at no path with files listed and no Cancel;
    // the folder pickers start at the field's folder and fill it only on OK.
    void browseButtons_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("ok");
        QTest::newRow("server") << "BrowseServ" << true;
        QTest::newRow("machines, OK") << "BrowseVMPath" << true;
        QTest::newRow("machines, cancel") << "BrowseVMPath" << false;
        QTest::newRow("disks, OK") << "BrowsVhPath" << true;
        QTest::newRow("disks, cancel") << "BrowsVhPath" << false;
    }
    void browseButtons()
    {
        QFETCH(QString, button);
        QFETCH(bool, ok);
        ServerPages s;
        TServerSummaryPage &summary = *s.f.form->svrSummary;
        // Null stands for the stand-alone browser, which fills no field; the checks further down
        // branch on it.
        QLineEdit *field = button == QLatin1String("BrowseVMPath")  ? summary.VMpath
                           : button == QLatin1String("BrowsVhPath") ? summary.vhdPath
                                                                    : nullptr;
        if (field)
            field->setText(QStringLiteral("C:\\Windows"));
        // A copy of what the browser showed when it opened, as the browser itself cannot be relied
        // on after the click returns.
        struct Seen {
            QString computer, user, password, start;
            bool folderOnly = false, cancelShown = false, connected = false;
        };
        // Stays empty if the button opens no browser, which the check after the click then
        // catches.
        std::optional<Seen> seen;
        // The hook gives the dialog's result itself, so nobody has to press a button. The opening
        // state is copied first, because the next statement overwrites the path it reads. isHidden
        // is asked rather than isVisible, since it tells whether the button itself was hidden even
        // if the window is not on screen. Folders in the tree are taken as the sign of a working
        // connection.
        SetRemoteBrowserHook([&](TFrmMain &b) {
            seen = Seen{b.FComputer,           b.FUser, b.FPassword, b.FullPathText->text(), b.FolderOnly->isChecked(),
                        !b.cancelButton->isHidden(), b.TreeViewFolders->topLevelItemCount() > 0};
            b.FullPathText->setText(QStringLiteral("C:\\chosen"));
            return ok ? QDialog::Accepted : QDialog::Rejected;
        });
        // The buttons are found by object name, so the names in the data rows must match those in
        // the form.
        auto *clicked = s.f.form->findChild<QPushButton *>(button);
        QVERIFY(clicked);
        clicked->click();
        QVERIFY(seen);
        QCOMPARE(seen->computer, QStringLiteral("HV1"));
        QCOMPARE(seen->user, kUser);
        QCOMPARE(seen->password, kPassword);
        QVERIFY(seen->connected);
        if (!field) {
            QCOMPARE(seen->start, QString());
            QVERIFY(!seen->folderOnly);
            QVERIFY(!seen->cancelShown);
            return;
        }
        QVERIFY(seen->folderOnly);
        QVERIFY(seen->cancelShown);
        // Compared in lower case, because the browser may show the folder in another letter case
        // than the field.
        QCOMPARE(seen->start.toLower(), QStringLiteral("c:\\windows"));
        // The hook writes the new path in the cancel rows as well, so an unchanged field proves
        // that the result decides and not the path text.
        QCOMPARE(field->text(), ok ? QStringLiteral("C:\\chosen") : QStringLiteral("C:\\Windows"));
    }

    // The drop-down lists the host's logs; choosing the same log again with nothing new
    // lists the logs again but asks for no records, and shows the same lines.
    void sameLogTwiceAsksForNoRecords()
    {
        ServerPages s;
        // Checked before any drop-down is opened: selecting the host is enough to fill the list.
        QCOMPARE(s.logsListed(), (QStringList{"System", "Application", kHyperVLog}));
        s.choose(QStringLiteral("System"));
        const QStringList first = s.column(4);
        QCOMPARE(first.size(), 20); // the component's page size
        // Both counts are taken after the first choice, so the second one is measured alone: one
        // more listing, no further record query.
        const int records = s.queries("Win32_NTLogEvent");
        const int listings = s.queries("Win32_NTEventlogFile");
        s.choose(QStringLiteral("System"));
        QCOMPARE(s.queries("Win32_NTLogEvent"), records);
        QCOMPARE(s.queries("Win32_NTEventlogFile"), listings + 1);
        QCOMPARE(s.column(4), first);
    }

    // Apply reads in full: as many lines as asked, newest first, of the checked levels
    // only; a level the log does not name leaves the cell empty and the line without a
    // picture.
    void applyListsTheChosenLevels_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("records");
        QTest::addColumn<QList<bool>>("levels");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("levelTexts");
        QStringList newest20;
        // Records 50 down to 31, which is twenty lines.
        for (int i = 50; i > 30; --i)
            newest20 << QStringLiteral("system %1").arg(i);
        // Line i is record 50 - i. Record 50 has type 2 (Warning), 49 type 1 (Error), 48 type 3
        // (Information), and then it repeats.
        QStringList errorLevels;
        for (int i = 0; i < 20; ++i)
            errorLevels << QStringList{"Warning", "Error", "Information"}[i % 3];
        QTest::newRow("20 of all levels") << "System" << "20" << QList<bool>{true, true, true, true, true} << newest20
                                          << errorLevels;
        // Type 2 falls on every third record: 50, 47, 44. Three lines come back, so the number
        // asked for counts matching records and not records looked at.
        QTest::newRow("warnings only") << "System" << "3" << QList<bool>{false, true, false, false, false}
                                       << QStringList{"system 50", "system 47", "system 44"}
                                       << QStringList{"Warning", "Warning", "Warning"};
        // Asks for 20 where only two match; the shorter list is the right answer.
        QTest::newRow("audits") << kHyperVLog << "20" << QList<bool>{false, false, false, true, true}
                                << QStringList{"type 5", "type 4"}
                                << QStringList{"Security Audit Failure", "Security Audit Success"};
        // With no level checked, just the record of type 0 is listed; types 1 to 5 each belong to
        // an unchecked level.
        QTest::newRow("none: other types") << kHyperVLog << "20" << QList<bool>{false, false, false, false, false}
                                           << QStringList{"type 0"} << QStringList{""};
    }
    void applyListsTheChosenLevels()
    {
        QFETCH(QString, log);
        QFETCH(QString, records);
        QFETCH(QList<bool>, levels);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, levelTexts);
        ServerPages s;
        s.choose(log);
        // Choosing the log may itself have read records, so the count starts after it and Apply
        // must add exactly one query.
        const int before = s.queries("Win32_NTLogEvent");
        s.apply(records, levels);
        QCOMPARE(s.queries("Win32_NTLogEvent"), before + 1);
        QCOMPARE(s.column(4), messages);
        QCOMPARE(s.column(0), levelTexts);
        // The comparison of column 0 above has already made sure that there are as many lines as
        // texts, so the index stays in range.
        for (int i = 0; i < s.page().recordList->topLevelItemCount(); ++i)
            QCOMPARE(s.page().recordList->topLevelItem(i)->icon(0).isNull(), levelTexts[i].isEmpty());
        // The column shows the generation time in local time, so the expected text is converted
        // too and the test holds in any time zone. The written time would end in 09 instead of 07.
        QCOMPARE(s.column(1).value(0), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)
                                           .toLocalTime()
                                           .toString(QStringLiteral("yy-MM-dd hh:mm:ss")));
        // The levels are the log's from now on.
        s.choose(QStringLiteral("Application"));
        // Coming back from another log shows that the levels were kept for this one and are not
        // just what the box was left with.
        s.choose(log);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(s.page().levelsComboBox->Checked(i), levels[i]);
    }

    // An empty log chosen the first time asks for no records; Apply asks.
    void emptyLogIsReadOnlyOnApply()
    {
        ServerPages s;
        const int before = s.queries("Win32_NTLogEvent");
        s.choose(QStringLiteral("Application"));
        // The log is known to be empty after the listing, so choosing it costs no query. Apply
        // below asks all the same, as records may have come since.
        QCOMPARE(s.queries("Win32_NTLogEvent"), before);
        QCOMPARE(s.page().recordList->topLevelItemCount(), 0);
        s.apply(QStringLiteral("20"), {true, true, true, true, true});
        QCOMPARE(s.queries("Win32_NTLogEvent"), before + 1);
    }

    // A page size that is not a number says so and changes nothing.
    void pageSizeThatIsNoNumber()
    {
        ServerPages s;
        s.choose(QStringLiteral("System"));
        const int before = s.queries("Win32_NTLogEvent");
        s.f.messages.clear();
        s.apply(QString(), {true, true, true, true, true});
        // Exactly one message, with the rejected text between the quotes.
        QCOMPARE(s.f.messages, QStringList{"'' is not a valid integer value"});
        QCOMPARE(s.queries("Win32_NTLogEvent"), before);
        // The host's page size, the records query count and the twenty lines on screen must all be
        // as before the failed Apply.
        QCOMPARE(s.f.core().hostSnapshot(s.hv->InstanceGUID)->EventLogPageSize, 20.0);
        QCOMPARE(s.page().recordList->topLevelItemCount(), 20);
    }

    // A read the host refuses shows what the component holds, then the host's text and code.
    void refusedReadIsShown()
    {
        ServerPages s;
        // The pattern meets record reads only. The list of logs comes from Win32_NTEventlogFile,
        // so the drop-down still fills and the log can be chosen.
        s.f.lab->faults().fail(hostsim::FaultMatch::query(QStringLiteral("FROM Win32_NTLogEvent")),
                               wmi::wbem::AccessDenied, 1);
        s.f.messages.clear();
        s.choose(QStringLiteral("System"));
        QCOMPARE(s.f.messages.size(), 1);
        // Only the start and the end of the message are fixed; the host's own wording in between
        // is left open.
        QVERIFY2(s.f.messages.front().startsWith(QLatin1String("Reading the event log failed.\n\nWin32_NTLogEvent: ")),
                 qPrintable(s.f.messages.front()));
        QVERIFY2(s.f.messages.front().endsWith(QLatin1String("(code 0x80041003)")), qPrintable(s.f.messages.front()));
        // Nothing had been read before the refusal, so what the component holds is an empty list.
        QCOMPARE(s.page().recordList->topLevelItemCount(), 0);
    }

    // The "Event" window shows every field of the record and keeps them while the list is
    // rebuilt and the host goes; the "Updating..." line opens nothing.
    void eventWindowKeepsItsCopy()
    {
        ServerPages s;
        s.choose(kHyperVLog);
        s.apply(QStringLiteral("20"), {true, true, true, true, true});
        QCOMPARE(s.column(4).value(0), QStringLiteral("type 5"));
        s.doubleClick(0);
        QCOMPARE(s.eventWindows().size(), 1);
        TEventForm *w = s.eventWindows().front();
        QCOMPARE(w->windowTitle(), QStringLiteral("Event"));
        const QDateTime generated = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC).toLocalTime();
        // Same order as in the lambda below; the two lists are compared position by position.
        const QStringList expected{"type 5",
                                   kHyperVLog,
                                   "Source 5",
                                   "7005",
                                   "Security Audit Failure",
                                   TEventForm::LocalDateTimeText(generated),
                                   TEventForm::LocalDateTimeText(generated.addSecs(2)),
                                   "hv1.lab.test",
                                   "LAB\\operator"};
        // Reads the widgets anew at each call, so it can be used again after the list and the host
        // have changed. It holds the bare window pointer and must not be called once the window is
        // closed.
        const auto shown = [w] {
            return QStringList{w->Amessage->toPlainText(), w->logname->text(),      w->source->text(),
                               w->eventid->text(),         w->eventtype->text(),    w->timegenerated->text(),
                               w->timewritten->text(),     w->computername->text(), w->user->text()};
        };
        QCOMPARE(shown(), expected);
        // The expected times are made with the form's own function, so the comparison alone would
        // pass if it left out the time of day; the colon rules that out.
        QVERIFY(w->timegenerated->text().contains(QLatin1Char(':')));

        // The new record takes the top line, where "type 5" stood, so a window that still looked
        // at the list would now show "later".
        s.add(kHyperVLog, 1, QStringLiteral("later"));
        s.apply(QStringLiteral("20"), {true, true, true, true, true});
        QCOMPARE(s.column(4).value(0), QStringLiteral("later"));
        s.f.form->onRemoveServer();
        QCOMPARE(shown(), expected);
        w->closeButton->click();
        // Waits with the event loop running, as closing may finish only after the click has
        // returned.
        QTRY_VERIFY_WITH_TIMEOUT(s.eventWindows().isEmpty(), 5000);
    }

    // A reconnect or a removal while records are shown leaves no line and no log of the old
    // listing: a double click then opens nothing, and Apply reads nothing.
    void reconnectOrRemovalLeavesNoLine_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("reconnect") << false;
        QTest::newRow("removal") << true;
    }
    void reconnectOrRemovalLeavesNoLine()
    {
        QFETCH(bool, remove);
        ServerPages s;
        s.choose(QStringLiteral("System"));
        QCOMPARE(s.page().recordList->topLevelItemCount(), 20);
        // Starts at -1, so an update that never came is told apart from one that found no lines.
        int listedDuringConnect = -1;
        if (remove) {
            s.f.form->onRemoveServer();
        } else {
            // The disconnect comes before the observer is attached, so the counts it takes belong
            // to the new connection. Each update overwrites the last count.
            s.f.form->svrSummary->onDisconnect();
            // While the host connects again the page shows nothing of the old listing.
            QObject::connect(&s.f.core(), &TCorvana::OnMachinesUpdated, s.f.form.get(),
                             [&] { listedDuringConnect = s.page().recordList->topLevelItemCount(); });
            s.f.form->svrSummary->onConnect();
            QCOMPARE(listedDuringConnect, 0);
        }
        QCOMPARE(s.page().recordList->topLevelItemCount(), 0);
        if (remove)
            QVERIFY(s.logsListed().isEmpty());
        else
            QCOMPARE(s.logsListed(), (QStringList{"System", "Application", kHyperVLog}));
        // Called with no line in the list, so the slot has to cope with having no current record.
        s.page().onRecordDoubleClick();
        QVERIFY(s.eventWindows().isEmpty());
        // After a reconnect the logs are listed again but none is chosen, and after a removal
        // there is none; in both cases Apply must send no query.
        const int before = s.queries("Win32_NTLogEvent");
        s.page().onApply();
        QCOMPARE(s.queries("Win32_NTLogEvent"), before);
        QCOMPARE(s.page().recordList->topLevelItemCount(), 0);
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code is included
// right after it, where the full class is known.
CORVANA_TEST(TstServerPages)
#include "tst_ServerPages.moc"
