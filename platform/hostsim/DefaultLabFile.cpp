#include "platform/hostsim/DefaultLab.h"

#include "platform/hostsim/LabFile.h"
#include "platform/runtime/Exception.h"

#include <QFile>

// A resource of a static library must be registered by name before its first use.
static void initHostsimResources() { Q_INIT_RESOURCE(hostsim); }

namespace hostsim {
std::shared_ptr<Lab> loadDefaultLab()
{
    initHostsimResources();
    QFile f(QStringLiteral(":/hostsim/DefaultLab.json"));
    if (!f.open(QIODevice::ReadOnly))
        throw corvana::Exception(QStringLiteral("The default lab is missing from the program."));
    return labFromJson(f.readAll());
}
} // namespace hostsim
