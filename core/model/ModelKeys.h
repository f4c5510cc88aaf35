#pragma once
// The keys by which the GUI names model items: a host by its InstanceGUID (the host key), a
// machine by its host's key and its Name (a replica host holds machines of the same Name),
// a job by its InstanceID. Keys are plain values: they can be kept across anything that runs
// the event loop, and an item is looked up again by them.
#include <QHash>
#include <QMetaType>
#include <QString>

struct MachineKey {
    QString HostKey;
    QString Name;

    bool IsNull() const { return HostKey.isEmpty() || Name.isEmpty(); }
    friend bool operator==(const MachineKey &a, const MachineKey &b)
    {
        return a.HostKey == b.HostKey && a.Name == b.Name;
    }
    friend bool operator!=(const MachineKey &a, const MachineKey &b) { return !(a == b); }
    friend size_t qHash(const MachineKey &k, size_t seed = 0) { return qHashMulti(seed, k.HostKey, k.Name); }
};

Q_DECLARE_METATYPE(MachineKey)
