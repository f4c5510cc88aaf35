/*
 * Produces simulated event log records on demand: a feed stores no records, only the settings from
 * which record number n can be worked out at any time. eventFeedFromJson reads and checks those
 * settings, feedRecordsDue says how many records exist by a given moment, and feedRecord builds
 * one of them from its index. For each record a generator seeded from the log name and the index
 * picks a template from the table of the feed's kind, then fills in its inserted strings. The same
 * feed, index and facts therefore give the same record in whatever order records are asked for.
 * The kind has to be checked first, because feedRecord uses its table without testing for null.
 */
#include "platform/hostsim/EventLogFeed.h"

#include "platform/runtime/Exception.h"

#include <QRandomGenerator>
#include <functional>

namespace hostsim {

namespace {

using Args = std::function<QStringList(QRandomGenerator &, const EventFeedFacts &)>;

// One kind of record: what the platform writes for it. The message holds %1 ... for the
// inserted strings, which the record also carries.
struct Template {
    // Event type as the platform numbers it: 1 error, 2 warning, 3 information, 4 audit success, 5
    // audit failure. 0 is used for a record without a named type. It also decides how often the
    // template is chosen, through weightOf.
    int type;
    quint32 code;
    // Combined with the code by OR, so the code must stay clear of these bits. It is set apart
    // from the type: the audit records and two of the application errors have 0 here, which makes
    // their identifier equal to the plain code.
    quint32 severityBits; // the top bits of EventIdentifier (0x40000000 information, ...)
    int category;
    QString categoryString; // empty: null
    QString source;
    QString message;
    // Called once for each record built. The string at position 0 replaces %1, the next %2 and so
    // on, so the number and order of the strings must fit the message.
    Args args;
    QString user; // empty: null
};

// The list must not be empty, since an index is taken from it in any case. The result refers into
// the list: where a caller passes a temporary list, the string has to be copied within the same
// expression, as the QStringList braces around these calls do.
template <class T>
const T &pick(QRandomGenerator &rng, const QList<T> &from)
{
    return from[int(rng.bounded(quint32(from.size())))];
}

// Picks one of the host's machines and, if asked, the id that belongs to it. Name and id come from
// one draw, so they stay a pair.
QString machineOf(QRandomGenerator &rng, const EventFeedFacts &f, QString *id = nullptr)
{
    // A host without machines still gets Hyper-V and backup records, under a fixed name and id. No
    // number is drawn here, so the later draws for the same record differ from those on a host
    // with machines.
    if (f.machines.isEmpty()) {
        if (id)
            *id = QStringLiteral("4C1D0B38-6A3E-4F0E-9B52-7D2C61A4E9F0");
        return QStringLiteral("VM01");
    }
    const int i = int(rng.bounded(quint32(f.machines.size())));
    // The two lists run in parallel. value() gives an empty id, rather than reading past the end,
    // if there are fewer ids than names.
    if (id)
        *id = f.machineIds.value(i);
    return f.machines[i];
}

// Gives the name as %1 and the id as %2, the order the Hyper-V messages count on. It serves
// directly as the args of a template, or as the start of a list to which a lambda adds %3.
QStringList machineAndId(QRandomGenerator &rng, const EventFeedFacts &f)
{
    QString id;
    const QString name = machineOf(rng, f, &id);
    return {name, id};
}

// Copied into the tables when each is first built. As an object of this file it is only ready once
// the file's static initialisation has run, so a feed must not be used from another file's static
// initialiser.
const QString kSystem = QStringLiteral("NT AUTHORITY\\SYSTEM");
// The two top bits of the identifier hold the severity: 01 information, 10 warning, 11 error.
// Audit records leave them 00.
constexpr quint32 kInfo = 0x40000000u;
constexpr quint32 kWarning = 0x80000000u;
constexpr quint32 kError = 0xC0000000u;

const QList<QString> &services()
{
    static const QList<QString> s{QStringLiteral("Hyper-V Virtual Machine Management"),
                                  QStringLiteral("Windows Update"),
                                  QStringLiteral("Background Intelligent Transfer Service"),
                                  QStringLiteral("Windows Modules Installer"),
                                  QStringLiteral("Pellinor"),
                                  QStringLiteral("WinHTTP Web Proxy Auto-Discovery Service"),
                                  QStringLiteral("Hyper-V Image Management Service")};
    return s;
}

const QList<QString> &accounts()
{
    static const QList<QString> a{QStringLiteral("Administrator"), QStringLiteral("svc-backup"),
                                  QStringLiteral("j.marsh"), QStringLiteral("HV-OPS$")};
    return a;
}

// Each table is built at its first use and then lives as long as the process, so pointers to its
// entries stay valid. The order of the entries matters: feedRecord walks them with a weighted
// roll, so adding, moving or retyping one changes which template existing indexes get.
const QList<Template> &systemTemplates()
{
    static const QList<Template> t{
        {3, 7036, kInfo, 0, {}, QStringLiteral("Service Control Manager"),
         QStringLiteral("The %1 service entered the %2 state."),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             // Braces evaluate their items from left to right, so the service is drawn before the
             // state. Keeping the order of draws fixed is what makes a record come out the same
             // each time.
             return QStringList{pick(r, services()),
                                r.bounded(2) ? QStringLiteral("running") : QStringLiteral("stopped")};
         },
         {}},
        {3, 6013, kInfo, 0, {}, QStringLiteral("EventLog"), QStringLiteral("The system uptime is %1 seconds."),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             // From one day (86400 s) to 2086399 s, a little over 24 days. It is drawn for each
             // record separately, so uptimes do not grow from one record to the next.
             return QStringList{QString::number(86400 + r.bounded(2000000))};
         },
         {}},
        {3, 1, kInfo, 0, {}, QStringLiteral("Microsoft-Windows-Kernel-General"),
         QStringLiteral("The system time has changed to %1 from %2.\r\n\r\nChange Reason: System time synchronized "
                        "with the hardware clock."),
         [](QRandomGenerator &, const EventFeedFacts &) {
             // Fixed texts, 4 ms apart; they do not follow the time the record itself carries.
             return QStringList{QStringLiteral("2026-01-05T08:00:00.500000000Z"),
                                QStringLiteral("2026-01-05T08:00:00.496000000Z")};
         },
         kSystem},
        {2, 1014, kWarning, 1014, QStringLiteral("(1014)"), QStringLiteral("Microsoft-Windows-DNS-Client"),
         QStringLiteral("Name resolution for the name %1 timed out after none of the configured DNS servers "
                        "responded."),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             return QStringList{pick(r, QList<QString>{QStringLiteral("wpad.corvana.lab"),
                                                        QStringLiteral("time.windows.com"),
                                                        QStringLiteral("backup01.corvana.lab")})};
         },
         QStringLiteral("NT AUTHORITY\\NETWORK SERVICE")},
        {2, 129, kWarning, 0, {}, QStringLiteral("Microsoft-Windows-Time-Service"),
         QStringLiteral("NtpClient was unable to set a domain peer to use as a time source because of discovery "
                        "error.\r\nNtpClient will try again in %1 minutes and double the reattempt interval "
                        "thereafter. The error was: The entry is not found. (0x800706E1)"),
         [](QRandomGenerator &r, const EventFeedFacts &) { return QStringList{QString::number(15 << r.bounded(3))}; },
         QStringLiteral("NT AUTHORITY\\LOCAL SERVICE")},
        {1, 7000, kError, 0, {}, QStringLiteral("Service Control Manager"),
         QStringLiteral("The %1 service failed to start due to the following error: \r\n%2"),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             // Two independent draws, so any listed service can appear with any of the three
             // reasons.
             return QStringList{pick(r, services()),
                                pick(r, QList<QString>{QStringLiteral("The system cannot find the file specified."),
                                                       QStringLiteral("Access is denied."),
                                                       QStringLiteral("The service did not respond to the start or "
                                                                      "control request in a timely fashion.")})};
         },
         {}},
        {1, 7031, kError, 0, {}, QStringLiteral("Service Control Manager"),
         QStringLiteral("The %1 service terminated unexpectedly.  It has done this %2 time(s).  The following "
                        "corrective action will be taken in %3 milliseconds: Restart the service."),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             // A count of 1 to 4, and a fixed delay of 60000 ms, which is one minute.
             return QStringList{pick(r, services()), QString::number(1 + r.bounded(4)), QStringLiteral("60000")};
         },
         {}},
        {1, 10016, kError, 0, {}, QStringLiteral("Microsoft-Windows-DistributedCOM"),
         QStringLiteral("The application-specific permission settings do not grant Local Activation permission "
                        "for the COM Server application with CLSID \r\n%1\r\n and APPID \r\n%2\r\n to the user "
                        "%3 SID (S-1-5-18) from address LocalHost (Using LRPC)."),
         [](QRandomGenerator &, const EventFeedFacts &) {
             return QStringList{QStringLiteral("{D63B10C5-BB46-4990-A94F-E40B9D520160}"),
                                QStringLiteral("{9CA88EE3-ACB7-47C8-AFC4-AB702511C276}"),
                                QStringLiteral("NT AUTHORITY\\SYSTEM")};
         },
         kSystem},
    };
    return t;
}

const QList<Template> &applicationTemplates()
{
    static const QList<Template> t{
        {3, 1040, kInfo, 0, {}, QStringLiteral("MsiInstaller"),
         QStringLiteral("Beginning a Windows Installer transaction: %1. Client Process Id: %2."),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             // The number is written in base 16: 1000 to 9999 gives file names from 3e8.msi to
             // 270f.msi. The process id below it is a multiple of 4 from 4000 to 7596.
             return QStringList{QStringLiteral("C:\\Windows\\Installer\\%1.msi").arg(1000 + r.bounded(9000), 0, 16),
                                QString::number(4000 + 4 * r.bounded(900))};
         },
         kSystem},
        {3, 16384, kInfo, 0, {}, QStringLiteral("Microsoft-Windows-Security-SPP"),
         QStringLiteral("Successfully scheduled Software Protection service for re-start at %1. Reason: "
                        "RulesEngine."),
         [](QRandomGenerator &, const EventFeedFacts &) { return QStringList{QStringLiteral("2026-01-06T08:12:00Z")}; },
         {}},
        {3, 1000, kInfo, 0, {}, QStringLiteral("Zendrik Corvana"),
         QStringLiteral("The backup of %1 finished.\r\nFiles copied: %2\r\nDuration: %3 s"),
         [](QRandomGenerator &r, const EventFeedFacts &f) {
             // Only the name is wanted here, so no id is passed. The number of files (0 to 49999)
             // and the duration (0 to 3999 s) are drawn independently and need not match each
             // other.
             return QStringList{machineOf(r, f), QString::number(r.bounded(50000)), QString::number(r.bounded(4000))};
         },
         {}},
        {2, 1530, kWarning, 0, {}, QStringLiteral("User Profile Service"),
         QStringLiteral("Windows detected your registry file is still in use by other applications or services. "
                        "The file will be unloaded now. The applications or services that hold your registry file "
                        "may not function properly afterwards.  \r\n\r\n DETAIL - \r\n %1 process (%2) has opened "
                        "key %3"),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             return QStringList{QStringLiteral("1"), QString::number(500 + 4 * r.bounded(500)),
                                QStringLiteral("\\REGISTRY\\USER\\S-1-5-21-1004336348-1177238915-682003330-500")};
         },
         kSystem},
        {1, 1000, 0, 100, QStringLiteral("(100)"), QStringLiteral("Application Error"),
         QStringLiteral("Faulting application name: %1, version: %2, time stamp: 0x%3\r\nFaulting module name: "
                        "%4, version: %2, time stamp: 0x%3\r\nException code: 0xc0000005\r\nFault offset: "
                        "0x%5"),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             // Five strings for seven places: %2 and %3 each occur twice in the message, so the
             // program and the module show the same version and time stamp. The offset is
             // hexadecimal without leading zeros, at most fffff.
             return QStringList{pick(r, QList<QString>{QStringLiteral("backup.exe"), QStringLiteral("vmconnect.exe"),
                                                       QStringLiteral("mmc.exe")}),
                                QStringLiteral("6.3.9600.16384"), QStringLiteral("5215df96"),
                                QStringLiteral("ntdll.dll"), QString::number(r.bounded(0x100000), 16)};
         },
         {}},
        {1, 1026, 0, 0, {}, QStringLiteral(".NET Runtime"),
         QStringLiteral("Application: %1\r\nFramework Version: v4.0.30319\r\nDescription: The process was "
                        "terminated due to an unhandled exception.\r\nException Info: System.IO.IOException\r\n"
                        "   at System.IO.__Error.WinIOError(Int32, System.String)"),
         [](QRandomGenerator &, const EventFeedFacts &) { return QStringList{QStringLiteral("ReportAgent.exe")}; },
         {}},
    };
    return t;
}

const QList<Template> &securityTemplates()
{
    static const QList<Template> t{
        {4, 4624, 0, 12544, QStringLiteral("Logon"), QStringLiteral("Microsoft-Windows-Security-Auditing"),
         QStringLiteral("An account was successfully logged on.\r\n\r\nSubject:\r\n\tSecurity ID:\t\tS-1-5-18\r\n"
                        "\tAccount Name:\t\t%1$\r\n\r\nLogon Type:\t\t\t%2\r\n\r\nNew Logon:\r\n\tAccount Name:\t\t%3\r\n"
                        "\tAccount Domain:\t\tCORVANA"),
         [](QRandomGenerator &r, const EventFeedFacts &f) {
             // The part of the computer name before the first dot, so "host1.example" gives
             // "host1". The message adds the $ of a computer account itself.
             return QStringList{f.computerName.section(QLatin1Char('.'), 0, 0),
                                pick(r, QList<QString>{QStringLiteral("3"), QStringLiteral("10"), QStringLiteral("5")}),
                                pick(r, accounts())};
         },
         {}},
        {4, 4634, 0, 12545, QStringLiteral("Logoff"), QStringLiteral("Microsoft-Windows-Security-Auditing"),
         QStringLiteral("An account was logged off.\r\n\r\nSubject:\r\n\tAccount Name:\t\t%1\r\n\tAccount Domain:"
                        "\t\tCORVANA\r\n\r\nLogon Type:\t\t\t%2"),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             // The account is drawn without regard to other records, so a logoff need not have a
             // matching logon in the log.
             return QStringList{pick(r, accounts()), QStringLiteral("3")};
         },
         {}},
        {4, 4672, 0, 12548, QStringLiteral("Special Logon"), QStringLiteral("Microsoft-Windows-Security-Auditing"),
         QStringLiteral("Special privileges assigned to new logon.\r\n\r\nSubject:\r\n\tAccount Name:\t\t%1\r\n\r\n"
                        "Privileges:\t\tSeSecurityPrivilege\r\n\t\t\tSeBackupPrivilege\r\n\t\t\tSeRestorePrivilege"),
         [](QRandomGenerator &r, const EventFeedFacts &) { return QStringList{pick(r, accounts())}; },
         {}},
        {5, 4625, 0, 12544, QStringLiteral("Logon"), QStringLiteral("Microsoft-Windows-Security-Auditing"),
         QStringLiteral("An account failed to log on.\r\n\r\nAccount For Which Logon Failed:\r\n\tAccount Name:\t\t%1"
                        "\r\n\r\nFailure Information:\r\n\tFailure Reason:\t\tUnknown user name or bad password.\r\n"
                        "\r\nNetwork Information:\r\n\tSource Network Address:\t%2"),
         [](QRandomGenerator &r, const EventFeedFacts &) {
             // The last part of the address runs from 10 to 209, which keeps it within a valid
             // octet.
             return QStringList{pick(r, accounts()), QStringLiteral("10.20.0.%1").arg(10 + r.bounded(200))};
         },
         {}},
    };
    return t;
}

const QList<Template> &hyperVTemplates()
{
    // Only the first call uses this string, to fill the static table; the entries keep their own
    // copies.
    const QString vmms = QStringLiteral("Microsoft-Windows-Hyper-V-VMMS");
    static const QList<Template> t{
        {3, 18500, kInfo, 0, {}, vmms, QStringLiteral("'%1' started successfully. (Virtual machine ID %2)"),
         machineAndId, kSystem},
        {3, 18502, kInfo, 0, {}, vmms, QStringLiteral("'%1' was turned off. (Virtual machine ID %2)"), machineAndId,
         kSystem},
        {3, 18504, kInfo, 0, {}, vmms,
         QStringLiteral("'%1' was shut down using the Shutdown integration service with reason '%3'.\r\n"
                        "(Virtual machine ID %2)"),
         [](QRandomGenerator &r, const EventFeedFacts &f) {
             // The reason is added third, as %3, though the message shows it before the id in %2.
             // The numbers tell where a string goes, not their order in the text.
             return machineAndId(r, f) << QStringLiteral("Planned shutdown by the console");
         },
         kSystem},
        {3, 18510, kInfo, 0, {}, vmms, QStringLiteral("'%1' was saved. (Virtual machine ID %2)"), machineAndId,
         kSystem},
        {3, 13003, kInfo, 0, {}, vmms,
         QStringLiteral("Checkpoint '%3' was taken for virtual machine '%1'.\r\n(Virtual machine ID %2)"),
         [](QRandomGenerator &r, const EventFeedFacts &f) {
             // The checkpoint number, 1 to 40, has its own %1, which arg() fills at once. The
             // finished text then goes into the %3 of the message.
             return machineAndId(r, f) << QStringLiteral("Before update %1").arg(1 + r.bounded(40));
         },
         kSystem},
        {2, 14050, kWarning, 0, {}, vmms,
         QStringLiteral("Failed to register service principal name.\r\nThe service principal name "
                        "'Hyper-V Replica Service/%1' could not be registered: Access is denied. (0x80070005)"),
         [](QRandomGenerator &, const EventFeedFacts &f) { return QStringList{f.computerName}; }, kSystem},
        {2, 16010, kWarning, 0, {}, vmms,
         QStringLiteral("The operation failed because the file was not found.\r\n\r\n'%1': file '%3'.\r\n"
                        "(Virtual machine ID %2)"),
         [](QRandomGenerator &r, const EventFeedFacts &f) {
             QStringList a = machineAndId(r, f);
             // The path is made from the machine name already drawn, so the file and the machine
             // in the message belong together. A second call of machineOf could give another
             // machine.
             return a << QStringLiteral("C:\\ISO\\%1 tools.iso").arg(a.first());
         },
         kSystem},
        {1, 12010, kError, 0, {}, vmms,
         QStringLiteral("'%1' failed to start. (Virtual machine ID %2)\r\n\r\n'%1' Synthetic SCSI Controller: "
                        "Failed to Power on with Error 'The process cannot access the file because it is being used "
                        "by another process.' (0x80070020)."),
         machineAndId, kSystem},
        {1, 16300, kError, 0, {}, vmms,
         QStringLiteral("Cannot load a virtual machine configuration: The system cannot find the file specified. "
                        "(0x80070002) (Virtual machine ID %2)\r\nName: '%1'"),
         machineAndId, kSystem},
        {1, 3040, kError, 0, {}, vmms, QStringLiteral("'%1' could not initialize. (Virtual machine ID %2)"),
         machineAndId, kSystem},
        {4, 13010, 0, 3, QStringLiteral("Access"), vmms,
         QStringLiteral("Access to '%1' was granted to %3.\r\n(Virtual machine ID %2)"),
         [](QRandomGenerator &r, const EventFeedFacts &f) {
             // The + binds tighter than the <<, so domain and account are joined first and added
             // as a single string, %3.
             return machineAndId(r, f) << QStringLiteral("CORVANA\\") + pick(r, accounts());
         },
         {}},
        {5, 13011, 0, 3, QStringLiteral("Access"), vmms,
         QStringLiteral("Access to '%1' was denied to %3: the user is not authorized to change the virtual "
                        "machine.\r\n(Virtual machine ID %2)"),
         [](QRandomGenerator &r, const EventFeedFacts &f) {
             return machineAndId(r, f) << QStringLiteral("CORVANA\\") + pick(r, accounts());
         },
         {}},
        // A record whose type the log does not name, as older sources write them.
        {0, 32000, 0, 0, {}, vmms,
         QStringLiteral("The description for Event ID %1 from source Microsoft-Windows-Hyper-V-VMMS cannot be "
                        "found.\r\n\r\nThe following information was included with the event: \r\n\r\n%2"),
         [](QRandomGenerator &, const EventFeedFacts &f) {
             // The code is repeated here as text because the message quotes it; a change of the
             // template's code has to be made here too.
             return QStringList{QStringLiteral("32000"), f.computerName};
         },
         {}},
    };
    return t;
}

// Maps the kind from the lab's JSON to its table. The comparison is case-sensitive, and any other
// text, including a missing kind, gives null, which eventFeedFromJson turns into an exception.
const QList<Template> *templatesOf(const QString &kind)
{
    if (kind == QLatin1String("system"))
        return &systemTemplates();
    if (kind == QLatin1String("application"))
        return &applicationTemplates();
    if (kind == QLatin1String("security"))
        return &securityTemplates();
    if (kind == QLatin1String("hyperv"))
        return &hyperVTemplates();
    return nullptr;
}

// Most records of a log are information; warnings, errors and audits are rarer. Weights in
// the templates' order (the security and Hyper-V logs use them too).
quint32 weightOf(const Template &t)
{
    // A weight counts for each template, not for each type. The system table has three of type 3,
    // two of type 2 and three of type 1: 24 + 6 + 6 = 36, so two records in three are information.
    // In the security table the three successes weigh 18 and the one failure 2, which makes one
    // record in ten a failure.
    switch (t.type) {
    case 3: return 8;
    case 2: return 3;
    case 1: return 2;
    case 4: return 6;
    case 5: return 2;
    default: return 1;
    }
}

} // namespace

// Reads one feed and refuses settings the other functions cannot work with. The start time is not
// read here, yet both feedRecordsDue and feedRecord measure from it.
EventLogFeed eventFeedFromJson(const QString &logName, const QJsonObject &o)
{
    EventLogFeed f;
    f.logName = logName;
    f.kind = o.value(QLatin1String("kind")).toString();
    // This check is what allows feedRecord to dereference the table without a test of its own.
    if (!templatesOf(f.kind))
        throw corvana::Exception(QStringLiteral("The feed of the event log %1 has an unknown kind \"%2\"")
                                     .arg(logName, f.kind));
    // A missing value, or one that is not a number, keeps the default that EventLogFeed has.
    // Fractions are cut off, so an everySeconds of 0.5 becomes 0 and is refused below.
    f.history = qint64(o.value(QLatin1String("history")).toDouble(double(f.history)));
    f.everySeconds = qint64(o.value(QLatin1String("everySeconds")).toDouble(double(f.everySeconds)));
    // feedRecordsDue divides by everySeconds, and a negative history would make the number of
    // records negative.
    if (f.everySeconds <= 0 || f.history < 0)
        throw corvana::Exception(
            QStringLiteral("The feed of the event log %1 needs a history of 0 or more and everySeconds above 0")
                .arg(logName));
    return f;
}

// The number of records the log holds at this moment; valid indexes run from 0 to one less. The
// history is there from the start, and one record is added for each full period since. With a
// history of 500 and a period of 60 s, 150 s after the start gives 500 + 2 = 502.
qint64 feedRecordsDue(const EventLogFeed &feed, const QDateTime &nowUtc)
{
    // Negative while the clock is before the start; the history alone counts then.
    const qint64 since = feed.startUtc.secsTo(nowUtc);
    return feed.history + (since > 0 ? since / feed.everySeconds : 0);
}

// Builds the record at an index counted from 0, the oldest. The facts are read anew on each call,
// so if the host's machines change, an old index may come out with another machine. It does not
// check whether the record is due yet; that is for the caller to settle with feedRecordsDue.
EventRecordEntry feedRecord(const EventLogFeed &feed, qint64 index, const EventFeedFacts &facts)
{
    const QList<Template> &templates = *templatesOf(feed.kind);
    // The seed depends only on the log name and the index, so two logs of the same kind do not
    // mirror each other. The multiplier is odd, so within one log no two indexes below 2^31 share
    // a seed, and neighbouring ones lie far apart. Changing this line changes the content of
    // existing records.
    QRandomGenerator rng(quint32(qHash(feed.logName)) ^ quint32(index * 2654435761u) ^ quint32(index >> 32));
    quint32 total = 0;
    for (const Template &t : templates)
        total += weightOf(t);
    // The first draw chooses the template; the draws for its strings and for the write delay
    // follow. Another draw put in between would alter what comes after it.
    quint32 roll = rng.bounded(total);
    // Only a starting value: the roll is below the total, so the loop finds an entry. The table
    // must have at least one.
    const Template *chosen = &templates.front();
    for (const Template &t : templates) {
        // Each template owns a stretch as long as its weight. In the system table a roll of 25
        // loses 8 three times, and the remaining 1 is below the 3 of the fourth entry, so that one
        // is chosen. The roll is unsigned, but it cannot wrap, because a weight is subtracted only
        // when the roll is at least as large.
        if (roll < weightOf(t)) {
            chosen = &t;
            break;
        }
        roll -= weightOf(t);
    }
    const Template &t = *chosen;
    const QStringList args = t.args(rng, facts);
    QString message = t.message;
    // Replaces every occurrence, so a message may use a string twice. Nine strings are the limit
    // of this scheme, because the pass for %1 would also match the start of %10.
    for (int i = 0; i < args.size(); ++i)
        message.replace(QStringLiteral("%") + QString::number(i + 1), args[i]);

    EventRecordEntry e;
    e.eventType = t.type;
    e.eventCode = int(t.code);
    // Kept in 64 bits because warnings and errors exceed a signed 32-bit value: code 7000 as an
    // error is 0xC0000000 + 7000 = 3221232472. The event code above stays without these bits.
    e.eventIdentifier = qint64(t.code | t.severityBits);
    e.category = t.category;
    e.categoryString = t.categoryString.isEmpty() ? QString() : t.categoryString;
    e.sourceName = t.source;
    e.message = message;
    // The same list that filled the message, in the same order, so the strings agree with the
    // text.
    e.insertionStrings = args;
    e.user = t.user;
    e.computerName = facts.computerName;
    // History records before the start, one a period; later ones as their time comes.
    e.timeGeneratedUtc = feed.startUtc.addSecs((index - feed.history + 1) * feed.everySeconds);
    // Written 0 to 2 seconds after it was generated. The generated time itself fits
    // feedRecordsDue: with a history of 3 and a period of 60 s, index 2 falls on the start and
    // index 3 comes 60 s later, just when the count reaches 4.
    e.timeWrittenUtc = e.timeGeneratedUtc.addSecs(rng.bounded(3));
    return e;
}

} // namespace hostsim
