#pragma once
// The "Server disks" page of a connected host: its volumes with the disks they lie on, and
// below them the companion service's assignments kept in the host's registry (which virtual
// disk file on which volume goes to which machine), shown while the service is installed
// or when Shift is held as the page shows.
//
// The volume list follows the polls (it reads the model only). The assignments are read
// from the host only when the user asks: the page's show, "Refresh", and after a change;
// each read runs on the GUI thread behind a busy cursor.
#include "console/main/pages/MainPage.h"

class QAction;
class QTreeWidgetItem;
class QPushButton;
class QSplitter;
class QTreeWidget;

class TServerDisksPage : public TMainPage {
    Q_OBJECT
public:
    explicit TServerDisksPage(TMainContext &context);

    // The registry key of the assignments on the host (HKEY_LOCAL_MACHINE).
    static QString AssignmentsKey();

    bool TabShown(const TPageSelection &selection) const override;
    // A new current host's volumes are shown at once while the page is active (its
    // assignments at the next show or "Refresh").
    void ShowServer(const QString &hostKey) override;
    // Follows the polls while the page is active: the volumes only.
    void TreeRefreshed() override;
    // The page became the active page: volumes and assignments.
    void Shown() override;

    // Fills the volume list from the current host.
    void UpdateServerDrives();
    // Reads the assignments from the current host's registry (a host call: for the user's
    // own actions only).
    void UpdateAssignments();
    // "Refresh": reads the host's disks anew, then both lists.
    void RefreshDisksClick();
    // "Delete" of the assignment list's menu: removes the selected assignment from the
    // host, then lists them again.
    void onDeleteAssignment();
    // "New" and "Edit": the assignment dialog for the current host, new or filled from the
    // selected assignment; on "Apply" the assignment is written to the host (a value the
    // host already holds keeps the pairs the dialog does not set), then both lists again.
    void onNewAssignment();
    void onEditAssignment();

    // The assignment list's columns.
    enum AssignmentColumn { DriveCol, VirtualDiskCol, ElementNameCol, VMNameCol, SettingUidCol, VolumeSerialCol };

    QTreeWidget *PhysDrives = nullptr; // the volumes
    QTreeWidget *PellinorDisks = nullptr; // the assignments
    QSplitter *splitter = nullptr;
    QPushButton *RefreshDisks = nullptr;
    QPushButton *browseServerButton = nullptr; // "Browse server"
    QAction *newAssignmentAction = nullptr;
    QAction *editAssignmentAction = nullptr;
    QAction *deleteAssignmentAction = nullptr;

private:
    // Runs the dialog filled for the host and writes what it holds on "Apply".
    void runAssignmentDialog(const QTreeWidgetItem *edited);
};
