#pragma once
// The local computer's registry and files as the simulated "." host of a lab holds them: the
// program and the tests install it as the local side (platform/localside/LocalSide.h), so
// what the console writes to the local host through StdRegProv is what the automatic attach
// reads locally, and a snapshot configuration file the local host lists is the file the
// attach edits. A lab without a local host (or a lab that is gone) has no keys and no files.
#include "platform/localside/LocalSide.h"

#include <memory>

namespace hostsim {

class Lab;
class Host;

class SimulatedLocalSide final : public corvana::LocalSide {
public:
    explicit SimulatedLocalSide(std::weak_ptr<Lab> lab);

    std::optional<QStringList> valueNames(const QString &keyPath) const override;
    std::optional<QString> expandedString(const QString &keyPath, const QString &valueName) const override;
    bool setExpandedString(const QString &keyPath, const QString &valueName, const QString &value,
                           QString *error = nullptr) override;
    bool deleteValue(const QString &keyPath, const QString &valueName, QString *error = nullptr) override;
    bool fileExists(const QString &path) const override;
    std::optional<QByteArray> readFile(const QString &path) const override;
    bool replaceFile(const QString &path, const QByteArray &content, QString *error = nullptr) override;

private:
    std::shared_ptr<Host> host() const;
    std::weak_ptr<Lab> m_lab;
};

// Installs a SimulatedLocalSide of the lab as the process's local side.
void installLocalSide(const std::shared_ptr<Lab> &lab);

} // namespace hostsim
