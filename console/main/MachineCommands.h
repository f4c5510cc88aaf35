#pragma once
// The commands on machines and hosts: one table that the tree's menu, the action list and
// a console tab's "Machine control" button share. Each command is one action, named by its
// id; the menu holds them in table order and shows, each time it opens, those that fit the
// first selected row of the tree. Commands act on the main content form's current machine
// (or host).
//
// Adding a command: add its id, a row of the table (MachineCommands.cpp) in menu order
// with its caption, image, visibility rule and handler, and the handler to TMachineCommands.
// A state command needs only its row: the text its machine's row shows meanwhile and the
// state it asks for.
#include "console/main/NodeData.h"

#include "core/machines/MachineStates.h"

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

class QAction;
class QMenu;
class TCorvanaMainF;
class TMachineCommands;

enum class TMachineCommandId {
    Connect,
    Settings,
    CdDvdDrives,
    StartVM,
    ShutdownOS,
    PowerOFffVM,
    PauseVM,
    SuspendVM,
    RebootVM,
    ResetVM,
    Snapshot,
    NewVM,
    RemoveVM,
    AddServer,
    RemoveServer,
};

// What the menu opens on: the first selected row of the tree.
struct TCommandTarget {
    bool Row = false; // a row whose host or machine exists (a host, a placeholder or a machine)
    bool Server = false; // the row's data is a host (a host row or a placeholder)
    bool Machine = false; // the row is a machine's
    int EnabledState = esUnknown; // the machine's state
};

struct TMachineCommand {
    TMachineCommandId Id;
    const char *Name; // the action's object name
    const char *Caption;
    int Image; // ConsoleImages::MainImage
    bool (*Visible)(const TCommandTarget &);
    void (TMachineCommands::*Run)(const TMachineCommand &);
    bool SeparatorAfter = false;
    bool Submenu = false; // the action opens a submenu, which Run builds as it opens
    // A state command: the text its machine's row shows while it runs, the state it asks
    // for, and whether it reconnects the machine's open console tab afterwards.
    const char *StateText = nullptr;
    TRequestedState Requested = rsStart;
    bool ReconnectsConsole = false;
};

class TDvdMenu;

class TMachineCommands : public QObject {
    Q_OBJECT
public:
    explicit TMachineCommands(TCorvanaMainF &form);
    ~TMachineCommands() override;

    static const std::vector<TMachineCommand> &Table();
    static const TMachineCommand &Command(TMachineCommandId id);

    // The tree's menu.
    QMenu *Menu() const { return m_menu; }
    QAction *Action(TMachineCommandId id) const;
    // The state commands, category "VM".
    QList<QAction *> ActionList() const;
    // Runs a command as its action does.
    void Run(TMachineCommandId id);

    // Prepares the menu each time it opens: the items that fit the target, and an empty
    // CD/DVD submenu, built again when it opens.
    void onMenuPopup();
    static TCommandTarget TargetOf(const TCorvanaMainF &form);

    // The CD/DVD submenu is being built.
    bool GettingDVD = false;
    // What builds the CD/DVD submenu and carries out its choices.
    TDvdMenu *DvdMenu = nullptr;

    // The handlers of the table's rows.
    void onConnect(const TMachineCommand &);
    void onSettings(const TMachineCommand &);
    void onCdDvdDrives(const TMachineCommand &);
    void onSetState(const TMachineCommand &command);
    void onShutdown(const TMachineCommand &command);
    void onSnapshot(const TMachineCommand &);
    void onNewMachine(const TMachineCommand &);
    void onRemoveMachine(const TMachineCommand &);
    void onAddServer(const TMachineCommand &);
    void onRemoveServer(const TMachineCommand &);

private:
    // A state command on the current machine; call gets the machine's key. A refusal is
    // shown with the host's text and code, and the row shows the state the machine has.
    void RunStateCommand(const TMachineCommand &command, const std::function<void(const TNodeData &key)> &call);

    TCorvanaMainF &m_form;
    QMenu *m_menu = nullptr;
    QMenu *m_dvdMenu = nullptr;
    std::vector<QAction *> m_actions; // by table row
};
