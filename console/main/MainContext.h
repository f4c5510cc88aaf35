#pragma once
// What the main content form gives its pages: the core, the current selection by key, the
// shared image lists, and the few things of the form a page may ask for. A page keeps keys,
// never model items; an item it looks up by key is let go before anything that runs the
// event loop (a wait, a message box, a modal dialog), and looked up again afterwards.
//
// A dialog or wizard that the form or a page opens is given this context as well, with the
// keys of what it works on (a host's key, a machine's key), and keeps nothing else.
#include "console/main/NodeData.h"
#include "console/widgets/ImageList.h"

#include <QString>
#include <memory>

class TCorvana;
class THyperVServerItem;
class TVirtualMachineItem;
class TMainPage;
class QMenu;
class QWidget;

class TMainContext {
public:
    virtual ~TMainContext() = default;

    virtual TCorvana &Core() const = 0;
    // The list of the tree, menus and buttons, and the list of the page tabs.
    virtual const TImageList &MainImages() const = 0;
    virtual const TImageList &PageImages() const = 0;

    // ---- the selection ----

    // The current host's key (its InstanceGUID); empty for none.
    virtual QString CurrentServerKey() const = 0;
    // The current machine's key (its host's key and its Name); empty for none.
    virtual TNodeData CurrentMachineKey() const = 0;
    // Model items by key; null when gone.
    virtual std::shared_ptr<THyperVServerItem> ServerByKey(const QString &hostKey) const = 0;
    virtual std::shared_ptr<TVirtualMachineItem> MachineByKey(const TNodeData &key) const = 0;
    std::shared_ptr<THyperVServerItem> CurrentServer() const { return ServerByKey(CurrentServerKey()); }
    std::shared_ptr<TVirtualMachineItem> CurrentMachine() const { return MachineByKey(CurrentMachineKey()); }

    // Makes a host (a machine) current, which steers the core's polling; null for none.
    virtual void SetCServer(const std::shared_ptr<THyperVServerItem> &AServer) = 0;
    virtual void SetCMachine(const std::shared_ptr<TVirtualMachineItem> &AMachine) = 0;
    // Highlights the tree row of that key, when it has one.
    virtual void SelectTreeRow(const TNodeData &key) = 0;
    // Takes a host off its connection: no polling, no machines.
    virtual void DisconnectHost(const std::shared_ptr<THyperVServerItem> &AServer) = 0;

    // ---- the form ----

    // Rebuilds the tree from the core's collections.
    virtual void RefreshClick() = 0;
    // Shows the page tabs that fit the selection.
    virtual void ShowHidePages() = 0;
    virtual TMainPage *ActivePage() const = 0;
    virtual void SetActivePage(TMainPage *page) = 0;
    // Empties every page of the machine that went with its host.
    virtual void ClearMachinePages() = 0;
    // The machine summary fill of the current machine: every page shows it. With
    // pleaseWait (a page's show) its devices are read first when they are not, behind
    // "Please wait..."; without (a selection) the polling thread reads them.
    virtual void FillMachineSummary(bool pleaseWait) = 0;
    // Opens (or reuses) the machine's console tab and connects it.
    virtual void ConnectRDP(const TNodeData &machineKey) = 0;
    // The tree's command menu, which a console tab's "Machine control" drops down too.
    virtual QMenu *MachineMenu() const = 0;
    // The form: the parent of messages and dialogs.
    virtual QWidget &Form() = 0;
    // Shows or hides "Please wait..."; see TPleaseWait.
    virtual void ShowPleaseWait(bool shown) = 0;
};

// Shows "Please wait..." with one pass of message processing while it lives; hides it in
// every case.
class TPleaseWait {
public:
    explicit TPleaseWait(TMainContext &context) : m_context(context) { m_context.ShowPleaseWait(true); }
    ~TPleaseWait() { m_context.ShowPleaseWait(false); }
    TPleaseWait(const TPleaseWait &) = delete;
    TPleaseWait &operator=(const TPleaseWait &) = delete;

private:
    TMainContext &m_context;
};
