// What a WQL SELECT with a WHERE of a few terms costs over 10,000 instances of about 20
// properties: the query is parsed once, then its condition is evaluated on every row.
#include "platform/hostsim/wql/Wql.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using wmi::CimType;
using wmi::WmiValue;

namespace {

// isArray is read off the value, so the two cannot disagree, while type is passed apart from the
// value and has to be repeated by the caller to match it.
wmi::PropertyData prop(const char *name, CimType type, const WmiValue &v, bool key = false)
{
    wmi::PropertyData p;
    p.name = QString::fromLatin1(name);
    p.type = type;
    p.isArray = v.isArray();
    p.isKey = key;
    p.value = v;
    return p;
}

// Builds row i from i alone by taking remainders, so every start of the benchmark works on
// identical data. i must not be negative, because it indexes the two name tables through i % 3 and
// i % 5.
wmi::ObjectData logEvent(int i)
{
    static const char *const logs[] = {"Application", "System", "Security"};
    static const char *const sources[] = {"Service Control Manager", "Kernel-Power", "Disk", "Winlogon", "MsiInstaller"};
    wmi::ObjectData o;
    o.className = QStringLiteral("Win32_NTLogEvent");
    o.server = QStringLiteral("HOST");
    o.nameSpace = QStringLiteral("root\\cimv2");
    const QString log = QString::fromLatin1(logs[i % 3]);
    const QString stamp = QStringLiteral("202403%1%2%3.000000+060")
                              .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                              .arg(i % 24, 2, 10, QLatin1Char('0'))
                              .arg(i % 3600, 4, 10, QLatin1Char('0'));
    // Logfile and RecordNumber together form the key. User is null in each row, so the query's IS
    // NULL term holds throughout and costs an evaluation without filtering anything.
    o.properties = {
        prop("Category", CimType::UInt16, WmiValue::integer(CimType::UInt16, i % 7)),
        prop("CategoryString", CimType::String, WmiValue::null(CimType::String)),
        prop("ComputerName", CimType::String, WmiValue("HOST")),
        prop("Data", CimType::UInt8, WmiValue::null(CimType::UInt8, true)),
        prop("EventCode", CimType::UInt16, WmiValue::integer(CimType::UInt16, 7000 + i % 50)),
        prop("EventIdentifier", CimType::UInt32, WmiValue(quint32(0x40000000u + i % 50))),
        prop("EventType", CimType::UInt8, WmiValue::integer(CimType::UInt8, 1 + i % 5)),
        prop("InsertionStrings", CimType::String,
             WmiValue::array(CimType::String, {WmiValue(QString::number(i)), WmiValue("running")})),
        prop("Logfile", CimType::String, WmiValue(log), true),
        prop("Message", CimType::String, WmiValue(QStringLiteral("The service entered the running state (%1).").arg(i))),
        prop("RecordNumber", CimType::UInt32, WmiValue(quint32(i + 1)), true),
        prop("SourceName", CimType::String, WmiValue(sources[i % 5])),
        prop("TimeGenerated", CimType::DateTime, WmiValue::dateTime(stamp)),
        prop("TimeWritten", CimType::DateTime, WmiValue::dateTime(stamp)),
        prop("Type", CimType::String, WmiValue(i % 5 == 0 ? "Error" : "Information")),
        prop("User", CimType::String, WmiValue::null(CimType::String)),
        prop("Caption", CimType::String, WmiValue::null(CimType::String)),
        prop("Description", CimType::String, WmiValue::null(CimType::String)),
        prop("Name", CimType::String, WmiValue::null(CimType::String)),
        prop("Status", CimType::String, WmiValue("OK")),
    };
    return o;
}

// Takes the vector by value, so sorting leaves the caller's order alone. It must not be empty. For
// an even count the upper of the two middle values is returned: with 30 runs that is index 15, the
// sixteenth smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    constexpr int kRows = 10000;
    constexpr int kRuns = 30;
    std::vector<wmi::ObjectData> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i)
        rows.push_back(logEvent(i));

    // Mixes equality, a quoted number against a UInt32 property, OR, NOT LIKE and IS NULL. Row i =
    // 10 passes: 10 % 3 picks System, its RecordNumber 11 is too low but EventType is 1 + 10 % 5 =
    // 1, its source is Service Control Manager, and User is null.
    const QString text = QStringLiteral(
        "SELECT * FROM Win32_NTLogEvent WHERE Logfile = 'System' AND (RecordNumber > \"2000\" OR EventType = 1) "
        "AND NOT SourceName LIKE '%power%' AND User IS NULL");

    QElapsedTimer timer;
    timer.start();
    constexpr int kParses = 1000;
    for (int i = 0; i < kParses; ++i)
        hostsim::wql::parse(text);
    // Nanoseconds are divided by the number of parses, then by 1000 for microseconds: a total of
    // 5,000,000 ns gives 5.0 us per query.
    const double parseUs = double(timer.nsecsElapsed()) / kParses / 1000.0;

    // std::get throws std::bad_variant_access if the parse yields anything but a SELECT. The loop
    // below dereferences where unchecked, so the text above must keep its WHERE clause.
    const auto query = std::get<hostsim::wql::SelectQuery>(hostsim::wql::parse(text));
    std::vector<double> ms;
    int matched = 0;
    for (int run = 0; run < kRuns; ++run) {
        timer.restart();
        // Reset for each run, so the number printed is that of one pass and not the sum of 30.
        // Printing it also keeps the evaluation from being optimised away as unused.
        matched = 0;
        for (const wmi::ObjectData &row : rows)
            if (query.where->matches(row))
                ++matched;
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const double m = median(ms);
    std::printf("bench_wql: %d rows of %d properties, %d match\n", kRows, int(rows.front().properties.size()), matched);
    std::printf("  parse: %.1f us per query\n", parseUs);
    // Milliseconds times 1e6 are nanoseconds, spread over the rows: a median of 2 ms is 200 ns per
    // row.
    std::printf("  WHERE over all rows: %.2f ms per full query (median of %d), %.0f ns per row\n", m, kRuns,
                m * 1e6 / kRows);
    return 0;
}
