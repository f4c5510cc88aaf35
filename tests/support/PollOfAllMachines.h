#pragma once
// One inventory poll of all machines of a host as the reader runs it, over the machine
// collection alone: look each row up by the host and its Name, add the ones not known, stamp, then prune the
// host's machines not seen. Each poll drops the first 1% of names it saw before and brings as
// many new ones. The model tests count its work; the benchmark times it.
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"

#include <QString>
#include <memory>

namespace testsupport {

inline QString pollMachineName(int i)
{
    return QStringLiteral("%1-5C1E-4F0B-9A77-0000DEADBEEF").arg(i, 8, 16, QLatin1Char('0'));
}

struct PollOfAllMachines {
    TVirtualMachineCollection machines;
    std::shared_ptr<THyperVServerItem> host = std::make_shared<THyperVServerItem>();
    int first = 0;

    void poll(int n)
    {
        const auto start = TVirtualMachineCollection::PollStart();
        for (int i = first; i < first + n; ++i) {
            const QString name = pollMachineName(i);
            auto m = machines.ItemByName(host, name);
            if (!m) {
                m = machines.Add(host);
                m->Name = name;
            }
            TVirtualMachineCollection::StampItem(*m, start);
        }
        machines.PruneMachinesOfHost(host.get(), start);
        first += n / 100;
    }
};

} // namespace testsupport
