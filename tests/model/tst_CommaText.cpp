/*
 * Pins the quoting rules of joinCommaText and splitCommaText with Qt data tables: a slot whose
 * name ends in _data fills the rows, and the slot it is named after runs once per row. The two
 * functions are not mirror images, since split also takes blanks as separators and tolerates an
 * unclosed quote. The roundTrip table therefore checks one direction only, that splitting a joined
 * list gives the same list back.
 */
#include "support/TestRegistry.h"

#include "core/model/CommaText.h"

#include <QTest>

class CommaTextTest : public QObject {
    Q_OBJECT
private slots:
    void join_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList() << "";
        // A single empty item has to be written as two quotes, because the empty text is already
        // taken: split reads it as no items at all.
        QTest::newRow("one empty item") << QStringList{""} << "\"\"";
        QTest::newRow("plain") << QStringList{"a", "b"} << "a,b";
        QTest::newRow("space") << QStringList{"Taking Snapshot", "x"} << "\"Taking Snapshot\",x";
        QTest::newRow("comma") << QStringList{"a,b"} << "\"a,b\"";
        QTest::newRow("inner quote doubled") << QStringList{"say \"hi\""} << "\"say \"\"hi\"\"\"";
        QTest::newRow("lone quote") << QStringList{"a\"b"} << "\"a\"\"b\"";
        QTest::newRow("tab") << QStringList{"a\tb"} << "\"a\tb\"";
        // Here the commas already show the empty item, so no quotes are written.
        QTest::newRow("empty among others") << QStringList{"a", "", "b"} << "a,,b";
        QTest::newRow("backslashes stay") << QStringList{"C:\\x"} << "C:\\x";
    }
    void join()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, text);
        QCOMPARE(joinCommaText(items), text);
    }

    void split_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("empty") << "" << QStringList();
        QTest::newRow("blanks only") << "  \t " << QStringList();
        QTest::newRow("commas") << "a,b,c" << QStringList{"a", "b", "c"};
        QTest::newRow("blanks separate") << "a b  c" << QStringList{"a", "b", "c"};
        QTest::newRow("blanks around commas") << " a , b " << QStringList{"a", "b"};
        QTest::newRow("quoted blank and comma") << "\"Taking Snapshot\",\"a,b\"" << QStringList{"Taking Snapshot", "a,b"};
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"" << QStringList{"say \"hi\""};
        QTest::newRow("empty middle") << "a,,b" << QStringList{"a", "", "b"};
        // A comma announces another item even when nothing follows it, so one comma gives two
        // items.
        QTest::newRow("trailing comma") << "a," << QStringList{"a", ""};
        QTest::newRow("leading comma") << ",a" << QStringList{"", "a"};
        QTest::newRow("quoted empty") << "\"\"" << QStringList{""};
        QTest::newRow("unclosed quote runs to end") << "\"a b" << QStringList{"a b"};
        // A closing quote ends the item by itself: c starts a new item although no comma or blank
        // stands before it.
        QTest::newRow("text after closing quote") << "\"a b\"c,d" << QStringList{"a b", "c", "d"};
        QTest::newRow("state list") << "7" << QStringList{"7"};
    }
    void split()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(splitCommaText(text), items);
    }

    void roundTrip_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::newRow("boot order") << QStringList{"CD/DVD", "IDE", "Network (Emulated)", "Floppy"};
        QTest::newRow("quotes and commas") << QStringList{"\"", ",", "a \"b\", c", ""};
        QTest::newRow("one empty") << QStringList{""};
        QTest::newRow("empty first and last") << QStringList{"", "x", ""};
    }
    void roundTrip()
    {
        QFETCH(QStringList, items);
        QCOMPARE(splitCommaText(joinCommaText(items)), items);
    }
};

CORVANA_TEST(CommaTextTest)
#include "tst_CommaText.moc"
