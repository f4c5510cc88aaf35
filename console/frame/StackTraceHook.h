#pragma once
// Gives every exception the system raises the text of the call stack where it was raised.
// Tracking starts before the program's entry point runs and ends after it; only when the
// tracker works here is the capture installed, otherwise exceptions carry no stack text.
#include "platform/stacktrace/StackTracker.h"

#include <QString>
#include <memory>

// The current call stack, captured for an exception being raised; null without tracking.
std::unique_ptr<corvana::CapturedStack> GetExceptionStackInfo();
// One line a frame; empty text for no captured stack.
QString GetStackInfoString(const corvana::CapturedStack *stack);

// True when tracking started and the capture is installed.
bool StartStackTracking(std::shared_ptr<corvana::StackTracker> tracker);
void StopStackTracking();
bool StackTrackingActive();

// Tracking for the lifetime of the object (the program holds one around its entry point).
class TStackTraceUnit {
public:
    TStackTraceUnit();
    ~TStackTraceUnit();
    TStackTraceUnit(const TStackTraceUnit &) = delete;
    TStackTraceUnit &operator=(const TStackTraceUnit &) = delete;
};
