// Field maps: each entry fills its own field from its own property, whatever stands around
// it; the generation marks choose what a host reads; the three ways to run a map differ
// only in what a property that cannot be read does.
#include "support/TestRegistry.h"

#include "platform/wmi/FieldMap.h"

#include <QTest>

using namespace wmi;

namespace {

struct Base {
    QString Caption;
    int Count = -1;
};
struct Thing : Base {
    QString Name;
    qint64 Uptime = -1;
    int Weight = -1;
    QString Folder;
};

const FieldMap<Thing> &things()
{
    static const FieldMap<Thing> map{
        {"Caption", &Thing::Caption}, // a field of the base
        {"Count", &Thing::Count},
        {"Name", &Thing::Name},
        {"Uptime", &Thing::Uptime},
        {"Weight", &Thing::Weight, 1},
        Field<Thing>("ExternalDataRoot", &Thing::Folder).First(),
        Field<Thing>("ConfigurationDataRoot", &Thing::Folder).Second(),
    };
    return map;
}

// A row with the given properties, all as texts.
Object row(std::initializer_list<std::pair<const char *, WmiValue>> props)
{
    ObjectData d;
    d.className = QStringLiteral("Test_Thing");
    for (const auto &[name, value] : props) {
        PropertyData p;
        p.name = QLatin1String(name);
        p.type = value.isNull() ? CimType::String : value.type();
        p.value = value;
        d.properties << p;
    }
    return Object::fromData(d);
}

const SkipTrace kTrace{&lcRuntime(), QStringLiteral("reading a test row"), {}};

QString shown(const Thing &t)
{
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(t.Caption)
        .arg(t.Count)
        .arg(t.Name)
        .arg(t.Uptime)
        .arg(t.Weight)
        .arg(t.Folder);
}

} // namespace

class FieldMapTest : public QObject {
    Q_OBJECT

private slots:
    // Conversions by field type, and the folder by generation. The properties of the row
    // stand in another order than the map's, with one the map does not know among them.
    void fills_data()
    {
        QTest::addColumn<bool>("v2");
        QTest::addColumn<QString>("expected");
        QTest::newRow("first generation") << false << "VM|7|GUID|4294967296000|1|D:\\VMs";
        QTest::newRow("second generation") << true << "VM|7|GUID|4294967296000|1|E:\\Config";
    }
    void fills()
    {
        QFETCH(bool, v2);
        QFETCH(QString, expected);
        const Object r = row({{"ConfigurationDataRoot", WmiValue("E:\\Config")},
                              {"Weight", WmiValue("heavy")}, // not a number: the default
                              {"Name", WmiValue("GUID")},
                              {"Unknown", WmiValue("x")},
                              {"Uptime", WmiValue(qint64(4294967296000))},
                              {"Count", WmiValue(qint32(7))},
                              {"ExternalDataRoot", WmiValue("D:\\VMs")},
                              {"Caption", WmiValue("VM")}});
        Thing each, all, applied;
        things().FillEach(each, r, v2, kTrace);
        things().FillAll(all, r, v2);
        const QStringList texts = things().Read(r, v2);
        things().Apply(applied, texts, v2);
        QCOMPARE(shown(each), expected);
        QCOMPARE(shown(all), expected);
        QCOMPARE(shown(applied), expected);
        QCOMPARE(things().Value(texts, QStringLiteral("name"), v2), QStringLiteral("GUID"));
        QCOMPARE(things().Value(texts, QStringLiteral("Weight"), v2), QStringLiteral("heavy")); // as read
        QCOMPARE(things().Value(texts, QStringLiteral("ExternalDataRoot"), v2), v2 ? QString() : QStringLiteral("D:\\VMs"));
    }

    // A row that lacks a property in the middle of the map: FillEach fills every other field,
    // FillAll those before it, Read fails the row and Apply never runs.
    void aPropertyThatCannotBeRead()
    {
        const Object r = row({{"Caption", WmiValue("VM")}, {"Count", WmiValue(qint32(7))}, {"Uptime", WmiValue("9")},
                              {"Weight", WmiValue(qint32(3))}, {"ExternalDataRoot", WmiValue("D:\\VMs")}});
        Thing each, all;
        things().FillEach(each, r, false, kTrace);
        QCOMPARE(shown(each), QStringLiteral("VM|7||9|3|D:\\VMs"));
        QVERIFY_THROWS_EXCEPTION(std::exception, things().FillAll(all, r));
        QCOMPARE(shown(all), QStringLiteral("VM|7||-1|-1|"));
        QVERIFY_THROWS_EXCEPTION(std::exception, things().Read(r));
    }

    // A field that must be read ends FillEach when it cannot be.
    void mustRead()
    {
        const FieldMap<Thing> map{
            {"Caption", &Thing::Caption},
            Field<Thing>("Name", &Thing::Name).MustRead(),
            {"Count", &Thing::Count},
        };
        Thing t;
        QVERIFY_THROWS_EXCEPTION(std::exception, map.FillEach(t, row({{"Caption", WmiValue("VM")}, {"Count", WmiValue("2")}}), false, kTrace));
        QCOMPARE(shown(t), QStringLiteral("VM|-1||-1|-1|"));
    }
};

CORVANA_TEST(FieldMapTest)
#include "FieldMapTest.moc"
