#pragma once
// The console's own pictures, drawn in code so they stay sharp at any size.
#include "console/widgets/ImageList.h"

#include <QPixmap>

namespace ConsoleImages {

// The main content form's list: tree nodes and states, page tabs, menus, buttons and the
// outer frame's tabs. Indices are the ones the forms use (1 a running machine, 12 a
// connected host, 15 a host, 27 the "Management" tab, ...).
TImageList MainImages();

// The main list's own pictures beyond the forms' indices, so that every command and every
// state has a picture of its own: a machine that is off, a host that cannot be reached, a
// connected host that does not answer its polls, and the "Power OFF VM" command.
enum MainImage { StoppedMachine = 38, OfflineHost = 39, NotAnsweringHost = 40, PowerOff = 41 };

// The other lists of the main content form (its page tabs: 1 a machine, 2 networks,
// 3 snapshots, 4 disks, 5 performance).
TImageList PageImages();

// The outer frame's list: the start-menu button, 0 normal and 1 hot.
TImageList StartButtonImages();

// The splash window's picture, 320 x 240.
QPixmap SplashPicture();

} // namespace ConsoleImages
