#pragma once
// Pieces of the machine inventory call shared by its source files (and their tests): the
// section and index lists, row fetching that tells a cut-short enumeration from a complete
// one, and the summary read of one machine row.
#include "core/hosts/HyperVServerItem.h"
#include "platform/runtime/PollClock.h"

#include "platform/wmi/Scripting.h"

#include <QImage>
#include <QSize>
#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

class TCorvana;
class TServerThread;
class TVirtualMachineItem;

namespace inventory {

// Entries of a section or index list: separated by commas, blanks around an entry ignored;
// an empty text has none.
QStringList SplitList(const QString &Text);
// The index list with "0" appended when it lacks it, then "1".
QStringList NormalizedIndexList(const QString &ReqInfo);
// Every entry as an integer, in list order. Throws corvana::Exception for an entry that is
// not one.
QVector<int> RequestedIntegers(const QStringList &IndexList);

// The rows of one query. A fetch that fails ends the rows; complete tells whether the
// enumeration ran to its real end, since pruning after a cut-short one would drop what the
// host still has. The query itself (and the opening of its result set) throws.
struct FetchedRows {
    std::vector<wmi::Object> rows;
    bool complete = true;
};
FetchedRows Fetch(wmi::Services &Services, const QString &Wql);

// What one summary read needs from its inventory call.
struct SummaryContext {
    TCorvana *Core = nullptr;
    wmi::Services Services;           // the call's services (for the memory fallback)
    std::shared_ptr<THyperVServerItem> Server;
    TWMIVersionType Version = wmi2008;
    wmi::Object ManagementService;    // may be null: then the method lookup fails
    wmi::WmiValue Requested;          // RequestedInformation
    QStringList IndexList;            // the same, as text entries
    corvana::Clock::TimePoint Start{};
    TServerThread *FromThread = nullptr;

    // Filled by the first summary read of the call: the in-parameters, spawned once and
    // given each row's settings in turn, and the indices whose decimal text is listed.
    wmi::Object InParams;
    bool Prepared = false;
    // Machines whose MemoryUsage was no count and whose memory settings were never read:
    // their settings are read after the summaries (one query for all of them).
    std::vector<std::shared_ptr<TVirtualMachineItem>> MemoryWanted;
    bool Listed[1024] = {};
    bool listed(int index) const { return index >= 0 && index < 1024 && Listed[index]; }
};

// One machine row of the all-machines read: the machine and its settings row's path.
struct SummaryTarget {
    std::shared_ptr<TVirtualMachineItem> Machine;
    QString SettingsPath;
};

// How many settings rows one GetSummaryInformation call is given. The answer grows with
// the rows (about 1 KB a machine without a thumbnail, most of it the load history), and the
// whole answer is one reply the host builds and the client holds at once; 500 rows keep a
// reply near half a megabyte, and a host of 5,000 machines costs ten round trips.
constexpr int kSummaryChunkRows = 500;

// What a summary read of one machine row came to.
enum class SummaryOutcome {
    Seen,    // the method returned the machine's summary, which now fills the item
    NotSeen, // it completed without one (a machine going away): the item is not stamped
    Refused, // its ReturnValue was not 0 (reported as a HostError): nothing is known of it
};
// The class (or the text) a query reads, to name it in a failure.
QString QueryOperation(const QString &Wql);

// Calls GetSummaryInformation for one machine row and fills the machine item. Unguarded
// failures throw.
SummaryOutcome ReadSummary(SummaryContext &Ctx, const std::shared_ptr<TVirtualMachineItem> &Machine,
                           const QString &SettingsPath);
// The summary of many machine rows, in calls of kSummaryChunkRows rows each; each answer's
// elements are matched to their machines by Name. A call the host refuses is made again
// row by row, so one machine it cannot answer for costs only its own values. False when a
// row was refused (reported as a HostError), so that nothing is pruned on what the read did
// not see. Unguarded failures throw.
bool ReadSummaries(SummaryContext &Ctx, const std::vector<SummaryTarget> &Targets);

// The job line of one job: Caption (PercentComplete%) JobStatus, or Caption ERROR: text.
QString JobLine(const QString &Caption, int PercentComplete, const QString &JobStatus,
                const QString &ErrorSummaryDescription);

// Thumbnail sizes by summary index: 5 80 x 60, 6 160 x 120, 7 320 x 240.
QSize ThumbnailSize(int Index);
// Decodes an RGB 5-6-5 byte array (two bytes a pixel, low byte first, rows from the top)
// into a new picture of the given size; a null value gives a grey picture. Returns a null
// image when the array holds fewer bytes than the picture needs.
QImage DecodeThumbnail(const wmi::WmiValue &ImageData, QSize Size);

} // namespace inventory
