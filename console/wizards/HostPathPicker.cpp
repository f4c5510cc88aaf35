/*
 * Fills a path edit from the host's file browser: Browse takes the host's snapshot, lets the user
 * pick from the edit's present path and writes the choice back.
 */
#include "console/wizards/HostPathPicker.h"

#include "console/main/RemoteBrowse.h"
#include "core/Corvana.h"

#include <QLineEdit>
#include <QPointer>

namespace hostpaths {

// The match is exact and case-sensitive, so any other text passes through unchanged.
QString FolderText(const QString &text) { return text == QLatin1String("NULL") ? QString() : text; }

void Browse(TCorvana &Core, const QString &HostKey, QLineEdit *Edit, bool FoldersOnly)
{
    const auto host = Core.hostSnapshot(HostKey);
    if (!host)
        return;
    // The browser's modal loop may outlive the edit (its wizard closed meanwhile).
    const QPointer<QLineEdit> edit(Edit);
    const std::optional<QString> chosen = PickRemotePath(*host, FolderText(Edit->text()), FoldersOnly);
    if (chosen && edit)
        edit->setText(*chosen);
}

void SetBrowserHook(std::function<int(TFrmMain &)> hook) { SetRemoteBrowserHook(std::move(hook)); }

} // namespace hostpaths
