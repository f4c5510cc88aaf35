#pragma once
// The console's own pictures, drawn in code so they stay sharp at any size.
#include "console/widgets/ImageList.h"

#include <QPixmap>

namespace ConsoleImages {

// The main content form's list: tree nodes and states, page tabs, menus, buttons and the
// outer frame's tabs. Named by what each picture shows; one picture may serve several roles.
enum MainImage : int {
    NoImage = -1,
    PausedMachine = 0, // a paused machine; "Pause VM"
    RunningMachine = 1, // a running machine; "Start VM"
    ResetMachine = 2, // "Reset VM"
    SavedMachine = 3, // a saved machine; "Suspend VM" in the tree's menu
    ErrorSign = 4, // error events
    ShutdownMachine = 5, // "Shutdown OS"
    OtherStateMachine = 6, // a machine in a state of no picture of its own
    RebootMachine = 8, // "Reboot VM"
    Unplugged = 10, // disconnecting a host
    WaitingDots = 11, // a host row while its host connects (stored; the image event shows the hourglass)
    ConnectedHost = 12, // a connected host; connecting a host
    Machine = 13, // a machine row as stored (the image event shows its state)
    Camera = 14,
    Host = 15, // a host row; "Add server"
    NotConnectedHost = 16,
    InformationSign = 17, // "No machines were found..."; a host of unknown state; warnings
    ErrorCross = 18, // "Cannot connect to server..."; a host without Hyper-V; removing
    Disc = 19, // "New VM", "Add Server (Hyper-V Host)", media to insert
    Hourglass = 20, // a host that connects
    ChangingMachine = 21, // a machine in test or deferred
    Console = 22, // a machine's console
    Settings = 23,
    Close = 24,
    FullScreen = 25,
    Management = 27, // the outer frame's "Management" tab; a console's "Machine control"
    SuspendMachine = 28, // the action "Suspend VM"
    StartingMachine = 32, // a machine that starts or resets; "Updating..."
    Snapshot = 35,
    DvdDrive = 36,
    Eject = 37,
    // The main list's own pictures beyond the forms' indices, so that every command and
    // every state has a picture of its own.
    StoppedMachine = 38,
    OfflineHost = 39,
    NotAnsweringHost = 40, // a connected host that does not answer its polls
    PowerOff = 41, // "Power OFF VM"
};
TImageList MainImages();

// The other lists of the main content form: its page tabs.
enum PageImage : int { MachinePage = 1, NetworksPage = 2, SnapshotsPage = 3, DisksPage = 4, PerformancePage = 5 };
TImageList PageImages();

// The outer frame's list: the start-menu button, 0 normal and 1 hot.
TImageList StartButtonImages();

// The splash window's picture, 320 x 240.
QPixmap SplashPicture();

} // namespace ConsoleImages
