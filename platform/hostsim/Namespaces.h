#pragma once
// Which namespaces a simulated host has, by its Windows version and whether it runs Hyper-V.
#include <QString>
#include <QVector>
#include <optional>

namespace hostsim {

enum class NamespaceKind { Cimv2, Default, Virtualization, VirtualizationV2 };

struct OsVersion {
    int major = 6;
    int minor = 3;
    int build = 9600;

    // "6.3.9600"; a text that is not a version gives 0.0.0.
    static OsVersion parse(const QString &text);
    QString text() const;
    bool atLeast(int ma, int mi) const { return major > ma || (major == ma && minor >= mi); }
};

// The canonical spelling: "root\CIMV2", "root\default", "root\virtualization", "root\virtualization\v2".
QString namespaceName(NamespaceKind kind);
// Case-insensitive, forward slashes accepted, as the platform does; nullopt for other names.
std::optional<NamespaceKind> namespaceKind(const QString &name);
// root\CIMV2 and root\default always. With Hyper-V: root\virtualization on 6.0 to 6.3, and
// root\virtualization\v2 in addition on 6.2 and 6.3. Windows 10 / Server 2016 (10.0) dropped
// the first-generation provider, so it has root\virtualization\v2 only; versions before 6.0
// have no Hyper-V provider at all.
QVector<NamespaceKind> namespacesFor(const OsVersion &version, bool hyperV);

inline bool isVirtualization(NamespaceKind k)
{
    return k == NamespaceKind::Virtualization || k == NamespaceKind::VirtualizationV2;
}

} // namespace hostsim
