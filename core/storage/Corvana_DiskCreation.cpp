// New virtual hard disks through the host's image management service, and the wait for a
// host's job. Both run on the calling thread; the disk creation's caller decides how to wait.
#include "core/Corvana.h"
#include "core/hosts/HostError.h"
#include "core/hosts/WmiConventions.h"
#include "core/hosts/WqlQueries.h"

#include "platform/runtime/PollClock.h"
#include "platform/runtime/Waits.h"

#include <algorithm>
#include <functional>

namespace {

// Callers give disk sizes in GiB and the host takes bytes: 20 becomes 21474836480.
constexpr qint64 kBytesPerGiB = 1073741824;
// Longest pause between two reads of a job's state, in milliseconds.
constexpr int kJobStepMs = 500;

// Calls the creation method on the service: OutParam once it returned, Job with 4096. The
// result is its ReturnValue, -1 when the call failed.
int callCreation(wmi::Services &svc, const wmi::Object &service, const QString &method, const wmi::Object &in,
                 wmi::Object &OutParam, wmi::Object &Job)
{
    // Filled locally first, so a call that throws leaves the caller's OutParam as it was.
    wmi::Object out;
    try {
        out = service.ExecMethod_(method, in, 0);
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, method));
        return -1;
    }
    OutParam = out;
    const int result = corewmi::Int(out, QStringLiteral("ReturnValue"), -1);
    // Only a started job has an object to fetch; after any other result Job stays as the caller
    // passed it.
    if (!corewmi::Accepted(out, method) || result != corewmi::ReturnJobStarted)
        return result;
    try {
        Job = svc.Get(corewmi::Text(out, QStringLiteral("Job")));
    } catch (const std::exception &e) {
        // The host has already accepted the work, so the result stays 4096 although Job is null.
        // WaitForJob answers false for such a job.
        Job = wmi::Object();
        HostError::Report(HostError::FromException(e, method));
    }
    return result;
}

// The image management service of the namespace, or null (reported).
wmi::Object imageService(wmi::Services &svc, const QString &method)
{
    wmi::Object service = corewmi::LastRow(svc, wql::imageManagementService());
    if (service.isNull())
        HostError::Report(HostError::Found(QStringLiteral("The host has no image management service."), method));
    return service;
}


// Connects (unless given a connection), finds the image management service, spawns the
// method's in-parameters and lets fill set them, then calls the method.
int createOn(const wmi::Services &given, const std::shared_ptr<THyperVServerItem> &host, const QString &nameSpace,
             const QString &method, const std::function<void(wmi::Services &, wmi::Object &)> &fill,
             wmi::Object &OutParam, wmi::Object &Job)
{
    // This -1, like the one for a missing service, comes before OutParam and Job are touched.
    if (!corewmi::Connected(host, method))
        return -1;
    try {
        wmi::Services svc = corewmi::ServicesOrConnect(given, *host, nameSpace);
        const wmi::Object service = imageService(svc, method);
        if (service.isNull())
            return -1;
        wmi::Object in = corewmi::SpawnInParameters(service, method);
        // Runs inside the try, so a parameter that cannot be set is reported under the method's
        // name and gives -1, like a failed connection.
        fill(svc, in);
        return callCreation(svc, service, method, in, OutParam, Job);
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, method));
        return -1;
    }
}

} // namespace

int TCorvana::CreateNewVHDInt(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                              const QString &AVHDName, qint64 AVHDSize, bool IsDynamic, wmi::Object &OutParam,
                              wmi::Object &Job)
{
    const qint64 bytes = AVHDSize * kBytesPerGiB;
    // The lambda captures locals by reference, which holds because createOn calls it before
    // returning and does not keep it.
    return createOn(
        wmiServices, AServer, corewmi::virtualization(),
        IsDynamic ? QStringLiteral("CreateDynamicVirtualHardDisk") : QStringLiteral("CreateFixedVirtualHardDisk"),
        [&](wmi::Services &, wmi::Object &in) {
            corewmi::SetParam(in, QStringLiteral("Path"), wmi::WmiValue(AVHDName));
            corewmi::SetParam(in, QStringLiteral("MaxInternalSize"), wmi::WmiValue(bytes));
        },
        OutParam, Job);
}

int TCorvana::CreateNewVHDIntv2(const wmi::Services &wmiServices, const std::shared_ptr<THyperVServerItem> &AServer,
                                const QString &AVHDName, qint64 AVHDSize, int AFormat, int AType,
                                wmi::Object &OutParam, wmi::Object &Job)
{
    const qint64 bytes = AVHDSize * kBytesPerGiB;
    return createOn(
        wmiServices, AServer, corewmi::virtualizationV2(), QStringLiteral("CreateVirtualHardDisk"),
        [&](wmi::Services &svc, wmi::Object &in) {
            // The v2 method takes one embedded settings object where the older methods take
            // separate parameters, so type and format travel as properties of it.
            wmi::Object disk = corewmi::SpawnClassInstance(svc, QStringLiteral("Msvm_VirtualHardDiskSettingData"));
            disk.Set(QStringLiteral("MaxInternalSize"), wmi::WmiValue(bytes));
            disk.Set(QStringLiteral("Type"), wmi::WmiValue(qint32(AType)));
            disk.Set(QStringLiteral("Format"), wmi::WmiValue(qint32(AFormat)));
            disk.Set(QStringLiteral("Path"), wmi::WmiValue(AVHDName));
            corewmi::SetEmbedded(in, QStringLiteral("VirtualDiskSettingData"), disk);
        },
        OutParam, Job);
}

// Builds the error from the first of three job properties that has text, and falls back to the
// job's state number. A positive ErrorCode is passed along with that text.
HostError TCorvana::JobFailure(const wmi::Object &Job, const QString &Operation)
{
    QString text;
    for (const char *name : {"ErrorDescription", "ErrorSummaryDescription", "JobStatus"}) {
        text = corewmi::Text(Job, QString::fromLatin1(name));
        if (!text.isEmpty() && text != QLatin1String("NULL"))
            break;
        // Without this, a "NULL" in the last property would survive the loop and keep the fallback
        // below from being used.
        text.clear();
    }
    if (text.isEmpty())
        text = QStringLiteral("The job ended in state %1.").arg(corewmi::Int(Job, QStringLiteral("JobState")));
    const int code = corewmi::Int(Job, QStringLiteral("ErrorCode"));
    // Zero or a negative value is no usable code, and a negative one would turn into a huge number
    // in the quint32 cast.
    if (code <= 0)
        return HostError::Found(text, Operation);
    return HostError::FromReturnValue(quint32(code), Operation, text);
}

// Polls the job until it ends or the time is up, and returns true only for state 7. Apart from a
// null Job, each false has been reported. StrOutput gets the last percentage read while the job
// ran, and is left alone if the job had already ended.
bool TCorvana::WaitForJob(QString &StrOutput, wmi::Object Job, int WaitMaxSeconds)
{
    if (Job.isNull())
        return false;
    // Declared outside the try so that the catch can name the operation too; the job's caption
    // replaces it when there is one.
    QString operation = QStringLiteral("WaitForJob");
    try {
        const QString caption = corewmi::Text(Job, QStringLiteral("Caption"));
        if (!caption.isEmpty() && caption != QLatin1String("NULL"))
            operation = caption;
        // Widened to qint64 before the multiplication, as 3000000 seconds in milliseconds no
        // longer fits an int. A negative limit counts as 0: the state is read once, without
        // waiting.
        const TPollTime deadline = SteadyNow() + corvana::Clock::Duration(qint64(qMax(0, WaitMaxSeconds)) * 1000);
        int state = corewmi::Int(Job, QStringLiteral("JobState"));
        while (TCorvana::JobRunning(state) && SteadyNow() < deadline) {
            StrOutput = corewmi::Text(Job, QStringLiteral("PercentComplete"));
            Waits::processGuiEvents();
            // Measured after the GUI events, since handling them uses up part of the time.
            const qint64 left = corvana::msBetween(SteadyNow(), deadline);
            // With 1200 ms left it pauses 500, with 120 left 120; once the deadline has passed it
            // pauses 1, never a negative time.
            Waits::pause(int(std::clamp<qint64>(left, 1, kJobStepMs)));
            // The object keeps the values of its last read; without a refresh the state would
            // never change and each wait would last until the deadline.
            Job.Refresh_();
            state = corewmi::Int(Job, QStringLiteral("JobState"));
        }
        if (state == 7)
            return true;
        // Still running here means the deadline passed. The job is not cancelled and may yet
        // finish on the host, so false does not prove that nothing was done.
        if (TCorvana::JobRunning(state))
            HostError::Report(HostError::Found(
                QStringLiteral("The job has not ended within %1 seconds.").arg(qMax(0, WaitMaxSeconds)), operation));
        else
            HostError::Report(JobFailure(Job, operation));
        return false;
    } catch (const std::exception &e) {
        HostError::Report(HostError::FromException(e, operation));
        return false;
    }
}
