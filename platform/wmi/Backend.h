#pragma once
// What the client objects need from whatever answers for the hosts. The simulated hosts
// implement it on this machine; only the program's start-up and the tests choose it.
#include "platform/wmi/ObjectData.h"

#include <memory>

namespace wmi {

struct ConnectParams {
    QString server; // "." or empty is the local computer
    QString nameSpace;
    QString user;
    QString password;
    QString locale;
    QString authority;
    int securityFlags = 0;
};

// Rows of a query, fetched one at a time. next() returns false at the end and throws
// WmiError when a row cannot be fetched (a failure is not the end).
class RowStream {
public:
    virtual ~RowStream() = default;
    virtual bool next(ObjectData &row) = 0;
};

// One open connection to one namespace of one host.
class Connection {
public:
    virtual ~Connection() = default;
    virtual QString server() const = 0;    // the host's own name
    virtual QString nameSpace() const = 0;
    virtual std::unique_ptr<RowStream> execQuery(const QString &query, const QString &language, int flags) = 0;
    // A class name gives the class object; a path gives the instance. Empty gives the __SystemClass-like base.
    virtual ObjectData getObject(const QString &pathOrClass) = 0;
    virtual ObjectData execMethod(const QString &objectPath, const QString &method, const ObjectData *inParams) = 0;
    virtual ObjectPath putInstance(const ObjectData &instance, int flags) = 0;
    virtual void deleteInstance(const QString &objectPath) = 0;
};

class Backend {
public:
    virtual ~Backend() = default;
    // Throws WmiError: RPC server unavailable, access denied, "Invalid namespace", …
    virtual std::shared_ptr<Connection> connect(const ConnectParams &params) = 0;
};

// The backend every Locator uses. Set once at start-up or by a test fixture.
void setBackend(std::shared_ptr<Backend> backend);
std::shared_ptr<Backend> backend();

} // namespace wmi
