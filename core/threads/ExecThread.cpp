/*
 * Runs one named core operation on a thread of its own and keeps its outcome for whoever waits.
 * Execute calls RunOperation, which checks the host's status, lets Dispatch pick the core method
 * by ExecMethod, and turns exceptions into a recorded error. The fields must be filled before the
 * start, and Result and Error are settled only once Finished reads True. A self-freeing worker
 * then releases what it holds, signals its end and leaves its own deletion to the GUI thread.
 */
#include "core/threads/ExecThread.h"

#include "core/Corvana.h"
#include "core/machines/VirtualMachineItem.h"

#include "platform/wmi/ThreadScope.h"

namespace {
std::atomic<int> g_created{0};
}

TExecThread::TExecThread(const QString &AExecMethod) : StoppableThread(AExecMethod), ExecMethod(AExecMethod)
{
    ++g_created;
}

int TExecThread::CreatedCount() { return g_created.load(); }

// Joined here and not left to the base class: by the time the base destructor runs, the fields
// Execute uses are already destroyed.
TExecThread::~TExecThread() { stopAndJoin(); }

// Tries each type the variant can hold. ssConnecting gives False, as does a null machine pointer
// or an empty result.
bool TExecThread::AsBoolean(const TExecResult &R)
{
    if (const bool *b = std::get_if<bool>(&R))
        return *b;
    if (const auto *s = std::get_if<TServerStatusType>(&R))
        return *s == ssConnected;
    if (const auto *m = std::get_if<std::shared_ptr<TVirtualMachineItem>>(&R))
        return bool(*m);
    return false;
}

bool TExecThread::ResultAsBoolean() const
{
    // The acquire on Finished pairs with the release in RunOperation; without it Result could be
    // read while it is being written. False therefore also means "not finished yet".
    if (!Finished.load(std::memory_order_acquire) || Failed.load(std::memory_order_acquire))
        return false;
    return AsBoolean(Result);
}

void TExecThread::StartWorker()
{
    start(QThread::LowPriority);
}

void TExecThread::StartSelfFreeing(std::shared_ptr<TExecThread> Worker, std::shared_ptr<std::atomic<bool>> Ended)
{
    if (!Worker)
        return;
    // The raw pointer stays usable after Worker is moved into m_self below.
    TExecThread *w = Worker.get();
    w->m_ended = std::move(Ended);
    if (w->Corvana) {
        w->m_selfFreeingCount = w->Corvana->SelfFreeingWorkers;
        // Counted before the thread starts, so a core waiting for zero cannot miss a worker about
        // to run. The worker shares ownership of the counter and needs no core to lower it.
        ++*w->m_selfFreeingCount;
    }
    // Has to come before the start, because Execute reads m_self to tell whether the worker frees
    // itself.
    w->m_self = std::move(Worker);
    w->StartWorker();
}

void TExecThread::Execute()
{
    {
        // The inner block ends the WMI scope before the waiter is told that the work is over.
        wmi::ThreadScope com;
        RunOperation();
    }
    if (!m_self)
        return;
    // A self-freeing worker: let go of everything it used, tell its waiter, then have the
    // GUI thread free the object (a thread cannot join itself).
    Server.reset();
    NewValues.reset();
    ABitmap.reset();
    RecourceParent.reset();
    // The result may hold a machine; clearing it lets go of that machine before the end is
    // signalled.
    Result = std::monostate{};
    if (m_ended)
        m_ended->store(true, std::memory_order_release);
    // Lowered only after the releases above; once it reaches zero the core may go, so nothing
    // below uses Corvana.
    if (m_selfFreeingCount)
        --*m_selfFreeingCount;
    GuiSync::wake();
    // The posted function becomes the owner, and its reset on the GUI thread runs the destructor,
    // which joins this thread.
    GuiSync::post([self = std::move(m_self)]() mutable { self.reset(); });
}

void TExecThread::RunOperation()
{
    // This return and the next leave Finished False, so ResultAsBoolean reads False; a
    // self-freeing worker still sets m_ended.
    if (Finished.load(std::memory_order_acquire) || stopRequested())
        return;
    // A missing host counts as ssUnknown and stops here, so Dispatch can use Server unchecked.
    // ssConnecting passes too, which lets Connect run before the host is connected.
    const TServerStatusType status = Server ? Server->Status.load() : ssUnknown;
    if (status != ssConnected && status != ssConnecting)
        return;
    // Opened before the try, so that it gathers what the operation reports as well as what the
    // handlers below report.
    HostErrorScope errors;
    try {
        Result = Dispatch();
    } catch (const std::exception &e) {
        // Recorded as a failure, so the waiting wrapper returns at once.
        HostError::Report(HostError::FromException(e, ExecMethod));
        Result = false;
        Failed.store(true, std::memory_order_release);
    } catch (...) {
        HostError::Report(HostError::Found(QStringLiteral("The operation failed."), ExecMethod));
        Result = false;
        Failed.store(true, std::memory_order_release);
    }
    // Error and Result must both be written before the release store of Finished, which is what
    // makes them visible to the waiting thread.
    Error = errors.Error();
    Finished.store(true, std::memory_order_release);
    GuiSync::wake();
}

namespace {
// An operation without a result of its own: True when it reported nothing; its report goes
// on to the worker's scope.
bool refusedNothing(const std::function<void()> &Operation)
{
    HostError failure;
    {
        HostErrorScope own;
        Operation();
        failure = own.Error();
    }
    // Reported after the inner block has closed; inside it the report would land in the scope that
    // is about to end.
    HostError::Report(failure);
    return !failure.IsError();
}
} // namespace

// Compares names exactly, letter case included. Each branch converts its method's return value to
// the variant, and exceptions pass through to RunOperation.
TExecResult TExecThread::Dispatch()
{
    // Placed ahead of the core check because connecting needs only Server.
    if (ExecMethod == QLatin1String("Connect"))
        return Server->ConnectInt();
    if (!Corvana)
        throw corvana::Exception(QStringLiteral("worker without a core"));
    const wmi::Services none;
    // Gives the reference below something lasting to bind to when the wrapper supplied no values.
    static const PropertyChangeList noValues;
    const PropertyChangeList &values = NewValues ? *NewValues : noValues;
    TCorvana &c = *Corvana;
    if (ExecMethod == QLatin1String("GetVirtualMachines"))
        return c.GetVirtualMachinesInt(none, Server, MachineName, ClearOld);
    if (ExecMethod == QLatin1String("GetVirtualMachineCPUInformation"))
        return c.GetVirtualMachineCPUInformationInt(none, Server, MachineName);
    if (ExecMethod == QLatin1String("GetVirtualMachinesCPU"))
        return c.GetVirtualMachinesCPUInt(none, Server, MachineName);
    if (ExecMethod == QLatin1String("SetVirtualMachineMemory"))
        return c.SetVirtualMachineMemoryInt(none, MachineName, Server, values);
    if (ExecMethod == QLatin1String("SetVirtualMachineCPUCount"))
        return c.SetVirtualMachineCPUCountInt(none, MachineName, Server, values);
    if (ExecMethod == QLatin1String("GetVirtualMachineRecources"))
        return c.GetVirtualMachineRecourcesInt(none, MachineName, Server, this);
    if (ExecMethod == QLatin1String("GetVirtualMachineMemory"))
        return c.GetVirtualMachineMemoryInt(none, MachineName, Server);
    if (ExecMethod == QLatin1String("SetMachine_SettingData"))
        return c.SetMachine_SettingDataInt(none, MachineName, InstanceID, Server, values);
    if (ExecMethod == QLatin1String("CreateVirtualMachine")) {
        PropertyChangeList own = values; // the creation may add entries of its own
        return c.CreateVirtualMachineInt(none, Server, own, false);
    }
    if (ExecMethod == QLatin1String("DestroyVirtualMachine"))
        return c.DestroyVirtualMachineInt(none, MachineName, Server);
    if (ExecMethod == QLatin1String("GetVMSummaryInformation"))
        return c.GetVMSummaryInformationInt(none, MachineName, Server, ResultInfo, ReqInfo, nullptr);
    if (ExecMethod == QLatin1String("GetVirtualSystemThumbnailImage")) {
        // Without a target picture the image is drawn into this local one and dropped, and only
        // the call's result is kept.
        QImage scratch;
        QImage &target = ABitmap ? *ABitmap : scratch;
        return c.GetVirtualSystemThumbnailImageInt(none, Server, MachineName, target, XRes, YRes);
    }
    if (ExecMethod == QLatin1String("RemoveDevice"))
        return c.RemoveDeviceInt(none, Server, MachineName, RecourceParent, QString(), QString());
    if (ExecMethod == QLatin1String("SetMachineState"))
        return c.SetMachineStateInt(none, MachineName, NewState, Server);
    if (ExecMethod == QLatin1String("ShutdownMachine"))
        return c.ShutdownMachineInt(none, MachineName, NewSValue, Server);
    if (ExecMethod == QLatin1String("FileExists"))
        return c.FileExistsInt(Server, FileName);
    if (ExecMethod == QLatin1String("DeleteFile"))
        return refusedNothing([&] { c.DeleteFileInt(Server, FileName); });
    // The method returns a code, not a Boolean: 0 becomes True and any other number False.
    if (ExecMethod == QLatin1String("RenameFile"))
        return c.RenameFileInt(Server, FileName, NewFileName) == 0;
    if (ExecMethod == QLatin1String("GetVHDInfo")) {
        QStringList scratch;
        QStringList &lines = ResultStr ? *ResultStr : scratch;
        return refusedNothing([&] { c.GetVHDInfoInt(none, Server, FileName, lines); });
    }
    if (ExecMethod == QLatin1String("MergeVHD"))
        return refusedNothing([&] { c.MergeVHDInt(none, Server, FileName, NewFileName); });
    // Such a call still ends with Finished True and Failed False, yet ResultAsBoolean reads False,
    // since the result is empty.
    return std::monostate{}; // a name not in the table runs nothing
}
