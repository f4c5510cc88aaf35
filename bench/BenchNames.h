#pragma once
// The Names of the benchmarks' machines: a GUID per host and index.
#include <QString>

inline QString benchMachineName(int host, int i)
{
    return QStringLiteral("BE%1%2-0000-4000-8000-%3")
        .arg(host, 2, 10, QLatin1Char('0'))
        .arg(0, 4, 10, QLatin1Char('0'))
        .arg(i, 12, 10, QLatin1Char('0'));
}
