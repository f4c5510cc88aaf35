/*
 * Checks the texts a virtual machine item shows for its state, heartbeat, uptime, boot order and
 * load history, and how machines behave inside their collection. Most text tests set a raw value
 * on a fresh item and compare the string it returns. The memory tests put CountingCore in place of
 * the real core, so that the getter's decision to read from the host can be counted and the result
 * of that read chosen. The last tests cover lookup, pruning by host and the event a machine raises
 * through its core.
 */
#include "support/TestRegistry.h"

#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "core/machines/VirtualMachineItem.h"

#include "platform/wmi/ValueText.h"

#include <QTest>

// QTest::addColumn and QFETCH carry the value through QVariant, which needs the type declared, and
// the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(wmi::WmiValue)

namespace {

// A core whose memory reader only counts its calls and stores a chosen value.
class CountingCore : public TCorvana {
public:
    int reads = 0;
    double valueToStore = 0; // 0: the read fails and stores nothing
    bool lockHeldDuringRead = false;
    bool servicesWereNull = false;
    QString nameRead;
    std::shared_ptr<THyperVServerItem> hostRead;
    // The machine that a successful read writes to. It is a plain pointer set by the test, which
    // keeps the machine alive during the call; while it is null nothing is stored.
    TVirtualMachineItem *machine = nullptr;

    bool GetVirtualMachineMemoryInt(const wmi::Services &services, const QString &MachineName,
                                    const std::shared_ptr<THyperVServerItem> &AServer) override
    {
        ++reads;
        // Noted before the guard below is taken; after it the answer would be true for any caller.
        lockHeldDuringRead = ModelLock.heldByCurrentThread();
        servicesWereNull = services.isNull();
        nameRead = MachineName;
        hostRead = AServer;
        if (valueToStore > 0 && machine) {
            // The getter calls this reader without the model lock, so the reader takes it for its
            // own write, and gives it back before returning.
            TModelGuard g(ModelLock);
            machine->SetMemoryVirtualQuantity(valueToStore);
        }
        return valueToStore > 0;
    }
};

} // namespace

class VirtualMachineItemTest : public QObject {
    Q_OBJECT
private slots:
    // A load history kept as values reads as the value's text, and is empty where that is.
    void loadHistoryText_data()
    {
        using wmi::CimType;
        using wmi::WmiValue;
        QTest::addColumn<WmiValue>("value");
        // The lambda keeps the element type equal to the UInt16 of the arrays built from it.
        const auto u16 = [](quint64 v) { return WmiValue::uinteger(CimType::UInt16, v); };
        QTest::newRow("loads") << WmiValue::array(CimType::UInt16, {u16(5), u16(0), u16(100)});
        QTest::newRow("one load") << WmiValue::array(CimType::UInt16, {u16(7)});
        QTest::newRow("negative") << WmiValue::array(CimType::SInt64, {WmiValue::integer(CimType::SInt64, -3),
                                                                        WmiValue::integer(CimType::SInt64, 4)});
        // This is the largest 64-bit unsigned value, 2^64 - 1. Kept as a signed number it would
        // turn into -1, so the history has to hold on to the sign type.
        QTest::newRow("past 64-bit signed")
            << WmiValue::array(CimType::UInt64, {WmiValue::uinteger(CimType::UInt64, 18446744073709551615ull)});
        QTest::newRow("empty array") << WmiValue::array(CimType::UInt16, {});
        QTest::newRow("null") << WmiValue::null(CimType::UInt16, true);
        // An array with one null element is a different case from the empty array and the null
        // value above.
        QTest::newRow("null element") << WmiValue::array(CimType::UInt16, {WmiValue::null(CimType::UInt16)});
        QTest::newRow("texts") << WmiValue::array(CimType::String, {WmiValue(QStringLiteral("a")), WmiValue(QStringLiteral("b"))});
        QTest::newRow("reals") << WmiValue::array(CimType::Real64, {WmiValue::real(CimType::Real64, 1.5)});
    }
    void loadHistoryText()
    {
        QFETCH(wmi::WmiValue, value);
        const LoadHistoryText h = LoadHistoryText::FromValue(value);
        // The expected text is computed, not listed in the table: the test demands that the
        // compact form agrees with valueToText, whatever format that function uses.
        const QString text = wmi::valueToText(value);
        QCOMPARE(h.text(), text);
        QCOMPARE(h.isEmpty(), text.isEmpty());
        LoadHistoryText copy = h;
        QCOMPARE(QString(copy), text);
        // Assigning plain text must replace the history taken from the value, and split must then
        // work on the new text.
        copy = QStringLiteral("1|2");
        QCOMPARE(copy.split(QLatin1Char('|')), (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    }

    void createdEmpty()
    {
        TVirtualMachineItem m;
        QVERIFY(m.HyperVDeviceCollection);
        QVERIFY(m.VirtualSystemSettingDataCollection);
        QCOMPARE(m.HyperVDeviceCollection->Count(), 0);
        QVERIFY(m.FThumb.isNull());
        QVERIFY(!m.Host && !m.MyCorvana);
        QCOMPARE(m.Uptime, qint64(0));
    }

    void enabledStateText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        // The status column is an int, so that -1 can stand for a machine without a host, which no
        // status value could express.
        const int on = ssConnected;
        QTest::newRow("2") << on << 2 << "Running";
        QTest::newRow("3") << on << 3 << "Stopped";
        QTest::newRow("9") << on << 9 << "Paused";
        QTest::newRow("32768") << on << 32768 << "Paused";
        QTest::newRow("6") << on << 6 << "Suspended";
        QTest::newRow("32769") << on << 32769 << "Suspended";
        QTest::newRow("10") << on << 10 << "Starting...";
        QTest::newRow("32770") << on << 32770 << "Starting...";
        QTest::newRow("32771 two p") << on << 32771 << "Snappshotting...";
        QTest::newRow("32772") << on << 32772 << "Migrating...";
        QTest::newRow("32773") << on << 32773 << "Saving...";
        QTest::newRow("4") << on << 4 << "Stopping...";
        QTest::newRow("32774") << on << 32774 << "Stopping...";
        QTest::newRow("32775") << on << 32775 << "Deleted";
        QTest::newRow("32776") << on << 32776 << "Pausing...";
        QTest::newRow("1") << on << 1 << "Other";
        QTest::newRow("0") << on << 0 << "Unknown";
        // A state without a text of its own is shown as its number, so an unexpected code stays
        // visible.
        QTest::newRow("5 as number") << on << 5 << "5";
        QTest::newRow("negative as number") << on << -1 << "-1";
        // The host's status outranks the machine's state: state 2 would read Running on a
        // connected host.
        QTest::newRow("connecting") << int(ssConnecting) << 2 << "Host offline";
        QTest::newRow("offline") << int(ssOffline) << 3 << "Host offline";
        QTest::newRow("not connected") << int(ssNotConnected) << 2 << "Host offline";
        QTest::newRow("no Hyper-V") << int(ssNoHyperV) << 2 << "Host offline";
        QTest::newRow("unknown") << int(ssUnknown) << 2 << "Host offline";
        QTest::newRow("no host") << -1 << 2 << "Host offline";
    }
    void enabledStateText()
    {
        QFETCH(int, status);
        QFETCH(int, state);
        QFETCH(QString, text);
        TVirtualMachineItem m;
        // With a status of -1 no host is created and Host stays null, which has to read like an
        // offline host.
        if (status >= 0) {
            m.Host = std::make_shared<THyperVServerItem>();
            m.Host->Status = TServerStatusType(status);
        }
        m.SetEnabledState(state);
        QCOMPARE(m.EnabledStateAsString(), text);
    }

    void heartBeatText_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("2") << 2 << "OK";
        QTest::newRow("6") << 6 << "Error";
        QTest::newRow("12") << 12 << "No Contact";
        QTest::newRow("13") << 13 << "Lost Communication";
        QTest::newRow("0") << 0 << "N/A";
        // Codes outside the four listed first fall back to N/A, just as 0 does.
        QTest::newRow("3") << 3 << "N/A";
    }
    void heartBeatText()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        TVirtualMachineItem m;
        m.Heartbeat = code;
        QCOMPARE(m.HeartBeatAsString(), text);
    }

    void upTimeText_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        // Both units are in milliseconds, so d is 86,400,000; qint64 keeps products such as 25 * d
        // from overflowing an int.
        const qint64 s = 1000, d = 86400 * s;
        QTest::newRow("0") << qint64(0) << "00:00:00:00";
        QTest::newRow("59 s") << 59 * s << "00:00:00:59";
        QTest::newRow("part of a second truncated") << 59 * s + 999 << "00:00:00:59";
        QTest::newRow("1 day 1 s") << d + s << "01:00:00:01";
        // The sum is 259,200,000 + 14,709,000 = 273,909,000 ms, which splits into 3 days, 4 hours,
        // 5 minutes and 9 seconds.
        QTest::newRow("3d 4h 5m 9s") << 3 * d + (4 * 3600 + 5 * 60 + 9) * s << "03:04:05:09";
        QTest::newRow("just under a day") << d - 1 << "00:23:59:59";
        // Beyond 32 bits of milliseconds (24.8 days).
        QTest::newRow("25 days") << 25 * d << "25:00:00:00";
        // Two digits are a minimum width, not a limit: the days grow to three digits, and the
        // extra 61 s become 01:01.
        QTest::newRow("123 days keep three digits") << 123 * d + 61 * s << "123:00:01:01";
    }
    void upTimeText()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        TVirtualMachineItem m;
        m.Uptime = ms;
        QCOMPARE(m.UpTimeAsString(), text);
    }

    void bootOrderText_data()
    {
        QTest::addColumn<QString>("bootOrder");
        QTest::addColumn<QString>("text");
        // The codes are translated one by one in their given order, and the result is written as
        // comma text. That is why the name with a blank in it gets quotes.
        QTest::newRow("1 2 3 0") << "1|2|3|0" << "CD/DVD,IDE,\"Network (Emulated)\",Floppy";
        QTest::newRow("2 7") << "2|7" << "IDE,7";
        QTest::newRow("empty") << "" << "";
        // Entries are compared whole and as text, so 00 is not taken for 0 nor 10 for 1. An
        // unknown entry passes through unchanged, and the trailing blank of the last one brings
        // the quotes.
        QTest::newRow("codes are whole entries") << "00|10|3 " << "00,10,\"3 \"";
        QTest::newRow("network alone") << "3" << "\"Network (Emulated)\"";
        QTest::newRow("empty entry") << "0||1" << "Floppy,,CD/DVD";
    }
    void bootOrderText()
    {
        QFETCH(QString, bootOrder);
        QFETCH(QString, text);
        TVirtualMachineItem m;
        m.BootOrder = bootOrder;
        QCOMPARE(m.BootOrderAsString(), text);
    }

    void setEnabledStateKeepsPrevious()
    {
        TVirtualMachineItem m;
        m.SetEnabledState(3);
        // The second call moves the 3 into PreviousEnabledState before 2 takes its place.
        m.SetEnabledState(2);
        QCOMPARE(m.PreviousEnabledState, 3);
        QCOMPARE(m.EnabledState(), 2);
    }

    void memoryGetter_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<QString>("setup"); // host, no host, host without core, caller locked
        QTest::addColumn<double>("readStores");
        QTest::addColumn<int>("reads");
        QTest::addColumn<double>("result");
        // A stored amount of 1 or more counts as known and is returned as it is; anything lower
        // makes the getter try a read. The readStores column differs from the stored amount here,
        // so an unwanted read would also show in the result.
        QTest::newRow("known: no read") << 512.0 << "host" << 1024.0 << 0 << 512.0;
        QTest::newRow("exactly 1: no read") << 1.0 << "host" << 1024.0 << 0 << 1.0;
        QTest::newRow("0: read") << 0.0 << "host" << 1024.0 << 1 << 1024.0;
        QTest::newRow("below 1: read") << 0.5 << "host" << 2048.0 << 1 << 2048.0;
        // The getter still returns after a failed read, with the stored 0.
        QTest::newRow("failed read keeps 0") << 0.0 << "host" << 0.0 << 1 << 0.0;
        QTest::newRow("no host: stored value") << 0.0 << "none" << 1024.0 << 0 << 0.0;
        QTest::newRow("host without core") << 0.0 << "hostless core" << 1024.0 << 0 << 0.0;
        // A read that would otherwise be due is skipped when the calling thread already holds the
        // lock, so that no host call runs under it.
        QTest::newRow("caller holds model lock") << 0.0 << "locked" << 1024.0 << 0 << 0.0;
    }
    void memoryGetter()
    {
        QFETCH(double, stored);
        QFETCH(QString, setup);
        QFETCH(double, readStores);
        QFETCH(int, reads);
        QFETCH(double, result);

        CountingCore core;
        TVirtualMachineCollection machines(&core);
        std::shared_ptr<THyperVServerItem> host;
        // In the case named "hostless core" the host exists but has no core, although the
        // machine's collection does have one.
        if (setup != "none")
            host = std::make_shared<THyperVServerItem>(setup == "hostless core" ? nullptr : &core);
        auto m = machines.Add(host);
        m->Name = "VM-GUID";
        m->SetMemoryVirtualQuantity(stored);
        core.machine = m.get();
        core.valueToStore = readStores;

        // No row expects -1, so this start value cannot pass for a result.
        double got = -1;
        if (setup == "locked") {
            TModelGuard g(core.ModelLock);
            got = m->MemoryVirtualQuantity();
        } else {
            got = m->MemoryVirtualQuantity();
        }
        QCOMPARE(core.reads, reads);
        QCOMPARE(got, result);
        // The recorded details mean something only after a call; without one they still hold their
        // initial values.
        if (reads > 0) {
            QVERIFY(!core.lockHeldDuringRead);
            QVERIFY(core.servicesWereNull);
            QCOMPARE(core.nameRead, QStringLiteral("VM-GUID"));
            QCOMPARE(core.hostRead, host);
        }
    }

    void machineCollection()
    {
        CountingCore core;
        TVirtualMachineCollection machines(&core);
        auto h1 = std::make_shared<THyperVServerItem>(&core);
        auto h2 = std::make_shared<THyperVServerItem>(&core);
        auto a = machines.Add(h1);
        QCOMPARE(a->Host, h1);
        QCOMPARE(a->MyCorvana, &core);
        QCOMPARE(machines.NewItem, a);
        // Insert takes no host, and placing b at 0 pushes a to index 1, which IndexOf confirms
        // below.
        auto b = machines.Insert(0);
        QVERIFY(!b->Host);
        QCOMPARE(b->MyCorvana, &core);
        QCOMPARE(machines.NewItem, b);
        // The two names differ only in case, which shows that ItemByName tells them apart.
        a->Name = "6A1B-guid";
        b->Name = "6a1b-GUID";
        a->ElementName = "Web";
        QCOMPARE(machines.ItemByName("6A1B-guid"), a);
        QVERIFY(!machines.ItemByName("6A1B-GUID"));
        QCOMPARE(machines.ItemByElementName("Web"), a);
        QCOMPARE(machines.IndexOf(a), 1);
        QCOMPARE(machines.IndexOf(std::make_shared<TVirtualMachineItem>()), -1);

        // A read of all machines of h2 prunes only h2's machines.
        auto c = machines.Add(h2);
        auto d = machines.Add(h2);
        // The limit lies a little after the stamps that Add has just given, so a machine not
        // stamped again counts as not seen by this poll.
        const auto start = TVirtualMachineCollection::PollStart() + corvana::Clock::Duration(5);
        TVirtualMachineCollection::StampItem(*d, start);
        // Only c goes: d carries the new stamp, a belongs to h1 and b has no host. That leaves
        // three machines.
        QCOMPARE(machines.PruneMachinesOfHost(h2.get(), start), 1);
        QCOMPARE(machines.IndexOf(c), -1);
        QCOMPARE(machines.Count(), 3);
        // d was the last machine added, so NewItem still named it after the prune; deleting d has
        // to clear it.
        machines.Delete(machines.IndexOf(d));
        QVERIFY(!machines.NewItem);
    }

    void gotMachineDevicesEvent()
    {
        CountingCore core;
        TVirtualMachineCollection machines(&core);
        auto host = std::make_shared<THyperVServerItem>(&core);
        auto m = machines.Add(host);
        m->Name = "VM-GUID";
        m->OnGotMachineDevicesSync(); // no listener: nothing happens
        // Declared before the connect because the lambda writes to both variables by reference.
        MachineKey raisedFor;
        int raised = 0;
        QObject::connect(&core, &TCorvana::OnGotMachineDevices, &core, [&](const MachineKey &AMachine) {
            ++raised;
            raisedFor = AMachine;
        });
        m->OnGotMachineDevicesSync();
        QCOMPARE(raised, 1);
        // The event carries a key made of the host's InstanceGUID and the machine's Name, not a
        // pointer to the machine.
        QCOMPARE(raisedFor, (MachineKey{host->InstanceGUID, QStringLiteral("VM-GUID")}));
        TVirtualMachineItem loose; // no core
        // Without a core there is nothing to raise the event on, so the call returns quietly and
        // the count stays at 1.
        loose.OnGotMachineDevicesSync();
        QCOMPARE(raised, 1);
    }
};

CORVANA_TEST(VirtualMachineItemTest)
#include "tst_VirtualMachineItem.moc"
