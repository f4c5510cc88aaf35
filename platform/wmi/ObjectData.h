#pragma once
// The state of one class or instance as it travels between the client objects and a backend.
#include "platform/wmi/ObjectPath.h"
#include "platform/wmi/WmiValue.h"

#include <QStringList>
#include <QVector>
#include <memory>

namespace wmi {

struct PropertyData {
    QString name;
    CimType type = CimType::Empty;
    bool isArray = false;
    bool isKey = false;
    WmiValue value; // null values keep the declared type
};

struct MethodData;
using MethodList = QVector<MethodData>;

struct ObjectData {
    QString className;       // __CLASS
    QStringList derivation;  // superclasses, nearest first (__DERIVATION)
    QString server;          // __SERVER, empty for an object made on the client
    QString nameSpace;       // __NAMESPACE, e.g. "root\virtualization"
    bool isClass = false;    // a class object (Get of a class name, a method's parameter class)
    QVector<PropertyData> properties; // declared order; keys in the class's key order
    std::shared_ptr<const MethodList> methods; // the class's methods (instances share them)

    int indexOf(const QString &name) const; // case-insensitive, -1 when absent
    const PropertyData *property(const QString &name) const;
    PropertyData *property(const QString &name);
    WmiValue value(const QString &name) const; // null when absent

    bool isA(const QString &cls) const; // the class itself or a superclass, case-insensitive
    // The instance's path from its key properties (a class object gives the class path).
    ObjectPath path() const;
    // A fresh instance of this class: the class's default values (null where it has none), no server.
    ObjectData spawnInstance() const;
};

struct MethodData {
    QString name;
    std::shared_ptr<const ObjectData> inParams;  // class object "__PARAMETERS", may be null
    std::shared_ptr<const ObjectData> outParams; // class object "__PARAMETERS", may be null
};

} // namespace wmi
