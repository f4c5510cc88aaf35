// Work of pages that are not built yet. Each body moves to its page's own file when that
// page is built.
#include "console/main/CorvanaMainF.h"

void TCorvanaMainF::UpdateSnapShotTree() {}

void TCorvanaMainF::UpdateServerDrives() {}

void TCorvanaMainF::svrNetShow() {}

void TCorvanaMainF::ConnectRDP(const std::shared_ptr<TVirtualMachineItem> &) {}
