#pragma once
// Every call that reaches the simulated hosts, in order: connections (server, namespace,
// user; never a password), query texts, Get paths, method calls with the texts of their
// in-parameters, Put and Delete, each with the thread that made it. Tests read it to assert
// what was sent, or that nothing was (from the GUI thread, say).
#include <QString>
#include <QStringList>
#include <QVector>
#include <mutex>

namespace hostsim {

enum class CallKind { Connect, Query, Get, Method, Put, Delete };

struct CallRecord {
    CallKind kind = CallKind::Query;
    QString server;    // as the caller named it ("." for the local computer)
    QString host;      // the host's own name; empty when no host answers to server
    QString nameSpace; // as the caller named it
    QString user;      // Connect only
    // Query: the query text; Get / Delete: the path; Method: "path.Method" target and name
    // in text and method; Put: the instance's class name.
    QString text;
    QString method;     // Method only
    QStringList params; // Method: "Name=value" per in-parameter; Put: "Name=value" per property
    Qt::HANDLE thread = nullptr; // the thread that made the call (set when it is logged)
};

class CallLog {
public:
    void add(CallRecord r);
    QVector<CallRecord> records() const;
    void clear();

    // Records of one kind, optionally of one host (its own name, case-insensitive).
    QVector<CallRecord> of(CallKind kind, const QString &host = {}) const;
    int count(CallKind kind, const QString &host = {}) const { return int(of(kind, host).size()); }
    // How many calls of any kind the thread made.
    int countOnThread(Qt::HANDLE thread) const;
    // The texts of the records of one kind, in order (query texts, paths, method names).
    QStringList texts(CallKind kind, const QString &host = {}) const;
    // Every field of every record joined, for "this text was never logged" checks.
    QString dump() const;

private:
    mutable std::mutex m_mutex;
    QVector<CallRecord> m_records;
};

} // namespace hostsim
