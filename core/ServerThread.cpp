#include "ServerThread.h"

#include "Corvana.h"
#include "HyperVServerItem.h"
#include "VirtualMachineItem.h"

TServerThread::TServerThread(THyperVServerItem *AServer, QString name)
    : StoppableThread(std::move(name)), FServer(AServer)
{
}

void TServerThread::BitmapChanged(const std::shared_ptr<TVirtualMachineItem> &VMItem)
{
    AVMItem = VMItem;
    TCorvana *core = FServer ? FServer->MyCorvana : nullptr;
    if (!core)
        return;
    // The call owns what it uses: a stop request may release us while the GUI still runs it.
    std::shared_ptr<TVirtualMachineItem> machine = VMItem;
    GuiSync::call(
        [core, machine] {
            if (core->OnMachineBitMapUpdated)
                core->OnMachineBitMapUpdated(machine);
        },
        stopToken());
}
