// The public wrappers: each runs one worker of the core on a TExecThread and waits for it.
#include "core/Corvana.h"

#include "core/hosts/HostError.h"
#include "core/machines/VirtualMachineItem.h"
#include "core/threads/ExecThread.h"
#include "platform/runtime/Waits.h"

namespace {

// The host of the machine with that Name in the core's machine collection; null when none,
// and when several hosts hold a machine of that Name (a replica's host holds the original's
// Names): a caller that names no host must not act on a machine it did not mean.
std::shared_ptr<THyperVServerItem> hostOfMachine(TCorvana &Core, const QString &MachineName, const QString &Operation)
{
    int holders = 0;
    std::shared_ptr<THyperVServerItem> host;
    {
        TModelGuard guard(Core.ModelLock);
        if (Core.VirtualMachineCollection)
            if (const auto machine = Core.VirtualMachineCollection->ItemByName(MachineName, &holders))
                host = machine->Host;
    }
    if (holders == 1)
        return host;
    HostError::Report(HostError::Found(holders == 0 ? QStringLiteral("No host holds a machine of that name.")
                                                    : QStringLiteral("Several hosts hold a machine of that name."),
                                       Operation));
    return nullptr;
}

bool holdsMachine(TCorvana &Core, const std::shared_ptr<THyperVServerItem> &Host, const QString &MachineName,
                  const QString &Operation)
{
    {
        TModelGuard guard(Core.ModelLock);
        if (Core.VirtualMachineCollection && Core.VirtualMachineCollection->ItemByName(Host, MachineName))
            return true;
    }
    HostError::Report(HostError::Found(QStringLiteral("The host holds no machine of that name."), Operation));
    return false;
}

std::shared_ptr<TExecThread> makeWorker(const QString &Method, const std::shared_ptr<THyperVServerItem> &Host)
{
    auto worker = std::make_shared<TExecThread>(Method);
    worker->Server = Host;
    worker->Corvana = Host->MyCorvana;
    return worker;
}

// Starts the worker and waits for it: up to WaitMs, pumping the GUI. Marks the host
// ssOffline when the time runs out; a worker that finishes during the join then puts back
// the status the host had before that mark (unless something else changed it meanwhile).
// A wait of 0 or less starts a self-freeing worker and returns False at once.
bool runAndWait(std::shared_ptr<TExecThread> Worker, int WaitMs)
{
    const std::shared_ptr<THyperVServerItem> host = Worker->Server;
    if (WaitMs <= 0) {
        TExecThread::StartSelfFreeing(std::move(Worker));
        return false;
    }
    const TPollTime deadline = SteadyNow() + corvana::Clock::Duration(WaitMs);
    Worker->StartWorker();
    TExecThread *w = Worker.get();
    const bool inTime = Waits::pumpUntil([w] { return w->Finished.load(std::memory_order_acquire); }, deadline);
    bool result = false;
    if (inTime) {
        result = w->ResultAsBoolean();
        HostError::Report(w->Error);
    } else {
        const TServerStatusType before = host->Status.exchange(ssOffline);
        Worker->join(); // serves its hand-offs meanwhile; the operation runs to its end
        const bool finished = w->Finished.load(std::memory_order_acquire);
        if (finished && !w->Failed.load(std::memory_order_acquire)) {
            TServerStatusType expected = ssOffline;
            host->Status.compare_exchange_strong(expected, before);
        }
        // The caller hears why it got no result first; a late outcome's own failure after.
        HostError::Report(HostError::Found(
            QStringLiteral("The host did not answer within %1 ms.").arg(WaitMs), w->ExecMethod));
        if (finished)
            HostError::Report(w->Error);
    }
    Worker.reset(); // frees the worker; it has ended or ends now
    return result;
}

// The wrappers whose wait is the core's locator time-out. A time-out of 0 or less is no
// limit: the wrapper waits (pumping the GUI) for the worker's outcome and marks nothing, as
// the host connection marks nothing at such a time-out; a worker left to itself would lose
// the result and every failure the user asked to see.
bool runWithLocatorTimeOut(std::shared_ptr<TExecThread> Worker, int TimeOutMs)
{
    if (TimeOutMs > 0)
        return runAndWait(std::move(Worker), TimeOutMs);
    Worker->StartWorker();
    TExecThread *w = Worker.get();
    // A worker whose host was not connected ends without running its operation.
    Waits::pumpUntil([w] { return w->Finished.load(std::memory_order_acquire) || w->finished(); }, TPollTime::max());
    Worker->join(); // the operation has run (or never will); the thread ends now
    const bool result = w->ResultAsBoolean();
    if (w->Finished.load(std::memory_order_acquire))
        HostError::Report(w->Error);
    else
        HostError::Report(HostError::Found(QStringLiteral("The host is not connected (%1).")
                                               .arg(ServerStatusText(w->Server->Status.load())),
                                           w->ExecMethod));
    return result;
}

// Whether the wrappers may run an operation on the host; when not, says why.
bool isActive(const std::shared_ptr<THyperVServerItem> &Host, const QString &Operation)
{
    if (Host && Host->Active.load())
        return true;
    HostError::Report(HostError::Found(Host ? QStringLiteral("The host is not connected (%1).")
                                                  .arg(ServerStatusText(Host->Status.load()))
                                            : QStringLiteral("No host was given."),
                                       Operation));
    return false;
}

} // namespace

void TCorvana::WaitForSelfFreeingWorkers()
{
    const auto count = SelfFreeingWorkers;
    GuiSync::waitUntil([count] { return count->load() <= 0; });
}

bool TCorvana::SetMachineState(const QString &MachineName, int NewState)
{
    return SetMachineState(MachineName, NewState, hostOfMachine(*this, MachineName, QStringLiteral("SetMachineState")));
}

bool TCorvana::SetMachineState(const QString &MachineName, int NewState,
                               const std::shared_ptr<THyperVServerItem> &AServer)
{
    if (!isActive(AServer, QStringLiteral("SetMachineState")))
        return false;
    auto w = makeWorker(QStringLiteral("SetMachineState"), AServer);
    w->MachineName = MachineName;
    w->NewState = NewState;
    return runWithLocatorTimeOut(std::move(w), WMILocatorTimeOutMilliSec);
}

bool TCorvana::ShutdownMachine(const QString &MachineName, const QString &Reason)
{
    return ShutdownMachine(MachineName, Reason, hostOfMachine(*this, MachineName, QStringLiteral("ShutdownMachine")));
}

bool TCorvana::ShutdownMachine(const QString &MachineName, const QString &Reason,
                               const std::shared_ptr<THyperVServerItem> &AServer)
{
    const auto &host = AServer;
    if (!isActive(host, QStringLiteral("ShutdownMachine")))
        return false;
    auto w = makeWorker(QStringLiteral("ShutdownMachine"), host);
    w->MachineName = MachineName;
    w->NewSValue = Reason;
    return runWithLocatorTimeOut(std::move(w), WMILocatorTimeOutMilliSec);
}

bool TCorvana::SetMachine_SettingData(const QString &MachineName, const QString &SettingInstanceID,
                                      const std::shared_ptr<THyperVServerItem> &AServer,
                                      const PropertyChangeList &NewValues, const QString &RecourceDefClass)
{
    Q_UNUSED(RecourceDefClass);
    const QString operation = QStringLiteral("SetMachine_SettingData");
    // The machine of that Name on AServer; a caller that names no host gets the one host
    // that holds the Name.
    const auto host = AServer ? (holdsMachine(*this, AServer, MachineName, operation) ? AServer : nullptr)
                              : hostOfMachine(*this, MachineName, operation);
    if (!isActive(host, operation))
        return false;
    auto w = makeWorker(QStringLiteral("SetMachine_SettingData"), host);
    w->MachineName = MachineName;
    w->InstanceID = SettingInstanceID;
    w->NewValues = std::make_shared<PropertyChangeList>(NewValues);
    return runWithLocatorTimeOut(std::move(w), WMILocatorTimeOutMilliSec);
}

bool TCorvana::DestroyVirtualMachine(const QString &MachineName, const std::shared_ptr<THyperVServerItem> &AServer)
{
    if (!isActive(AServer, QStringLiteral("DestroyVirtualMachine")))
        return false;
    auto w = makeWorker(QStringLiteral("DestroyVirtualMachine"), AServer);
    w->MachineName = MachineName;
    return runWithLocatorTimeOut(std::move(w), WMILocatorTimeOutMilliSec);
}

bool TCorvana::CreateVirtualMachine(const std::shared_ptr<THyperVServerItem> &AServer,
                                    const PropertyChangeList &NewValues)
{
    if (!isActive(AServer, QStringLiteral("CreateVirtualMachine")))
        return false;
    auto w = makeWorker(QStringLiteral("CreateVirtualMachine"), AServer);
    w->NewValues = std::make_shared<PropertyChangeList>(NewValues);
    return runWithLocatorTimeOut(std::move(w), WMILocatorTimeOutMilliSec);
}

// The single new value reaches the worker in the thread's NewState field only: the worker
// is handed no property-change list, so it has nothing to apply. Nothing calls these two.
bool TCorvana::SetVirtualMachineMemory(const QString &MachineName, const std::shared_ptr<THyperVServerItem> &AServer,
                                       int ANewValue)
{
    if (!isActive(AServer, QStringLiteral("SetVirtualMachineMemory")))
        return false;
    auto w = makeWorker(QStringLiteral("SetVirtualMachineMemory"), AServer);
    w->MachineName = MachineName;
    w->NewState = ANewValue;
    return runWithLocatorTimeOut(std::move(w), WMILocatorTimeOutMilliSec);
}

bool TCorvana::SetVirtualMachineCPUCount(const QString &MachineName,
                                         const std::shared_ptr<THyperVServerItem> &AServer, int ANewValue)
{
    if (!isActive(AServer, QStringLiteral("SetVirtualMachineCPUCount")))
        return false;
    auto w = makeWorker(QStringLiteral("SetVirtualMachineCPUCount"), AServer);
    w->MachineName = MachineName;
    w->NewState = ANewValue;
    return runWithLocatorTimeOut(std::move(w), WMILocatorTimeOutMilliSec);
}

bool TCorvana::GetVirtualMachines(const std::shared_ptr<THyperVServerItem> &AServer, int Waitime,
                                  const QString &AMachineName, bool ClearOld)
{
    if (!isActive(AServer, QStringLiteral("GetVirtualMachines")))
        return false;
    auto w = makeWorker(QStringLiteral("GetVirtualMachines"), AServer);
    w->MachineName = AMachineName;
    w->ClearOld = ClearOld;
    return runAndWait(std::move(w), Waitime);
}

bool TCorvana::GetVirtualMachineCPUInformation(const std::shared_ptr<THyperVServerItem> &AServer,
                                               const QString &AMachineName, int Waitime)
{
    if (!isActive(AServer, QStringLiteral("GetVirtualMachineCPUInformation")))
        return false;
    auto w = makeWorker(QStringLiteral("GetVirtualMachineCPUInformation"), AServer);
    w->MachineName = AMachineName;
    return runAndWait(std::move(w), Waitime);
}

bool TCorvana::GetVirtualMachinesCPU(const std::shared_ptr<THyperVServerItem> &AServer, int Waitime,
                                     const QString &AMachineName)
{
    if (!isActive(AServer, QStringLiteral("GetVirtualMachinesCPU")))
        return false;
    auto w = makeWorker(QStringLiteral("GetVirtualMachinesCPU"), AServer);
    w->MachineName = AMachineName;
    return runAndWait(std::move(w), Waitime);
}

bool TCorvana::GetVirtualMachineRecources(const QString &MachineName, int Waitime)
{
    const auto host = hostOfMachine(*this, MachineName, QStringLiteral("GetVirtualMachineRecources"));
    if (!isActive(host, QStringLiteral("GetVirtualMachineRecources")))
        return false;
    auto w = makeWorker(QStringLiteral("GetVirtualMachineRecources"), host);
    w->MachineName = MachineName;
    return runAndWait(std::move(w), Waitime);
}

bool TCorvana::GetVirtualMachineMemory(const QString &MachineName, const std::shared_ptr<THyperVServerItem> &AServer,
                                       int Waitime)
{
    if (!isActive(AServer, QStringLiteral("GetVirtualMachineMemory")))
        return false;
    auto w = makeWorker(QStringLiteral("GetVirtualMachineMemory"), AServer);
    w->MachineName = MachineName;
    return runAndWait(std::move(w), Waitime);
}

bool TCorvana::GetVirtualMachineGlobSettings(const std::shared_ptr<THyperVServerItem> &AServer,
                                             const QString &AMachineName, int Waitime)
{
    if (!isActive(AServer, QStringLiteral("GetVirtualMachineGlobSettings")))
        return false;
    // The worker threads have no operation of this name: the worker finishes having run
    // nothing, and the result is False.
    auto w = makeWorker(QStringLiteral("GetVirtualMachineGlobSettings"), AServer);
    w->MachineName = AMachineName;
    return runAndWait(std::move(w), Waitime);
}

bool TCorvana::GetVMSummaryInformation(const QString &MachineName, const std::shared_ptr<THyperVServerItem> &AServer,
                                       const QString &ResultInfo, const QString &ReqInfo, int Waitime)
{
    if (!isActive(AServer, QStringLiteral("GetVMSummaryInformation")))
        return false;
    auto w = makeWorker(QStringLiteral("GetVMSummaryInformation"), AServer);
    w->MachineName = MachineName;
    w->ResultInfo = ResultInfo;
    w->ReqInfo = ReqInfo;
    return runAndWait(std::move(w), Waitime);
}

bool TCorvana::GetVirtualSystemThumbnailImage(const std::shared_ptr<THyperVServerItem> &AServer,
                                              const QString &AMachineName, const std::shared_ptr<QImage> &ABitmap,
                                              int Xres, int YRes, int Waitime)
{
    if (!isActive(AServer, QStringLiteral("GetVirtualSystemThumbnailImage")))
        return false;
    auto w = makeWorker(QStringLiteral("GetVirtualSystemThumbnailImage"), AServer);
    w->MachineName = AMachineName;
    w->ABitmap = ABitmap;
    w->XRes = Xres;
    w->YRes = YRes;
    return runAndWait(std::move(w), Waitime);
}

bool TCorvana::RemoveDevice(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AMachineName,
                            const std::shared_ptr<THyperVDeviceItem> &Recource, int Waitime)
{
    if (!isActive(AServer, QStringLiteral("RemoveDevice")))
        return false;
    auto w = makeWorker(QStringLiteral("RemoveDevice"), AServer);
    w->MachineName = AMachineName;
    w->RecourceParent = Recource;
    return runAndWait(std::move(w), Waitime);
}

namespace {
std::shared_ptr<TExecThread> fileWorker(const QString &Method, const std::shared_ptr<THyperVServerItem> &Host,
                                        const QString &FileName, const QString &NewFileName = {})
{
    auto w = makeWorker(Method, Host);
    w->FileName = FileName;
    w->NewFileName = NewFileName;
    return w;
}
} // namespace

bool TCorvana::FileExists(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AFileName)
{
    if (!isActive(AServer, QStringLiteral("FileExists")))
        return false;
    return runWithLocatorTimeOut(fileWorker(QStringLiteral("FileExists"), AServer, AFileName),
                                 WMILocatorTimeOutMilliSec);
}

bool TCorvana::DeleteFile(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AFileName)
{
    if (!isActive(AServer, QStringLiteral("DeleteFile")))
        return false;
    return runWithLocatorTimeOut(fileWorker(QStringLiteral("DeleteFile"), AServer, AFileName),
                                 WMILocatorTimeOutMilliSec);
}

bool TCorvana::RenameFile(const std::shared_ptr<THyperVServerItem> &AServer, const QString &OldName,
                          const QString &NewName)
{
    if (!isActive(AServer, QStringLiteral("RenameFile")))
        return false;
    return runWithLocatorTimeOut(fileWorker(QStringLiteral("RenameFile"), AServer, OldName, NewName),
                                 WMILocatorTimeOutMilliSec);
}

bool TCorvana::GetVHDInfo(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AVHDFile,
                          QStringList &ResultStr)
{
    if (!isActive(AServer, QStringLiteral("GetVHDInfo")))
        return false;
    auto w = fileWorker(QStringLiteral("GetVHDInfo"), AServer, AVHDFile);
    const auto lines = std::make_shared<QStringList>(ResultStr);
    w->ResultStr = lines;
    const std::shared_ptr<TExecThread> keep = w; // tells whether it ended in time
    const bool result = runWithLocatorTimeOut(std::move(w), WMILocatorTimeOutMilliSec);
    if (keep->Finished.load(std::memory_order_acquire))
        ResultStr = *lines;
    return result;
}

bool TCorvana::MergeVHD(const std::shared_ptr<THyperVServerItem> &AServer, const QString &AVHDFile,
                        const QString &AdestVHDFile)
{
    if (!isActive(AServer, QStringLiteral("MergeVHD")))
        return false;
    return runWithLocatorTimeOut(fileWorker(QStringLiteral("MergeVHD"), AServer, AVHDFile, AdestVHDFile),
                                 WMILocatorTimeOutMilliSec);
}
