#pragma once
// A backend in front of the simulated hosts that times every call reaching them (connects,
// queries, row fetches, gets, method calls, puts and deletes), so a benchmark can tell the
// host's share of a poll from the core's. Timer is a scope guard that adds its lifetime to a
// total of the benchmark's choice (wall time, the thread's CPU), or that holds the call for
// a round trip; TimeRows false leaves the row fetches out (the rows come with the answer).
#include "platform/wmi/Backend.h"

#include <QElapsedTimer>
#include <atomic>
#include <memory>

// The Timer that adds the wall time of each call to Total (nanoseconds).
template <std::atomic<qint64> &Total>
struct WallTimed {
    QElapsedTimer t;
    WallTimed() { t.start(); }
    ~WallTimed() { Total += t.nsecsElapsed(); }
};

template <class Timer, bool TimeRows = true>
class TimedBackend : public wmi::Backend {
public:
    explicit TimedBackend(std::shared_ptr<wmi::Backend> b) : m_b(std::move(b)) {}
    std::shared_ptr<wmi::Connection> connect(const wmi::ConnectParams &p) override
    {
        Timer t;
        return std::make_shared<Connection>(m_b->connect(p));
    }

private:
    class Rows : public wmi::RowStream {
    public:
        explicit Rows(std::unique_ptr<wmi::RowStream> rows) : m_rows(std::move(rows)) {}
        bool next(wmi::ObjectData &row) override
        {
            Timer t;
            return m_rows->next(row);
        }

    private:
        std::unique_ptr<wmi::RowStream> m_rows;
    };

    class Connection : public wmi::Connection {
    public:
        explicit Connection(std::shared_ptr<wmi::Connection> c) : m_c(std::move(c)) {}
        QString server() const override { return m_c->server(); }
        QString nameSpace() const override { return m_c->nameSpace(); }
        std::unique_ptr<wmi::RowStream> execQuery(const QString &q, const QString &l, int f) override
        {
            Timer t;
            if constexpr (TimeRows)
                return std::make_unique<Rows>(m_c->execQuery(q, l, f));
            else
                return m_c->execQuery(q, l, f);
        }
        wmi::ObjectData getObject(const QString &p) override
        {
            Timer t;
            return m_c->getObject(p);
        }
        wmi::ObjectData execMethod(const QString &p, const QString &m, const wmi::ObjectData *in) override
        {
            Timer t;
            return m_c->execMethod(p, m, in);
        }
        wmi::ObjectPath putInstance(const wmi::ObjectData &i, int f) override
        {
            Timer t;
            return m_c->putInstance(i, f);
        }
        void deleteInstance(const QString &p) override
        {
            Timer t;
            m_c->deleteInstance(p);
        }

    private:
        std::shared_ptr<wmi::Connection> m_c;
    };

    std::shared_ptr<wmi::Backend> m_b;
};
