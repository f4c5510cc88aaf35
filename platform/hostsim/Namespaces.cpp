/*
 * Converts version texts and namespace names to values and back, and derives a host's namespaces
 * from its version and Hyper-V flag. Names are recognised by comparing them with what
 * namespaceName returns, so each spelling is kept in one place.
 */
#include "platform/hostsim/Namespaces.h"

#include <QStringList>

namespace hostsim {

OsVersion OsVersion::parse(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    OsVersion v{0, 0, 0};
    bool ok = false;
    // The comma runs the conversion first and then tests ok. Missing parts stay 0 and parts after
    // the third are not read: "10" gives 10.0.0, while "6.x" gives 0.0.0.
    if (parts.isEmpty() || (v.major = parts[0].toInt(&ok), !ok))
        return {0, 0, 0};
    if (parts.size() > 1 && (v.minor = parts[1].toInt(&ok), !ok))
        return {0, 0, 0};
    if (parts.size() > 2 && (v.build = parts[2].toInt(&ok), !ok))
        return {0, 0, 0};
    return v;
}

QString OsVersion::text() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(build);
}

QString namespaceName(NamespaceKind kind)
{
    switch (kind) {
    case NamespaceKind::Cimv2: return QStringLiteral("root\\CIMV2");
    case NamespaceKind::Default: return QStringLiteral("root\\default");
    case NamespaceKind::Virtualization: return QStringLiteral("root\\virtualization");
    case NamespaceKind::VirtualizationV2: return QStringLiteral("root\\virtualization\\v2");
    }
    return {};
}

std::optional<NamespaceKind> namespaceKind(const QString &name)
{
    QString n = name.trimmed();
    n.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // "\root\cimv2" names root\CIMV2 too; only one backslash may lead.
    if (n.startsWith(QLatin1Char('\\')) && !n.startsWith(QLatin1String("\\\\")))
        n.remove(0, 1);
    // A new NamespaceKind must be added to this list as well, or its name will not be recognised.
    for (NamespaceKind k : {NamespaceKind::Cimv2, NamespaceKind::Default, NamespaceKind::Virtualization,
                            NamespaceKind::VirtualizationV2})
        if (n.compare(namespaceName(k), Qt::CaseInsensitive) == 0)
            return k;
    return std::nullopt;
}

QVector<NamespaceKind> namespacesFor(const OsVersion &version, bool hyperV)
{
    QVector<NamespaceKind> r{NamespaceKind::Cimv2, NamespaceKind::Default};
    // Without Hyper-V, or below 6.0, only the two common namespaces remain. The two tests that
    // follow overlap, so 6.3 passes both, 6.1 only the first and 10.0 only the second.
    if (!hyperV || !version.atLeast(6, 0))
        return r;
    if (!version.atLeast(10, 0))
        r.push_back(NamespaceKind::Virtualization);
    if (version.atLeast(6, 2))
        r.push_back(NamespaceKind::VirtualizationV2);
    return r;
}

} // namespace hostsim
