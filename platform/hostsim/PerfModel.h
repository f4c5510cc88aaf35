#pragma once
// A simulated host's processor and memory load, as its performance counter classes and
// Win32_Processor show them (providers/PerfClasses.cpp). The values move over time on the
// injectable clock, changing once a second as the counters average over the last second:
// each logical processor carries the load of the host's running machines plus a wave of its
// own; the committed memory follows the host's used memory. Tests may pin either value.
// Used under the host's lock.
//
// A lab file may pin them under the host's "perf" key:
//     "perf": { "processorLoads": [90, 10, 10, 10], "committedPercent": 42 }
#include <QJsonObject>
#include <QVector>
#include <optional>

namespace hostsim {

class Host;

class PerfModel {
public:
    // Pinned values; unset: values that move. A pinned list shorter than the host's logical
    // processors repeats its last value.
    std::optional<QVector<quint32>> processorLoads;
    std::optional<quint32> committedPercent;

    // The load of each logical processor now, in percent (the host's logical processors
    // from its OS facts, in order: all of socket 0, then socket 1, ...).
    QVector<quint32> loads(Host &host) const;
    // The average over all logical processors (the "_Total" instance).
    static quint32 total(const QVector<quint32> &loads);
    // Committed bytes in percent of the commit limit now.
    quint32 committed(Host &host) const;
};

void loadPerfFromJson(PerfModel &perf, const QJsonObject &hostEntry);

} // namespace hostsim
