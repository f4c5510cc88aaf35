#pragma once
// Object paths: \\SERVER\namespace:Class.Key1="v",Key2=5 (or Class=@ for a singleton).
#include "platform/wmi/WmiValue.h"

#include <QPair>
#include <QString>
#include <QVector>

namespace wmi {

class ObjectPath {
public:
    QString server;    // without the leading backslashes; empty for a relative path
    QString nameSpace; // "root\virtualization"
    QString className;
    QVector<QPair<QString, WmiValue>> keys; // in the class's key order
    bool singleton = false;

    // Throws WmiError(InvalidObjectPath) on malformed text.
    static ObjectPath parse(const QString &text);

    bool isClassPath() const { return keys.isEmpty() && !singleton; }
    // Class.Key="v",... with backslashes and double quotes in string keys escaped.
    QString relPath() const;
    // \\server\namespace:relPath when server and namespace are set, else relPath.
    QString path() const;
    WmiValue key(const QString &name) const; // case-insensitive; null when absent

    // Paths compare by class and keys without regard to case of names and string values,
    // as the platform matches them.
    bool sameObject(const ObjectPath &o) const;
};

// Class.Name="path" of a file or folder (CIM_DataFile, CIM_Directory): the path escaped for
// an object path, a backslash before each backslash and each double quote.
QString fileObjectPath(const QString &className, const QString &path);

} // namespace wmi
