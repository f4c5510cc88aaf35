// The summary read of one machine (GetSummaryInformation), its job lines and thumbnails,
// and the thumbnail read through GetVirtualSystemThumbnailImage.
#include "core/Corvana.h"
#include "core/hosts/ConcreteJobItem.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"
#include "core/hosts/WmiVariantArrays.h"
#include "core/Logging.h"
#include "core/machines/InventoryRead.h"
#include "core/machines/MachineFieldMaps.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/model/CommaText.h"
#include "core/threads/ServerThread.h"

#include <QHash>
#include <QImage>
#include <algorithm>
#include <optional>

namespace inventory {

namespace {

// A summary element, its properties read by name as from any WMI object: a property it
// lacks (or an element that is none) is a failure.
struct Element {
    const wmi::ObjectData *data;
    wmi::WmiValue Get(const QString &name) const
    {
        if (!data)
            throw wmi::WmiError(wmi::wbem::InvalidObject, QStringLiteral("The object is empty."));
        const wmi::PropertyData *p = data->property(name);
        if (!p)
            throw wmi::WmiError(wmi::wbem::NotFound, name);
        return p->value;
    }
};

template <class F>
void guarded(F &&f)
{
    try {
        f();
    } catch (const std::exception &) {
        // a guarded read fails alone
        corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading a machine's summary field"), TraceHost::Current());
    }
}

QStringList jobLinesOf(const THyperVServerItem &host, const QString &machineName)
{
    QStringList lines;
    if (!host.ConcreteJobCollection)
        return lines;
    int at = 0;
    while (const auto job = host.ConcreteJobCollection->ItemByComputerSystemName(machineName, at)) {
        lines << JobLine(job->Caption, job->PercentComplete, job->JobStatus, job->ErrorSummaryDescription);
        at = job->Index() + 1;
    }
    return lines;
}

} // namespace

QString JobLine(const QString &Caption, int PercentComplete, const QString &JobStatus,
                const QString &ErrorSummaryDescription)
{
    // A job without an error has no error text; a null one reads "NULL" and is no error either.
    if (!ErrorSummaryDescription.isEmpty() && ErrorSummaryDescription != QLatin1String("NULL"))
        return Caption + QStringLiteral(" ERROR: ") + ErrorSummaryDescription;
    return Caption + QStringLiteral(" (") + QString::number(PercentComplete) + QStringLiteral("%) ") + JobStatus;
}

QSize ThumbnailSize(int Index)
{
    switch (Index) {
    case 6:
        return {160, 120};
    case 7:
        return {320, 240};
    default:
        return {80, 60};
    }
}

QImage DecodeThumbnail(const wmi::WmiValue &ImageData, QSize Size)
{
    QImage img(Size, TVirtualMachineItem::ThumbFormat);
    if (ImageData.isNull()) {
        img.fill(QColor(128, 128, 128));
        return img;
    }
    const qsizetype needed = qsizetype(Size.width()) * Size.height() * 2;
    const QVector<wmi::WmiValue> &bytes = ImageData.elements();
    // Checked before any pixel is written: a short picture never reaches the machine.
    if (!ImageData.isArray() || bytes.size() < needed)
        return QImage();
    qsizetype p = 0;
    for (int y = 0; y < Size.height(); ++y) {
        auto *line = reinterpret_cast<quint16 *>(img.scanLine(y));
        for (int x = 0; x < Size.width(); ++x, p += 2) {
            const quint16 lo = quint16(bytes[p].toInt64() & 0xFF);
            const quint16 hi = quint16(bytes[p + 1].toInt64() & 0xFF);
            line[x] = quint16(lo | (hi << 8));
        }
    }
    return img;
}

namespace {

struct SummaryAnswer {
    SummaryOutcome Outcome = SummaryOutcome::NotSeen;
    QVector<wmi::WmiValue> Elements;
};

// One GetSummaryInformation call for the given settings rows.
SummaryAnswer callSummary(SummaryContext &Ctx, const QVector<wmi::WmiValue> &SettingsPaths)
{
    const QString method = QStringLiteral("GetSummaryInformation");
    if (!Ctx.Prepared) {
        Ctx.InParams = corewmi::SpawnInParameters(Ctx.ManagementService, method);
        Ctx.InParams.Set(QStringLiteral("RequestedInformation"), Ctx.Requested);
        for (const QString &entry : Ctx.IndexList) {
            bool ok = false;
            const int v = entry.toInt(&ok);
            if (ok && v >= 0 && v < 1024 && QString::number(v) == entry)
                Ctx.Listed[v] = true;
        }
        Ctx.Prepared = true;
    }
    Ctx.InParams.Set(QStringLiteral("SettingData"), VariantsToVarArray(SettingsPaths));
    const wmi::Object out = Ctx.ManagementService.ExecMethod_(method, Ctx.InParams, 0);
    // A failed call is no answer about the machines: it must not look like machines gone.
    const int rv = corewmi::Int(out, QStringLiteral("ReturnValue"), -1);
    SummaryAnswer answer;
    if (rv != corewmi::ReturnCompleted) {
        HostError::Report(HostError::FromReturnValue(quint32(rv), method));
        answer.Outcome = SummaryOutcome::Refused;
        return answer;
    }
    const wmi::WmiValue info = out.Get(QStringLiteral("SummaryInformation"));
    if (info.isNull())
        return answer;
    answer.Elements = info.isArray() ? info.elements() : QVector<wmi::WmiValue>{info};
    if (!answer.Elements.isEmpty())
        answer.Outcome = SummaryOutcome::Seen;
    return answer;
}

// One summary element into its machine item.
void applyElement(SummaryContext &Ctx, const std::shared_ptr<TVirtualMachineItem> &Machine, const Element &e)
{
    const auto listed = [&](int index) { return Ctx.listed(index); };
    const bool v2 = Ctx.Version == wmi2012;
    TModelLock &lock = Ctx.Core->ModelLock;
    {
        TModelGuard held(lock);
        TVirtualMachineItem &m = *Machine;
        const QStringList lines = jobLinesOf(*Ctx.Server, m.Name);
        m.ConcreteJobs = joinCommaText(lines);
        m.LatestJob = lines.isEmpty() ? QString() : lines.first();
        // The inventory found the machine among this host's, so it stays this host's.
        m.Host = Ctx.Server;
        TVirtualMachineCollection::StampItem(m, Ctx.Start);
        // The requested indices in their order; a failed guard group skips the rest of it.
        int failedGroup = 0;
        for (const machinefields::SummaryField &f : machinefields::Summary()) {
            if (!listed(f.Index) || (f.SecondOnly && !v2) || (f.Group > 0 && f.Group == failedGroup))
                continue;
            wmi::WmiValue value;
            try {
                value = e.Get(f.Fill.Property);
                f.Fill.StoreValue(m, value);
            } catch (const std::exception &) {
                if (f.Group == 0)
                    throw;
                corvana::LogSwallowed(lcCorePoll(), QStringLiteral("reading a machine's summary field ") + f.Fill.Property,
                                      TraceHost::Current());
                failedGroup = f.Group;
                continue;
            }
            // A MemoryUsage that is no count: the memory settings tell, read once after the
            // summaries, their failure swallowed.
            if (f.MemoryFallback && wmi::valueToInt32(value) <= 0 && !m.GotMemInfo)
                Ctx.MemoryWanted.push_back(Machine);
        }
    }
    for (const int index : {5, 6, 7}) {
        if (!listed(index))
            continue;
        guarded([&] {
            // Decoded aside and swapped in whole, so the GUI never copies a torn picture.
            const QImage img = DecodeThumbnail(e.Get(QStringLiteral("ThumbnailImage")), ThumbnailSize(index));
            if (img.isNull())
                return;
            {
                TModelGuard guard(lock);
                Machine->FThumb = img;
            }
            if (Ctx.FromThread)
                Ctx.FromThread->BitmapChanged(Machine);
        });
    }
}

} // namespace

SummaryOutcome ReadSummary(SummaryContext &Ctx, const std::shared_ptr<TVirtualMachineItem> &Machine,
                           const QString &SettingsPath)
{
    const SummaryAnswer answer = callSummary(Ctx, {wmi::WmiValue(SettingsPath)});
    // With one settings row every element is the machine's.
    for (const wmi::WmiValue &v : answer.Elements) {
        const std::shared_ptr<const wmi::ObjectData> data = v.toObject();
        applyElement(Ctx, Machine, Element{data.get()});
    }
    return answer.Outcome;
}

bool ReadSummaries(SummaryContext &Ctx, const std::vector<SummaryTarget> &Targets)
{
    bool complete = true;
    for (size_t first = 0; first < Targets.size(); first += kSummaryChunkRows) {
        const size_t end = std::min(Targets.size(), first + size_t(kSummaryChunkRows));
        if (end - first == 1) {
            if (ReadSummary(Ctx, Targets[first].Machine, Targets[first].SettingsPath) == SummaryOutcome::Refused)
                complete = false;
            continue;
        }
        QVector<wmi::WmiValue> paths;
        paths.reserve(qsizetype(end - first));
        // The chunk's machines by the Name each row gave them.
        QHash<QString, std::shared_ptr<TVirtualMachineItem>> byName;
        byName.reserve(qsizetype(end - first));
        {
            TModelGuard guard(Ctx.Core->ModelLock);
            for (size_t i = first; i < end; ++i) {
                paths << wmi::WmiValue(Targets[i].SettingsPath);
                byName.insert(Targets[i].Machine->Name, Targets[i].Machine);
            }
        }
        const SummaryAnswer answer = callSummary(Ctx, paths);
        if (answer.Outcome == SummaryOutcome::Refused) {
            // One row the host cannot answer for refuses the whole call: ask row by row.
            for (size_t i = first; i < end; ++i)
                if (ReadSummary(Ctx, Targets[i].Machine, Targets[i].SettingsPath) == SummaryOutcome::Refused)
                    complete = false;
            continue;
        }
        for (const wmi::WmiValue &v : answer.Elements) {
            const std::shared_ptr<const wmi::ObjectData> data = v.toObject();
            const Element e{data.get()};
            // An element without a machine (the host no longer finds it, empty Name) fills
            // none: its machine counts as not seen.
            const auto machine = byName.constFind(wmi::valueToText(e.Get(QStringLiteral("Name"))));
            if (machine != byName.constEnd())
                applyElement(Ctx, *machine, e);
        }
    }
    return complete;
}

} // namespace inventory

bool TCorvana::GetVirtualSystemThumbnailImageInt(const wmi::Services &wmiServices,
                                                 const std::shared_ptr<THyperVServerItem> &AServer,
                                                 const QString &AMachineName, QImage &ABitmap, int Xres, int YRes)
{
    if (!AServer || AServer->Status.load() != ssConnected)
        return false;
    try {
        wmi::Services svc = corewmi::ServicesOrConnectOwn(wmiServices, *AServer);
        const wmi::Object service =
            corewmi::LastRow(svc, wql::managementService());
        const wmi::Object row = corewmi::LastRow(svc, wql::settingDataContaining(AMachineName));
        if (row.isNull())
            return false;
        const QString method = QStringLiteral("GetVirtualSystemThumbnailImage");
        wmi::Object in = corewmi::SpawnInParameters(service, method);
        in.Set(QStringLiteral("WidthPixels"), wmi::WmiValue(qint32(Xres)));
        in.Set(QStringLiteral("HeightPixels"), wmi::WmiValue(qint32(YRes)));
        in.Set(QStringLiteral("TargetSystem"), wmi::WmiValue(row.Path_().path()));
        const wmi::Object out = service.ExecMethod_(method, in, 0);
        const QImage img = inventory::DecodeThumbnail(out.Get(QStringLiteral("ImageData")), QSize(Xres, YRes));
        if (!img.isNull())
            ABitmap = img;
    } catch (const std::exception &) {
        // every failure is swallowed; the caller cannot tell whether a picture came
        corvana::LogSwallowed(lcCore(), QStringLiteral("GetVirtualSystemThumbnailImage of ") + AMachineName,
                              HostLabel(*AServer));
    }
    return false;
}
