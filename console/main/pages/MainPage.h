#pragma once
// A page of the main content form: a tab below the tree that shows the current host or
// machine. It owns its controls and their handlers and reaches the rest of the program only
// through its context (TMainContext).
//
// Adding a page: derive from TMainPage, build the controls in the constructor, say in
// TabShown when its tab shows, and override the hooks it needs; then add it to the form's
// page list (TCorvanaMainF::CreatePages), in tab order. The form calls every page's hooks,
// in tab order:
//   ShowServer      the current host changed (to another host, or to none)
//   ShowMachine     the machine summary fill of the current machine (its devices are read)
//   ClearMachine    the current machine went with its host: show nothing of it
//   TreeRefreshed   after every rebuild of the tree, and after every update of it from the
//                   polls that concerns the current host or machine
//   Shown           the page became the active page
// A page that listens to the core's events connects to them itself.
#include "console/main/NodeData.h"
#include "console/widgets/PageControl.h"

#include <functional>

class TMainContext;
class QPushButton;

// The selection a page's tab is shown for.
struct TPageSelection {
    bool Server = false; // a host is current
    bool Machine = false; // a machine is current
    bool Connected = false; // the current host is connected
};

class TMainPage : public TTabSheet {
    Q_OBJECT
public:
    TMainPage(TMainContext &context, const QString &name, const QString &caption, int imageIndex);

    virtual bool TabShown(const TPageSelection &selection) const = 0;

    virtual void ShowServer(const QString &hostKey) { Q_UNUSED(hostKey) }
    virtual void ShowMachine(const TNodeData &machineKey) { Q_UNUSED(machineKey) }
    virtual void ClearMachine() {}
    virtual void TreeRefreshed() {}
    virtual void Shown() {}

    bool IsActive() const;

protected:
    // A button of the page (or of a panel of it), named by what it does.
    static QPushButton *PageButton(QWidget *parent, const char *name, const QString &caption = QString());
    // A list or tree whose selection shows only while it has the focus.
    static void ShowSelectionOnlyWithFocus(QWidget *view);

    // Runs fill while the page is the active one; a failure is traced and passed over.
    void FillWhileActive(const QString &operation, const std::function<void()> &fill);

    TMainContext &Context;
};
