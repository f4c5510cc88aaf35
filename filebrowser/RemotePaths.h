#pragma once
// Texts the browser sends to a host: object paths of files and folders, the folder
// command line, and the paths it builds from what the host lists.
#include <QString>

namespace filebrowser {

// Why a folder's full path cannot go into the folder command line (empty when it can):
// cmd expands %NAME% even inside quotes, a control character (a line break) ends the
// command, and a quote or any of <>|?* would take the quoted argument apart or name no
// folder Windows can make.
QString folderCommandProblem(const QString &path);
// cmd /C "MD """path"""" : MD with the path as one quoted argument, so blanks and &|<>^
// in a name stay literal. Only for a path folderCommandProblem lets through.
QString folderCommandLine(const QString &path);

// The path of name in folder ("C:" and "C:\" give "C:\name").
QString joinPath(const QString &folder, const QString &name);
// The part after the last backslash.
QString lastComponent(const QString &path);
// Up to and including the last backslash; empty when there is none.
QString folderPartOf(const QString &path);
// Whether path is folder itself or lies inside it (names compared without regard to case).
bool isWithin(const QString &path, const QString &folder);

} // namespace filebrowser
