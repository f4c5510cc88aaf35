#pragma once
// The names of the computer the program runs on, from three facts of the operating system:
// its computer name, the DNS domain it is configured with, and the domain it has joined.
// Only the composition rule (FullQualifiedComputerName) is fixed; where a fact cannot be read
// it is empty text. Any thread may ask; nothing here talks to a managed host.
//
// On this platform (SystemLocalComputer): the host name; the resolver's local domain from
// resolv.conf (its last "domain" or "search" line, as the resolver reads it); and the
// Samba membership from smb.conf (security "ads" or "domain" is a domain member whose
// NetBIOS domain is its "workgroup"). Tests set another LocalComputer.
#include <QString>
#include <memory>
#include <optional>

namespace corvana {

class LocalComputer {
public:
    // The platform's join states: not known, not joined, in a workgroup, in a domain.
    enum class JoinStatus { Unknown = 0, Unjoined = 1, Workgroup = 2, Domain = 3 };
    struct Join {
        JoinStatus status = JoinStatus::Unknown;
        QString name; // the workgroup's or domain's name
    };

    virtual ~LocalComputer() = default;
    virtual QString computerName() const = 0;                // empty when it cannot be read
    virtual QString dnsDomain() const = 0;                   // empty when none is set
    virtual std::optional<Join> joinInformation() const = 0; // nullopt when it cannot be asked

    static std::shared_ptr<LocalComputer> instance();
    static void setInstance(std::shared_ptr<LocalComputer> computer); // nullptr: the system's
};

class SystemLocalComputer final : public LocalComputer {
public:
    struct Files {
        QString resolverConfig = QStringLiteral("/etc/resolv.conf");
        QString sambaConfig = QStringLiteral("/etc/samba/smb.conf");
    };
    SystemLocalComputer();
    explicit SystemLocalComputer(Files files);
    QString computerName() const override;
    QString dnsDomain() const override;
    std::optional<Join> joinInformation() const override;

private:
    Files m_files;
};

// The computer name qualified with the DNS domain when there is one and the name holds no
// "." yet; otherwise the name unchanged (an empty name stays empty).
QString FullQualifiedComputerName(const QString &computerName, const QString &dnsDomain);

// The joined domain's name; empty unless the computer is in a domain.
QString JoinedDomainName(const std::optional<LocalComputer::Join> &join);

} // namespace corvana
