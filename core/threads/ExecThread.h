#pragma once
// The worker thread of one blocking call: the public wrappers of the core (and the host
// connection) run one operation, named by ExecMethod, on a new TExecThread while the
// calling thread waits for it (Waits::pumpUntil).
//
// Every field is set by the wrapper before start() and only read by the thread afterwards;
// the thread writes Result, then publishes Finished (release), so a wrapper that has seen
// Finished (acquire) may read Result.
//
// Ownership: the wrapper holds the worker by a shared pointer and frees it after joining
// it; a self-freeing worker (StartSelfFreeing) holds itself while it runs and is released
// on the GUI thread when it ends. Everything the operation uses is owned by the worker
// (the host by a shared pointer, its own copy of NewValues, the picture and device by
// shared pointers), so a caller that returns at once can free nothing under it. Its core
// waits for it before going (TCorvana::WaitForSelfFreeingWorkers).
#include "core/hosts/HostError.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/model/PropertyChangeList.h"
#include "platform/runtime/StoppableThread.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <atomic>
#include <memory>
#include <variant>

class TCorvana;
class TVirtualMachineItem;
class THyperVDeviceItem;

// An operation's result: none, a Boolean, the status a connection reached, or a new machine.
using TExecResult = std::variant<std::monostate, bool, TServerStatusType, std::shared_ptr<TVirtualMachineItem>>;

class TExecThread : public StoppableThread {
public:
    // Not yet started; Finished False and ExecMethod := AExecMethod.
    explicit TExecThread(const QString &AExecMethod);
    // Stops the thread and waits for its end (serving GUI hand-offs on the GUI thread).
    ~TExecThread() override;

    QString ExecMethod;
    std::shared_ptr<THyperVServerItem> Server;
    TCorvana *Corvana = nullptr;
    QString MachineName;
    QString InstanceID;
    int NewState = 0;
    QString NewSValue;
    bool ClearOld = false;
    std::shared_ptr<const PropertyChangeList> NewValues;
    QString ResultInfo;
    QString ReqInfo;
    std::shared_ptr<QImage> ABitmap;
    int XRes = 0;
    int YRes = 0;
    std::shared_ptr<THyperVDeviceItem> RecourceParent;
    // The file operations: the path, the new or destination path, and the lines a disk's
    // information is added to (the worker's own copy of the caller's).
    QString FileName;
    QString NewFileName;
    std::shared_ptr<QStringList> ResultStr;

    TExecResult Result;
    // The refusal or failure the operation reported (or raised), for the waiting wrapper to
    // report again on its own thread; written before Finished, like Result.
    HostError Error;
    std::atomic<bool> Finished{false};
    // The operation raised: Finished is set all the same, Result reads False.
    std::atomic<bool> Failed{false};

    // Result as a Boolean: an empty result reads False, a machine True when there is one,
    // a status True when it is ssConnected.
    bool ResultAsBoolean() const;
    static bool AsBoolean(const TExecResult &R);

    // The worker runs at lower than normal priority.
    void StartWorker();
    // Starts a worker that frees itself when it ends. ended (may be null) is set once the
    // thread's work is over, whether or not the operation ran; the caller owns it, so it
    // never touches the worker again.
    static void StartSelfFreeing(std::shared_ptr<TExecThread> Worker,
                                 std::shared_ptr<std::atomic<bool>> Ended = nullptr);

    // How many workers were ever made (diagnostics and tests).
    static int CreatedCount();

protected:
    void Execute() override;

private:
    void RunOperation();
    TExecResult Dispatch();

    std::shared_ptr<TExecThread> m_self; // only while a self-freeing worker runs
    std::shared_ptr<std::atomic<bool>> m_ended;
    std::shared_ptr<std::atomic<int>> m_selfFreeingCount;
};
