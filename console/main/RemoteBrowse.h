#pragma once
// The remote file browser as the console's browse buttons open it on a host: given the
// host's address and credentials, connected, walked to a start path and shown modally. The
// browser shows its own failures (a host it cannot reach, a listing refused).
#include "core/hosts/HyperVServerItem.h"

#include <QString>
#include <functional>
#include <optional>

class TFrmMain;

// The stand-alone browser: at no path, files listed, no Cancel button; nothing comes back.
void BrowseRemoteHost(const HostSnapshot &Host);
// The path picker, from Start (which may be empty): a folder when FolderOnly, else a file;
// the path chosen, or none when the user cancelled.
std::optional<QString> PickRemotePath(const HostSnapshot &Host, const QString &Start, bool FolderOnly);

// A test stands in for the modal run: the hook gets the browser as it would be shown and
// answers as the user would (QDialog::Accepted or Rejected, having changed FullPathText).
using RemoteBrowserHook = std::function<int(TFrmMain &Browser)>;
// An empty hook restores the modal run.
void SetRemoteBrowserHook(RemoteBrowserHook Hook);
