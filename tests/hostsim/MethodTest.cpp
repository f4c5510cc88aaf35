// Method dispatch: in-parameters coerced to their declared types, embedded instances parsed
// before the provider runs (a malformed one refused with nothing applied), refusals,
// out-parameters with ReturnValue and a job's path.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/CimText.h"
#include "platform/hostsim/Provider.h"
#include "platform/wmi/CimXml.h"

#include <QTest>

using namespace hostsim;
using namespace hosttest;
using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;
namespace wbem = wmi::wbem;

namespace {
// What the test provider saw and changed: its model.
struct Model {
    // Stays 0 when the host refuses a call before dispatch, which is how the tests tell a host
    // refusal from one by the provider.
    int calls = 0;
    WmiValue level;
    WmiValue tags;
    QStringList settingNames;
    // Written only after the refusal check, so 0 after a call with Level 99 shows that nothing was
    // applied.
    quint16 appliedLevel = 0;
};

// The key m1 is the one row the provider enumerates, so this path resolves and the same path with
// m2 does not.
const QString kMachine = QStringLiteral("Test_Machine.Name=\"m1\"");

// Adds two classes to the v2 virtualization namespace and binds a provider to Test_Machine. The
// handlers hold the model by shared pointer, so it stays valid as long as the lab keeps them, and
// the test reads the same model through its own pointer after the call.
void installTestClasses(LabScope &s, std::shared_ptr<Model> model)
{
    s.lab->addClasses(NamespaceKind::VirtualizationV2, QStringLiteral(R"(
        class Test_Setting
        {
            [Key] string Id;
            uint16 Level = 1;
        };

        class Test_Machine : CIM_LogicalElement
        {
            [Key] string Name;

            uint32 Configure([In] uint16 Level, [In] string Tags[],
                             [In, EmbeddedInstance("Test_Setting")] string Setting,
                             [In, EmbeddedInstance("Test_Setting")] string MoreSettings[],
                             [Out] CIM_ConcreteJob REF Job, [Out] string Echo);
            uint32 Unhandled();
        };)"),
                      [model](Bindings &b) {
                          b.bind("Test_Machine")
                              .enumerate([](const ProviderContext &ctx, Rows &rows) {
                                  ObjectData r = ctx.newInstance();
                                  set(r, "Name", "m1");
                                  rows.push_back(r);
                              })
                              .onMethod("Configure", [model](MethodCall &call) {
                                  ++model->calls;
                                  model->level = call.in("Level");
                                  model->tags = call.in("Tags");
                                  QStringList names;
                                  // Setting goes before MoreSettings, and each instance becomes
                                  // class:Id:Level. Setting s1 at level 4 with s2 at 5 gives
                                  // Test_Setting:s1:4,Test_Setting:s2:5 in Echo.
                                  for (const ObjectData &o : call.embedded("Setting") + call.embedded("MoreSettings"))
                                      names << o.className + ":" + o.value("Id").toString() + ":" + o.value("Level").toString();
                                  model->settingNames = names;
                                  // Callers may leave Level out, as the Tags rows do; it then
                                  // counts as 0, which neither refuses nor starts a job.
                                  const quint64 level = call.given("Level") ? call.in("Level").toUInt64() : 0;
                                  // 99 is the test's trigger for a provider refusal. The tests
                                  // need refuse() to leave the handler here, since appliedLevel
                                  // must stay 0 and Echo null afterwards.
                                  if (level == 99)
                                      call.refuse(32775);
                                  model->appliedLevel = quint16(level);
                                  call.out("Echo", names.join(","));
                                  // Level 500 takes this branch and the caller sees ReturnValue
                                  // 4096 with a job path; levels up to 100, other than 99, finish
                                  // at once with 0.
                                  if (level > 100) {
                                      JobSpec job;
                                      job.caption = "Configuring";
                                      call.startJob(job);
                                  }
                              });
                      });
}

// Builds the raw parameter object by hand, keeping each value's own type instead of the method's
// declared one. That mismatch is what the host has to coerce or refuse: a qint32 5 arrives as a
// signed 32-bit Level although Configure declares uint16.
ObjectData inParams(std::initializer_list<QPair<QString, WmiValue>> values)
{
    ObjectData in;
    in.className = QStringLiteral("__PARAMETERS");
    for (const auto &v : values) {
        wmi::PropertyData p;
        p.name = v.first;
        p.type = v.second.type();
        p.isArray = v.second.isArray();
        p.value = v.second;
        in.properties.push_back(p);
    }
    return in;
}

// Level is written as uint32 while Test_Setting declares uint16, so 70000 can be put into the text
// and must be refused when the host reads it against the class.
QString settingText(const QString &id, quint32 level)
{
    ObjectData o;
    o.className = QStringLiteral("Test_Setting");
    o.properties = {{QStringLiteral("Id"), CimType::String, false, true, WmiValue(id)},
                    {QStringLiteral("Level"), CimType::UInt32, false, false, WmiValue(level)}};
    return wmi::cimxml::writeInstance(o);
}
} // namespace

// Each test builds its own LabScope, so models, classes and hosts don't carry over between data
// rows. Some call the connection directly with raw parameters; others go through Locator, Services
// and Object.
class MethodTest : public QObject {
    Q_OBJECT

private slots:
    // Values as a caller may hand them to the host, not yet in the declared types.
    void coercion_data()
    {
        // A code of 0 means the call must succeed; for the other codes the last two columns are
        // unused. NULL is the text valueText() gives for a parameter that was not passed.
        QTest::addColumn<ObjectData>("in");
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("level"); // as the provider saw it
        QTest::addColumn<QString>("tags");
        QTest::newRow("int32 for uint16") << inParams({{"Level", WmiValue(qint32(5))}}) << 0u << "5" << "NULL";
        // The lower-case name must still find Level, and the text 7 must arrive as a number.
        QTest::newRow("numeric text for uint16") << inParams({{"level", WmiValue("7")}}) << 0u << "7" << "NULL";
        // The array carries the element type Empty, so the host must take the type from the
        // declaration string Tags[].
        QTest::newRow("one-element variant array")
            << inParams({{"Tags", WmiValue::array(CimType::Empty, {WmiValue("a")})}}) << 0u << "NULL" << "a";
        QTest::newRow("string array") << inParams({{"Tags", WmiValue::array(CimType::String, {WmiValue("a"), WmiValue("b")})}})
                                      << 0u << "NULL" << "a|b";
        QTest::newRow("scalar for an array") << inParams({{"Tags", WmiValue("a")}}) << quint32(wbem::TypeMismatch) << "" << "";
        QTest::newRow("array for a scalar") << inParams({{"Level", WmiValue::array(CimType::SInt32, {WmiValue(qint32(1))})}})
                                            << quint32(wbem::TypeMismatch) << "" << "";
        // uint16 ends at 65535, so 70000 has to be refused rather than cut down to 4464.
        QTest::newRow("out of range") << inParams({{"Level", WmiValue(qint32(70000))}}) << quint32(wbem::TypeMismatch) << "" << "";
        QTest::newRow("negative for unsigned") << inParams({{"Level", WmiValue(qint32(-1))}}) << quint32(wbem::TypeMismatch) << "" << "";
        QTest::newRow("text that is no number") << inParams({{"Level", WmiValue("five")}}) << quint32(wbem::TypeMismatch) << "" << "";
        QTest::newRow("unknown parameter") << inParams({{"Colour", WmiValue("red")}}) << quint32(wbem::InvalidParameter) << "" << "";
    }
    void coercion()
    {
        QFETCH(ObjectData, in);
        QFETCH(quint32, code);
        QFETCH(QString, level);
        QFETCH(QString, tags);
        LabScope s;
        s.standardHosts();
        auto model = std::make_shared<Model>();
        installTestClasses(s, model);
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        ObjectData out;
        // out is assigned inside the lambda and stays empty if the call throws, so the failing
        // rows return before it is read.
        QCOMPARE(codeOf([&] { out = c->execMethod(kMachine, QStringLiteral("Configure"), &in); }), code);
        if (code != 0) {
            QCOMPARE(model->calls, 0);
            return;
        }
        QCOMPARE(model->calls, 1);
        QCOMPARE(valueText(model->level), level);
        QCOMPARE(valueText(model->tags), tags);
        if (!model->level.isNull())
            QCOMPARE(model->level.type(), CimType::UInt16);
        QCOMPARE(out.value(QStringLiteral("ReturnValue")).type(), CimType::UInt32);
        QCOMPARE(out.value(QStringLiteral("ReturnValue")).toUInt64(), 0u);
    }

    void embeddedInstances_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QStringList>("more");
        // 32773 comes back as an ordinary ReturnValue: a bad embedded instance is no WmiError,
        // unlike the parameter type errors in coercion().
        QTest::addColumn<quint32>("returnValue");
        QTest::addColumn<QString>("seen");
        QTest::newRow("one") << settingText("s1", 4) << QStringList{} << 0u << "Test_Setting:s1:4";
        QTest::newRow("with an array") << settingText("s1", 4) << QStringList{settingText("s2", 5), settingText("s3", 6)} << 0u
                                       << "Test_Setting:s1:4,Test_Setting:s2:5,Test_Setting:s3:6";
        // Quotes, angle brackets and a newline must come through writing and parsing unchanged,
        // and the entity in the Id must stay literal text instead of being decoded once too often.
        QTest::newRow("hostile text survives") << settingText("<a href=\"x\">&amp;\n", 2) << QStringList{} << 0u
                                               << "Test_Setting:<a href=\"x\">&amp;\n:2";
        QTest::newRow("malformed") << QStringLiteral("<INSTANCE CLASSNAME=\"Test_Setting\"><PROPERTY NAME=") << QStringList{}
                                   << 32773u << "";
        // The first Setting and s2 are well formed, yet calls must stay 0: the whole list is
        // parsed before dispatch.
        QTest::newRow("one malformed element refuses all")
            << settingText("s1", 4) << QStringList{settingText("s2", 5), QStringLiteral("not xml")} << 32773u << "";
        QTest::newRow("value the class's type refuses") << settingText("s1", 70000) << QStringList{} << 32773u << "";
    }
    void embeddedInstances()
    {
        QFETCH(QString, setting);
        QFETCH(QStringList, more);
        QFETCH(quint32, returnValue);
        QFETCH(QString, seen);
        LabScope s;
        s.standardHosts();
        auto model = std::make_shared<Model>();
        installTestClasses(s, model);
        // Through the client, as the core calls methods.
        wmi::Locator loc;
        wmi::Services svc = loc.ConnectServer(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        wmi::Object machine = svc.Get(kMachine);
        wmi::Object in = machine.Methods_(QStringLiteral("Configure")).InParameters().SpawnInstance_();
        in.Set(QStringLiteral("Level"), WmiValue(qint32(3)));
        in.Set(QStringLiteral("Setting"), WmiValue(setting));
        if (!more.isEmpty()) {
            QVector<WmiValue> texts;
            for (const QString &t : more)
                texts << WmiValue(t);
            in.Set(QStringLiteral("MoreSettings"), WmiValue::array(CimType::Empty, texts));
        }
        wmi::Object out = machine.ExecMethod_(QStringLiteral("Configure"), in);
        QCOMPARE(out.Get(QStringLiteral("ReturnValue")).toUInt64(), quint64(returnValue));
        if (returnValue != 0) {
            QCOMPARE(model->calls, 0); // the provider never saw the call
            QVERIFY(out.Get(QStringLiteral("Echo")).isNull());
        } else {
            QCOMPARE(model->settingNames.join(QLatin1Char(',')), seen);
            QCOMPARE(out.Get(QStringLiteral("Echo")).toString(), seen);
        }
    }

    void refusalAndErrors()
    {
        LabScope s;
        s.standardHosts();
        auto model = std::make_shared<Model>();
        installTestClasses(s, model);
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        ObjectData in = inParams({{"Level", WmiValue(qint32(99))}});
        // A refusal by the provider is a normal return with its code in ReturnValue; execMethod
        // doesn't throw.
        ObjectData out = c->execMethod(kMachine, QStringLiteral("Configure"), &in);
        QCOMPARE(out.value(QStringLiteral("ReturnValue")).toUInt64(), 32775u);
        QVERIFY(out.value(QStringLiteral("Echo")).isNull());
        QCOMPARE(model->appliedLevel, quint16(0));

        QCOMPARE(codeOf([&] { c->execMethod(kMachine, QStringLiteral("NoSuchMethod"), nullptr); }), quint32(wbem::InvalidMethod));
        // The class declares Unhandled but no handler is bound, which differs from a name the
        // class lacks.
        QCOMPARE(codeOf([&] { c->execMethod(kMachine, QStringLiteral("Unhandled"), nullptr); }), quint32(wbem::NotSupported));
        // Both calls below reuse the Level 99 parameters, but the path fails first: a known class
        // without that instance gives NotFound, an unknown class InvalidClass.
        QCOMPARE(codeOf([&] { c->execMethod(QStringLiteral("Test_Machine.Name=\"m2\""), QStringLiteral("Configure"), &in); }),
                 quint32(wbem::NotFound));
        QCOMPARE(codeOf([&] { c->execMethod(QStringLiteral("Test_Nothing.Name=\"m1\""), QStringLiteral("Configure"), &in); }),
                 quint32(wbem::InvalidClass));
        // A method name in another case is the same method.
        ObjectData ok = inParams({{"Level", WmiValue(qint32(2))}});
        QCOMPARE(c->execMethod(kMachine, QStringLiteral("configure"), &ok).value(QStringLiteral("ReturnValue")).toUInt64(), 0u);
    }

    void jobStartedByAMethod()
    {
        // The manual clock keeps the job from moving on between the calls, so its first state can
        // be checked reliably.
        LabScope s(true);
        s.standardHosts();
        auto model = std::make_shared<Model>();
        installTestClasses(s, model);
        wmi::Locator loc;
        wmi::Services svc = loc.ConnectServer(QStringLiteral("."), QStringLiteral("root\\virtualization\\v2"));
        wmi::Object machine = svc.Get(kMachine);
        wmi::Object in = machine.Methods_(QStringLiteral("Configure")).InParameters().SpawnInstance_();
        in.Set(QStringLiteral("Level"), WmiValue(qint32(500)));
        wmi::Object out = machine.ExecMethod_(QStringLiteral("Configure"), in);
        QCOMPARE(out.Get(QStringLiteral("ReturnValue")).toUInt64(), 4096u);
        const WmiValue jobPath = out.Get(QStringLiteral("Job"));
        QCOMPARE(jobPath.type(), CimType::Reference);
        QVERIFY2(jobPath.toString().startsWith(QLatin1String("\\\\LOCALHV\\root\\virtualization\\v2:Msvm_ConcreteJob.InstanceID=\"")),
                 qPrintable(jobPath.toString()));
        wmi::Object job = svc.Get(jobPath.toString());
        QCOMPARE(job.Get(QStringLiteral("Caption")).toString(), QStringLiteral("Configuring"));
        QCOMPARE(job.Get(QStringLiteral("JobState")).toUInt64(), 2u);
        // Simulated time jumps by one minute without waiting, and Refresh_ rereads the job object
        // before the second state check.
        s.clock->advanceMs(60000);
        job.Refresh_();
        QCOMPARE(job.Get(QStringLiteral("JobState")).toUInt64(), 7u);
    }
};

CORVANA_TEST(MethodTest)
#include "MethodTest.moc"
