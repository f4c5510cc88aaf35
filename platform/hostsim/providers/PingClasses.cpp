// Win32_PingStatus: the ping of the local computer's ICMP provider. The real class answers
// only for the Address a query names; here every name and address of every host of the lab
// has its row, and a query's conditions pick the one asked for (an address no host answers
// to has none, as a query for status 0 finds none for it either). StatusCode is 0 for a host
// that is reachable, 11010 (timed out) for one that is not; the documentation read lists no
// codes, this one is the request time-out of the platform's IP status values.
#include "../Host.h"
#include "../Lab.h"
#include "../Provider.h"
#include "StandardProviders.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiValue;

namespace {
constexpr quint32 kStatusSuccess = 0;
constexpr quint32 kStatusTimedOut = 11010;

ObjectData pingRow(const ProviderContext &ctx, const QString &address, const Host &target)
{
    ObjectData r = ctx.newInstance();
    const bool up = target.reachable();
    set(r, QStringLiteral("Address"), address);
    set(r, QStringLiteral("StatusCode"), WmiValue(up ? kStatusSuccess : kStatusTimedOut));
    set(r, QStringLiteral("PrimaryAddressResolutionStatus"), WmiValue(quint32(0)));
    set(r, QStringLiteral("ProtocolAddress"), up ? address : QString());
    set(r, QStringLiteral("ResponseTime"), WmiValue(quint32(up ? 1 : 0)));
    set(r, QStringLiteral("ReplySize"), WmiValue(quint32(up ? 32 : 0)));
    set(r, QStringLiteral("ResponseTimeToLive"), WmiValue(quint32(up ? 128 : 0)));
    return r;
}
} // namespace

void bindPingClasses(Bindings &b)
{
    b.bind(QStringLiteral("Win32_PingStatus")).enumerate([](const ProviderContext &ctx, Rows &rows) {
        const auto lab = ctx.host().lab();
        if (!lab)
            return;
        for (const auto &target : lab->hosts())
            for (const QString &name : target->names())
                rows.push_back(pingRow(ctx, name, *target));
    });
}

} // namespace hostsim
