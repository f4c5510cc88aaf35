#pragma once
// Lab files: JSON describing the hosts and what is on them.
//
// {
//   "hosts": [
//     { "name": "HV01",                 // NetBIOS name; the local host may leave it out
//       "local": false,                 // the local computer ("." and "localhost")
//       "aliases": ["10.0.0.11", "hv01.corvana.lab"],
//       "version": "6.3.9600", "hyperV": true, "reachable": true,
//       "latencyMs": 0,                 // each connection waits this long (injectable clock)
//       "callDelayMs": 0,               // every call waits this long (injectable clock)
//       "credentials": [ { "user": "CORVANA\\Administrator", "password": "..." } ],
//       "os": { "caption": "...", "csdVersion": null, "lastBootUpTime": "2026-01-02T06:00:00Z",
//               "uptimeSeconds": 3600, "installDate": "...", "utcOffsetMinutes": 60,
//               "totalVisibleMemoryKb": 33554432, "freePhysicalMemoryKb": 16777216,
//               "totalPhysicalMemoryBytes": 34359738368, "domain": "corvana.lab",
//               "manufacturer": "...", "model": "...", "systemType": "x64-based PC",
//               "logicalProcessors": 8, "processors": 2, "osArchitecture": "64-bit",
//               "productType": 3, "servicePackMajor": 0, "servicePackMinor": 0 },
//       "machines": [ { "name": "GUID", "elementName": "Web01", "enabledState": 2,
//                       "healthState": 5,
//                       "disks": ["C:\\VMs\\Web01.vhdx"], "media": ["C:\\ISO\\x.iso"] } ],
//       "registry": { "HKEY_LOCAL_MACHINE\\SOFTWARE\\Key": { "Value": "text" } },
//       "hyperVSettings": { "defaultExternalDataRoot": "D:\\VMs" },
//       "network": { ... },             // switches and adapters (NetworkModel.h)
//       "perf": { ... },                // pinned load values (PerfModel.h)
//       "fileStore": { ... },           // drives, folders, files and disks (FileStore.h)
//       "processes": { "createReturnValue": 2 },  // what Win32_Process.Create answers
//       "eventLogs": [ ... ],           // logs, their records and feeds (EventLogProvider.h)
//       ...                             // later classes read further keys from Host::data()
//     } ] }
//
// Every key is optional; a missing one takes the default of HostConfig / OsFacts.
#include "platform/hostsim/Lab.h"

#include <QByteArray>

namespace hostsim {

// Throws corvana::Exception naming what is wrong with the file.
std::shared_ptr<Lab> labFromJson(const QByteArray &json);
void addHostsFromJson(Lab &lab, const QJsonObject &root);
HostConfig hostConfigFromJson(const QJsonObject &host);
// Fills a host's model from its lab entry (machines, ...); the host's lock is taken.
void loadHostModel(Host &host, const QJsonObject &entry);
// Parts of loadHostModel: the host's "registry" (HostRegistry.h) and its "hyperVSettings"
// ({ "defaultExternalDataRoot": "D:\\VMs", "defaultVirtualHardDiskPath": null }, null
// standing for a folder the provider does not report).
void loadRegistryFromJson(Host &host, const QJsonObject &entry);
void loadServiceSettingsFromJson(Host &host, const QJsonObject &entry);

} // namespace hostsim
