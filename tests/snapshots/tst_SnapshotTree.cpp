// The snapshot tree as built from a machine's settings-data rows, over a table of rows:
// the root, the order of children, the rows that are not shown, and a Parent cycle.
#include "support/TestRegistry.h"

#include "console/main/pages/SnapshotTree.h"

#include <QTest>

Q_DECLARE_METATYPE(std::vector<TSnapshotTreeRow>)

namespace {

QString pathOf(const QString &id)
{
    return QStringLiteral("\\\\HV\\root\\virtualization:Msvm_VirtualSystemSettingData.InstanceID=\"Microsoft:%1\"").arg(id);
}

// "id<parent" with parent "" for none; the row named M is the machine's own settings.
TSnapshotTreeRow row(const QString &id, const QString &parents)
{
    QString parent;
    for (const QString &p : parents.split(QLatin1Char(','), Qt::SkipEmptyParts))
        parent += pathOf(p);
    const bool own = id == QLatin1String("M");
    return {QStringLiteral("Microsoft:") + id, parent.isEmpty() ? QStringLiteral("NULL") : parent, id, own ? 3 : 5, own};
}

// The tree as text: a node's name, then its children in brackets.
QString render(const TSnapshotTreeNode &n)
{
    QStringList children;
    for (const TSnapshotTreeNode &c : n.Children)
        children << render(c);
    return n.Row.ElementName + (children.isEmpty() ? QString() : QLatin1Char('(') + children.join(QLatin1Char(',')) + QLatin1Char(')'));
}

} // namespace

class SnapshotTreeTest : public QObject {
    Q_OBJECT
private slots:
    void build_data()
    {
        QTest::addColumn<std::vector<TSnapshotTreeRow>>("rows");
        QTest::addColumn<QString>("tree"); // empty: no tree
        QTest::newRow("no snapshots") << std::vector<TSnapshotTreeRow>{row("M", "")} << "M";
        QTest::newRow("a chain") << std::vector<TSnapshotTreeRow>{row("M", "B"), row("A", ""), row("B", "A")} << "A(B(M))";
        QTest::newRow("a fork, children in row order")
            << std::vector<TSnapshotTreeRow>{row("A", ""), row("C", "A"), row("B", "A"), row("M", "C"), row("D", "B")}
            << "A(C(M),B(D))";
        QTest::newRow("two roots: only the first") << std::vector<TSnapshotTreeRow>{row("A", ""), row("B", ""), row("M", "B")}
                                                   << "A";
        QTest::newRow("a cycle below the root") << std::vector<TSnapshotTreeRow>{row("R", ""), row("A", "R,B"), row("B", "A")}
                                                << "R(A(B))";
        QTest::newRow("a cycle and no root") << std::vector<TSnapshotTreeRow>{row("A", "B"), row("B", "A"), row("M", "A")}
                                             << "";
        QTest::newRow("no rows") << std::vector<TSnapshotTreeRow>{} << "";
    }
    void build()
    {
        QFETCH(std::vector<TSnapshotTreeRow>, rows);
        QFETCH(QString, tree);
        const std::optional<TSnapshotTreeNode> root = BuildSnapshotTree(rows);
        QCOMPARE(root ? render(*root) : QString(), tree);
    }
};

CORVANA_TEST(SnapshotTreeTest)
#include "tst_SnapshotTree.moc"
