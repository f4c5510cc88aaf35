#pragma once
// The browser's two image lists, drawn by the program. The tree's (and the buttons'):
// 0 folder, 1 drive, 2 connect, 3 disconnect, 4 OK, 5 Cancel. The file list's: 0 a file
// without extension, 1 folder, 2 ISO image, 3 VHD, 4 VHDX; further ones are added per
// extension at run time.
#include <QIcon>
#include <QVector>

namespace filebrowser {

QVector<QIcon> treeImages();
QVector<QIcon> fileImages();
// The icon of files with this extension (".txt"): the desktop theme's for the type, or a
// drawn page marked with the extension when the theme has none.
QIcon iconForExtension(const QString &extension);

} // namespace filebrowser
