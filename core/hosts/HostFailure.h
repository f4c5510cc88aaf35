#pragma once
// Why a host cannot be worked with: the host's error (the platform's text and code) of the
// failure that decided it, and the kind of failure its code tells (a wrong password and a
// host that cannot be reached look alike otherwise).
#include "core/hosts/HostError.h"

#include <QString>

#include <exception>

struct THostFailure {
    enum Kind { None, NotReachable, AccessDenied, NoHyperV, CannotConnect };
    Kind What = None;
    HostError Error;

    bool IsSet() const { return What != None; }

    // A failure the WMI layer raised: its code tells the kind.
    static THostFailure Of(const std::exception &Failure);
    // A ping without an answer: the resolution status when the name did not resolve, else
    // the ping's status code (the platform's IP status values), with their texts.
    static THostFailure OfPing(quint32 ResolutionStatus, quint32 StatusCode);
    // No answer within the wait, of Seconds.
    static THostFailure OfTimeOut(int Seconds);

    // The kind in words, the platform's text and its code:
    // "Access denied: Access is denied. (0x80070005)".
    QString Information() const;

    friend bool operator==(const THostFailure &a, const THostFailure &b)
    {
        return a.What == b.What && a.Error.kind == b.Error.kind && a.Error.Code == b.Error.Code
            && a.Error.Text == b.Error.Text;
    }
};
