// Win32_PingStatus: the ping of the local computer's ICMP provider. The real class answers
// only for the Address a query names; here every name and address of every host of the lab
// has its row, and a query's conditions pick the one asked for. StatusCode is 0 for a host
// that is reachable, 11010 (timed out) for one that is not; the documentation read lists no
// codes, this one is the request time-out of the platform's IP status values. An address
// the query names that no host answers to gets the row the platform gives a name it cannot
// resolve: no StatusCode and PrimaryAddressResolutionStatus 11001 (host not found), so a
// query for status 0 finds none for it.
#include "platform/hostsim/Host.h"
#include "platform/hostsim/Lab.h"
#include "platform/hostsim/Provider.h"
#include "platform/hostsim/providers/StandardProviders.h"
#include "platform/hostsim/wql/WqlLexer.h"

#include "platform/hostsim/Logging.h"
#include "platform/wmi/WmiError.h"

namespace hostsim {

using wmi::ObjectData;
using wmi::WmiValue;

namespace {
constexpr quint32 kStatusSuccess = 0;
constexpr quint32 kStatusTimedOut = 11010;
constexpr quint32 kHostNotFound = 11001;

// The texts the query compares Address with ("Address = 'x'" in either order).
QStringList askedAddresses(const QString &query, const QString &host)
{
    QStringList out;
    QVector<wql::Token> t;
    try {
        t = wql::tokenise(query);
    } catch (const wmi::WmiError &) {
        corvana::LogSwallowed(lcHostsim(), QStringLiteral("reading the addresses of ") + query, host);
        return out;
    }
    const auto isAddress = [](const wql::Token &k) { return k.isKeyword("Address"); };
    for (qsizetype i = 0; i + 2 < t.size(); ++i) {
        if (t[i + 1].kind != wql::Token::Op || t[i + 1].text != QLatin1String("="))
            continue;
        if (isAddress(t[i]) && t[i + 2].kind == wql::Token::String)
            out << t[i + 2].text;
        else if (t[i].kind == wql::Token::String && isAddress(t[i + 2]))
            out << t[i].text;
    }
    return out;
}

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
        for (const QString &asked : askedAddresses(ctx.queryText(), ctx.host().name())) {
            if (lab->host(asked))
                continue;
            ObjectData r = ctx.newInstance();
            set(r, QStringLiteral("Address"), asked);
            set(r, QStringLiteral("PrimaryAddressResolutionStatus"), WmiValue(kHostNotFound));
            rows.push_back(r);
        }
    });
}

} // namespace hostsim
