#pragma once
// The wizards' "Browse..." buttons: the host's file browser as a path picker, started at the
// path an edit holds; on OK the edit takes the path chosen.
#include <QString>
#include <functional>

class QLineEdit;
class TCorvana;
class TFrmMain;

namespace hostpaths {

// A host reports an unset default folder as "NULL": that counts as empty.
QString FolderText(const QString &text);

// Opens the browser on the host of that key (nothing when there is none), showing folders
// only or files too, at the edit's path.
void Browse(TCorvana &Core, const QString &HostKey, QLineEdit *Edit, bool FoldersOnly);

// Tests: the remote browser's hook (SetRemoteBrowserHook), under the wizards' name.
void SetBrowserHook(std::function<int(TFrmMain &)> hook);

} // namespace hostpaths
