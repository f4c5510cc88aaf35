// Class descriptions: what a description declares is what the namespace's classes are, per
// host version; a mistake in a description or a binding fails the first schema that is
// built, naming where; a method's return codes hold at the call.
#include "LabFixture.h"
#include "support/TestRegistry.h"

#include "platform/hostsim/ClassDescriptions.h"
#include "platform/wmi/ValueText.h"

#include <QTest>
#include <stdexcept>

using namespace hostsim;
using namespace hosttest;
using wmi::CimType;
using wmi::ObjectData;
using wmi::WmiValue;
namespace wbem = wmi::wbem;

namespace {

// A family of classes that uses each part of the text.
const char *const kFamily = R"(
/* root\CIMV2 */
[Abstract]
class T_Base
{
    [Key] string Id;
    [Key] string Owner;
    string Caption = "base";
    uint16 Level = 3;
    string Tags[] = {"a", "root\\CIMV2"};
    datetime Delay = "00000000000500.000000:000";

    [ValueMap{"0", "4096", "32768..32770"}]
    uint32 Touch([In] uint16 Level, [In, Out] string Note, [Out] T_Base REF Job);
};

[Singleton]
class T_Item : T_Base
{
    string Id = "item";               // still a key
    [CIM_Key] string Owner;           // so keyed by Id alone
    string Caption;                   // keeps its default
    uint32 Level = 7;                 // another type, another default
    [Since("6.2")] boolean Fresh = TRUE;

    uint32 Touch([In] T_Base Setting, [In, EmbeddedInstance("T_Base")] string Texts[]);
};

[Association]
class T_Link
{
    [Key] T_Base REF Left;
    [Key] T_Item REF Right;
};

class T_SubLink : T_Link
{
};
)";

// Builds the schema of kFamily as a host of the given version would have it. The text is parsed
// again on every call, and "family" is the source name given to the parser.
std::shared_ptr<const Schema> family(const OsVersion &version)
{
    return buildSchema(NamespaceKind::Cimv2, version, parseClassDescriptions(QString::fromLatin1(kFamily), "family", NamespaceKind::Cimv2), {});
}

// Keeps the order of the list, so comparing the result also checks how the properties are sorted.
QStringList names(const QVector<wmi::PropertyData> &props)
{
    QStringList r;
    for (const auto &p : props)
        r << p.name;
    return r;
}

// Writes each parameter as one line of text, so a whole signature can be compared at once: type,
// name, then "[]" for an array, " embedded" for an embedded instance and the class of a reference.
// An output reference Job to T_Base becomes "reference Job T_Base".
QStringList params(const QVector<ParamDef> &ps)
{
    QStringList r;
    // All five texts go into one arg call, which fills the places in a single pass; a percent sign
    // inside a value is not taken for another place.
    for (const ParamDef &p : ps)
        r << QStringLiteral("%1 %2%3%4%5")
                 .arg(wmi::cimTypeName(p.type), p.name, p.isArray ? QStringLiteral("[]") : QString(),
                      p.embedded ? QStringLiteral(" embedded") : QString(),
                      p.refClass.isEmpty() ? QString() : QStringLiteral(" ") + p.refClass);
    return r;
}

// Runs f and returns the text of the std::logic_error it throws, or an empty string if it throws
// nothing. An exception of another kind is not caught and fails the calling test.
QString failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::logic_error &e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

} // namespace

// Lets a function be a column of test data in bindingMistakes. It has to stand at global scope and
// before the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(std::function<void(hostsim::Bindings &)>)

class ClassDescriptionTest : public QObject {
    Q_OBJECT

private slots:
    void classesAsDeclared()
    {
        // Version 6.3 is past the 6.2 mark on Fresh, so that property is part of T_Item here.
        const auto s = family(OsVersion{6, 3, 9600});
        // Class names are found without regard to case.
        const ClassDef &base = *s->find("t_base");
        const ClassDef &item = *s->find("T_Item");
        QVERIFY(base.isAbstract && !item.isAbstract);
        QVERIFY(item.isSingleton && !base.isSingleton);
        QCOMPARE(item.derivation, QStringList{"T_Base"});
        QCOMPARE(item.object->derivation, QStringList{"T_Base"});
        QCOMPARE(item.object->nameSpace, QStringLiteral("root\\CIMV2"));

        // Inherited properties keep their key and default unless redeclared; every class
        // lists its properties alphabetically.
        QCOMPARE(base.keyNames(), (QStringList{"Id", "Owner"}));
        // Redeclaring a property does not by itself drop it from the key: Id has no qualifier in
        // T_Item and stays. Owner is redeclared with CIM_Key, which takes it out.
        QCOMPARE(item.keyNames(), QStringList{"Id"});
        QCOMPARE(names(item.object->properties), (QStringList{"Caption", "Delay", "Fresh", "Id", "Level", "Owner", "Tags"}));
        // T_Item redeclares Caption without a default, so the inherited "base" remains.
        QCOMPARE(item.object->value("Caption").toString(), QStringLiteral("base"));
        // Level changes from uint16 with default 3 to uint32 with default 7 in T_Item. The check
        // on the base below shows that the superclass keeps its own type.
        QCOMPARE(item.object->property("Level")->type, CimType::UInt32);
        QCOMPARE(item.object->value("Level").toUInt64(), 7u);
        QCOMPARE(base.object->value("Level").type(), CimType::UInt16);
        // kFamily is a raw string, so its text holds two backslashes, which the parser reads as
        // one escaped backslash. The value has a single one, as does the expected literal here.
        QCOMPARE(wmi::valueToText(item.object->value("Tags")), QStringLiteral("a|root\\CIMV2"));
        QCOMPARE(item.object->value("Delay").type(), CimType::DateTime);
        // A datetime default may be an interval; this one is five minutes, and its text must come
        // back unchanged.
        QCOMPARE(item.object->value("Delay").toString(), QStringLiteral("00000000000500.000000:000"));
        QCOMPARE(item.object->value("Id").toString(), QStringLiteral("item"));
        // The default "item" belongs to the subclass alone; a key declared without a default is
        // null in the class object.
        QVERIFY(base.object->value("Id").isNull());

        // Methods: In, Out and both, references, embedded objects and instances, arrays;
        // a subclass's declaration replaces the inherited one.
        const MethodDef &touch = *base.method("TOUCH");
        // Note is both In and Out, so it appears in both lists. The return value is the first
        // output parameter, ahead of the declared ones.
        QCOMPARE(params(touch.in), (QStringList{"uint16 Level", "string Note"}));
        QCOMPARE(params(touch.out), (QStringList{"uint32 ReturnValue", "string Note", "reference Job T_Base"}));
        // Both ends of a ValueMap range count: 32768..32770 admits 32769 but not 32771, and 1 is
        // neither listed nor in the range.
        QVERIFY(touch.mayReturn(0) && touch.mayReturn(4096) && touch.mayReturn(32769));
        QVERIFY(!touch.mayReturn(1) && !touch.mayReturn(32771));
        const MethodDef &own = *item.method("Touch");
        QCOMPARE(own.declaredBy, QStringLiteral("T_Item"));
        // A class name without REF makes an embedded object, of type object. EmbeddedInstance
        // leaves the type as string and only sets the embedded flag.
        QCOMPARE(params(own.in), (QStringList{"object Setting", "string Texts[] embedded"}));
        QVERIFY(own.mayReturn(5)); // no ValueMap: any code
        // T_Item has one Touch, not its own beside the inherited one, although their parameters
        // differ.
        QCOMPARE(item.object->methods->size(), 1);

        // Associations: the flag is inherited, the ends are the reference properties.
        const ClassDef &sub = *s->find("T_SubLink");
        QVERIFY(sub.isAssociation && !sub.isAbstract);
        QCOMPARE(sub.referenceProperties(), (QStringList{"Left", "Right"}));
        // The lookup uses the lower-case name, while referenceProperties keeps the spelling of the
        // declaration.
        QCOMPARE(sub.refClasses.value("right"), QStringLiteral("T_Item"));
        // T_Link and T_SubLink both count as associations. The family of a class includes the
        // class itself, so T_Base and T_Item make 2.
        QCOMPARE(s->associations().size(), 2);
        QCOMPARE(s->family("T_Base").size(), 2);
    }

    void versionMarks_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("before") << "6.1.7601" << false;
        QTest::newRow("from") << "6.2.9200" << true;
        // Versions compare by number, not as text: 10.0 comes after 6.2 although "1" sorts before
        // "6". The row above shows that the marked version itself is included.
        QTest::newRow("after") << "10.0.14393" << true;
    }
    void versionMarks()
    {
        QFETCH(QString, version);
        QFETCH(bool, fresh);
        const auto s = family(OsVersion::parse(version));
        // A property the version does not have is absent from the class object, so property()
        // returns null instead of an entry with a null value.
        QCOMPARE(s->find("T_Item")->object->property("Fresh") != nullptr, fresh);
    }

    // Each mistake names its file and line, so the first schema built says what to mend.
    void descriptionMistakes_data()
    {
        QTest::addColumn<QString>("text");
        // Only a part of the message is compared, so a row may leave out the place or the end of
        // the text.
        QTest::addColumn<QString>("failure");
        QTest::newRow("unknown superclass") << "class T_A {};\nclass T_B : T_Nope {};" << "t:2: unknown superclass T_Nope of T_B";
        // Classes are resolved in the order they are declared; T_A on the second line comes too
        // late for T_B on the first.
        QTest::newRow("superclass declared later") << "class T_B : T_A {};\nclass T_A {};" << "t:1: unknown superclass T_A";
        // Names that differ only in case are the same class, and the later declaration is the one
        // reported. The property, method and parameter rows below follow the same rule.
        QTest::newRow("duplicate class") << "class T_A {};\n\nclass t_a {};" << "t:3: duplicate class t_a";
        // The test puts the standard descriptions ahead of the row's text, so the second
        // Win32_Process is the one in "t".
        QTest::newRow("standard class again") << "class Win32_Process {};" << "t:1: duplicate class Win32_Process";
        QTest::newRow("unknown type") << "class T_A {\n  unit16 Level;\n};" << "t:2: unknown type unit16 in T_A";
        QTest::newRow("unknown reference") << "class T_A { T_Nope REF Owner; };" << "t:1: unknown type T_Nope";
        // The class named in EmbeddedInstance is looked up as well, although the parameter itself
        // is a plain string.
        QTest::newRow("unknown embedded instance")
            << "class T_A {\n uint32 Go([In, EmbeddedInstance(\"T_Nope\")] string S);\n};" << "t:2: unknown type T_Nope";
        QTest::newRow("unknown parameter type") << "class T_A { uint32 Go([Out] T_Nope Result); };" << "t:1: unknown type T_Nope";
        QTest::newRow("reference without REF") << "class T_A { reference Owner; };" << "t:1: a reference is written Class REF";
        QTest::newRow("unknown qualifier") << "class T_A {\n [Kye] string Id;\n};" << "t:2: unknown qualifier Kye on a property";
        QTest::newRow("class qualifier on a property") << "class T_A { [Abstract] string Id; };" << "unknown qualifier Abstract";
        QTest::newRow("property twice") << "class T_A { string Id;\n uint16 ID; };" << "t:2: T_A.ID is declared twice";
        QTest::newRow("method twice") << "class T_A { uint32 Go(); uint32 go(); };" << "T_A.go is declared twice";
        QTest::newRow("parameter twice") << "class T_A { uint32 Go([In] string A, [Out] string a); };" << "parameter a of Go";
        QTest::newRow("parameter without direction") << "class T_A { uint32 Go(string A); };" << "A of Go is neither In nor Out";
        QTest::newRow("default of another type") << "class T_A { uint16 Level = \"high\"; };" << "the default of Level is not a uint16";
        // The value must fit the type as well as be a number: a uint8 ends at 255.
        QTest::newRow("default out of range") << "class T_A { uint8 Level = 300; };" << "the default of Level is not a uint8";
        QTest::newRow("list for a scalar") << "class T_A { uint8 Level = {1}; };" << "Level takes one value";
        QTest::newRow("bad return code") << "class T_A { [ValueMap{\"0\", \"9..2\"}] uint32 Go(); };" << "9..2 is an empty range";
        // A method that takes an embedded instance can answer a malformed one with 32773, so a
        // ValueMap on it has to include that code. Without a ValueMap any code is allowed, which
        // is why Touch of T_Item in kFamily builds.
        QTest::newRow("malformed instance code not listed")
            << "class T_A { [ValueMap{\"0\"}] uint32 Go([In, EmbeddedInstance(\"T_A\")] string S); };"
            << "Go refuses a malformed instance with 32773, which its ValueMap does not list";
        // T_B has no mark and would exist before 6.2, when T_A does not. The mistake is reported
        // even though the schema is built for 10.0, where both are present.
        QTest::newRow("there before its superclass")
            << "[Since(\"6.2\")] class T_A {};\nclass T_B : T_A {};" << "t:2: T_B is there before its superclass T_A";
        QTest::newRow("missing semicolon") << "class T_A {\n string Id\n};" << "t:3: ';' expected before '}'";
        QTest::newRow("unterminated class") << "class T_A {\n string Id;\n" << "'}' expected at the end of T_A";
        // The namespace is an argument of parseClassDescriptions, so the text may not name one
        // too.
        QTest::newRow("namespace named twice") << "#pragma namespace(\"root\\\\default\")\nclass T_A {};"
                                               << "t:1: the namespace is given";
    }
    void descriptionMistakes()
    {
        QFETCH(QString, text);
        QFETCH(QString, failure);
        const QString what = failureOf([&] {
            // Parsing and building both run inside failureOf, since a mistake may show up in
            // either. The standard descriptions come first, so the row's classes can build on them
            // or clash with them.
            const QVector<ClassDecl> decls = standardDescriptions() + parseClassDescriptions(text, "t", NamespaceKind::Cimv2);
            buildSchema(NamespaceKind::Cimv2, OsVersion{10, 0, 14393}, decls, {});
        });
        QVERIFY2(what.contains(failure), qPrintable(what));
    }

    // A lab's own classes with their hooks: the first schema built (its first connection)
    // fails on a binding the descriptions do not back.
    void bindingMistakes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("failure"); // empty: it builds
        // Values in a row follow the order of the columns: text, failure, bind. The lambdas are
        // wrapped in std::function because the type of a value must be exactly that of its column.
        QTest::addColumn<std::function<void(Bindings &)>>("bind");
        QTest::newRow("hooks of a class not described")
            << "class T_A {};" << "hooks are bound to T_Nope, which no class description has"
            << std::function<void(Bindings &)>([](Bindings &b) { b.bind("T_Nope").enumerate([](const ProviderContext &, Rows &) {}); });
        QTest::newRow("a method not described")
            << "class T_A { uint32 Go(); };" << "a hook is bound to T_A.Stop, which its class description does not have"
            << std::function<void(Bindings &)>([](Bindings &b) { b.bind("T_A").onMethod("Stop", [](MethodCall &) {}); });
        // T_B declares no method of its own; a hook may be bound to one it inherits, and neither
        // name needs the declared case.
        QTest::newRow("an inherited method")
            << "class T_A { uint32 Go(); };\nclass T_B : T_A {};" << ""
            << std::function<void(Bindings &)>([](Bindings &b) { b.bind("t_b").onMethod("GO", [](MethodCall &) {}); });
        // The standard classes already have their hooks, so a lab cannot bind one of them again.
        // T_A is there only to give the row a text.
        QTest::newRow("a standard class bound again")
            << "class T_A {};" << "Win32_OperatingSystem is bound twice"
            << std::function<void(Bindings &)>(
                   [](Bindings &b) { b.bind("Win32_OperatingSystem").enumerate([](const ProviderContext &, Rows &) {}); });
        QTest::newRow("a hook given twice")
            << "class T_A {};" << "T_A: the enumerate hook is given twice"
            << std::function<void(Bindings &)>([](Bindings &b) {
                   // Both calls go through the same binding function, and the second enumerate for
                   // T_A is the one too many.
                   b.bind("T_A").enumerate([](const ProviderContext &, Rows &) {});
                   b.bind("T_A").enumerate([](const ProviderContext &, Rows &) {});
               });
    }
    void bindingMistakes()
    {
        QFETCH(QString, text);
        QFETCH(QString, failure);
        QFETCH(std::function<void(Bindings &)>, bind);
        auto lab = Lab::create();
        const QString what = failureOf([&] {
            lab->addClasses(NamespaceKind::Cimv2, text, bind);
            // Asking for the schema directly makes the lab build it without any host or
            // connection. addClasses is inside the same failureOf, so an error from either call
            // would be caught.
            lab->schema(NamespaceKind::Cimv2, OsVersion{});
        });
        // An empty expectation has its own branch because every string contains the empty one; the
        // other check would pass whatever the failure.
        if (failure.isEmpty())
            QCOMPARE(what, QString());
        else
            QVERIFY2(what.contains(failure), qPrintable(what));
    }

    // A code the method's ValueMap lists reaches the caller; any other is the provider's
    // mistake and fails the call, whether returned or refused with.
    void returnCodes_data()
    {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<bool>("refuse");
        // The error the caller should see; 0 means the call succeeds and the code arrives as its
        // return value.
        QTest::addColumn<quint32>("error");
        QTest::newRow("success") << 0u << false << 0u;
        QTest::newRow("in a range") << 32769u << false << 0u;
        // Refusing with a listed code is not an error of the call: the caller gets 32770 as the
        // return value, just as if the hook had returned it.
        QTest::newRow("refused, in a range") << 32770u << true << 0u;
        QTest::newRow("not listed") << 5u << false << quint32(wbem::ProviderFailure);
        QTest::newRow("refused, not listed") << 32771u << true << quint32(wbem::ProviderFailure);
    }
    void returnCodes()
    {
        QFETCH(quint32, code);
        QFETCH(bool, refuse);
        QFETCH(quint32, error);
        LabScope s;
        s.standardHosts();
        s.lab->addClasses(NamespaceKind::Cimv2, QStringLiteral(R"(
            class T_Counter
            {
                [ValueMap{"0", "32768..32770"}]
                uint32 Touch([In] uint32 Code, [In] boolean Refuse);
            };)"),
                          [](Bindings &b) {
                              // The code and the way to answer come in as parameters, so one hook
                              // serves every row.
                              b.bind("T_Counter").onMethod("Touch", [](MethodCall &call) {
                                  const auto c = quint32(call.in("Code").toUInt64());
                                  if (call.in("Refuse").toBool())
                                      call.refuse(c);
                                  call.returns(c);
                              });
                          });
        auto c = s.connect(QStringLiteral("."), QStringLiteral("root\\cimv2"));
        // T_Counter has a single method, so front() is Touch. The parameters are copied, and the
        // values set below do not change the class description.
        ObjectData in = *c->getObject("T_Counter").methods->front().inParams;
        // The copy still describes a class; clearing the flag makes it an instance that can carry
        // the values of a call.
        in.isClass = false;
        set(in, "Code", WmiValue(code));
        set(in, "Refuse", refuse);
        // Declared outside the lambda so that the result can be checked after codeOf returns.
        ObjectData out;
        QCOMPARE(codeOf([&] { out = c->execMethod("T_Counter", "Touch", &in); }), error);
        // A failed call assigns nothing to out, so the return value is compared only when no error
        // is expected.
        if (!error)
            QCOMPARE(out.value("ReturnValue").toUInt64(), quint64(code));
    }
};

CORVANA_TEST(ClassDescriptionTest)
#include "ClassDescriptionTest.moc"
