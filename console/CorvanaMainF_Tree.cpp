// The selection of the main content form. The tree itself and the page switching grow
// here; until the tree exists, a rebuild has nothing to draw.
#include "CorvanaMainF.h"

#include "core/Corvana.h"
#include "eventlog/zkWMIEventLogList.h"

#include <QCommandLinkButton>
#include <QGroupBox>
#include <QLineEdit>

// The form holds the selection weakly, so this returns null once the host has been released
// elsewhere; callers must test the result.
std::shared_ptr<THyperVServerItem> TCorvanaMainF::CurrentServer() const
{
    return FCurrentServer.lock();
}

void TCorvanaMainF::SetCServer(const std::shared_ptr<THyperVServerItem> &AServer)
{
    const std::shared_ptr<THyperVServerItem> previous = FCurrentServer.lock();
    FCurrentServer = AServer;
    // Done before the early return below, so selecting the same host again after its status
    // changed still shows or hides the group.
    HVSettings->setVisible(AServer && AServer->Status == ssConnected);
    if (AServer == previous)
        return;
    Corvana1->DeSelectAll();
    Corvana1->CurrentServer = AServer;
    if (AServer) {
        // The host's fields are copied under the model lock and the edits are filled only after it
        // is released, so no widget code runs while the lock is held.
        QString user, password, name, description, vmPath, vhdPath_;
        double pageSize = 20;
        int interval = 30000;
        {
            TModelGuard guard(Corvana1->ModelLock);
            user = AServer->UserName;
            password = AServer->Password;
            name = AServer->ServerNameOrIP;
            description = AServer->Description;
            vmPath = AServer->DefaultVMPath;
            vhdPath_ = AServer->DefaultVHDPath;
            pageSize = AServer->EventLogList->PageSize;
            interval = AServer->EventLogList->UpdateIntervall;
        }
        Edit2->setText(user);
        Edit3->setText(password);
        Edit1->setText(name);
        Edit4->setText(description);
        VMpath->setText(vmPath);
        vhdPath->setText(vhdPath_);
        NrRecords->setText(QString::number(pageSize, 'g', QLocale::FloatingPointShortest));
        // The interval is kept in milliseconds and shown in seconds: 30000 appears as 30, 1500 as
        // 1.5.
        Refreshintv->setText(QString::number(interval / 1000.0, 'g', QLocale::FloatingPointShortest));
    }
    ShowHidePages();
}

void TCorvanaMainF::RefreshClick()
{
    // A call that arrives while a refresh is still running is dropped, not queued.
    if (InRefresh)
        return;
    InRefresh = true;
    AddSvrButt->setVisible(Corvana1->HyperVServerCollection->Count() == 0);
    InRefresh = false;
}

void TCorvanaMainF::ShowHidePages() {}
