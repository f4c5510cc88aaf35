#pragma once
// The polling thread of one host. The summary read hands each thumbnail it decoded on this
// thread to the GUI through BitmapChanged.
#include "StoppableThread.h"

#include <memory>

class THyperVServerItem;
class TVirtualMachineItem;

class TServerThread : public StoppableThread {
public:
    explicit TServerThread(THyperVServerItem *AServer, QString name = QStringLiteral("TServerThread"));

    // The host the thread polls; it owns the thread, so it outlives it.
    THyperVServerItem *FServer = nullptr;
    // The machine of the last thumbnail notice. Written and read on this thread only (the
    // GUI-thread part gets its own copy).
    std::shared_ptr<TVirtualMachineItem> AVMItem;

    // Stores the machine, then raises the core's OnMachineBitMapUpdated with it on the GUI
    // thread and waits until the handler has run (a stop request releases the wait). Never
    // call it with the model lock held.
    void BitmapChanged(const std::shared_ptr<TVirtualMachineItem> &VMItem);
};
