// The "Server Virtual Networks" page and the dialog "Switch" on the main content form, against
// simulated hosts: the three groups, a switch made or not made through the dialog (the
// adapter warning answered either way, a name the host already has refused), removal asked
// and answered, group nodes that remove nothing, and a host's failure shown with its code.
#include "support/TestRegistry.h"
#include "tree/TreeFixture.h"

#include "console/dialogs/HostNWSForm.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidget>

using namespace treetest;
using hostsim::CallKind;

namespace {

const char *kNetwork = R"({ "network": {
    "adapters": [ { "elementName": "Intel Free", "deviceId": "{NIC-FREE}" },
                  { "elementName": "Broadcom Bound", "deviceId": "{NIC-BOUND}" },
                  { "elementName": "Realtek Off", "deviceId": "{NIC-OFF}", "enabled": false } ],
    "switches": [
      { "name": "SW-SHARED", "elementName": "Shared", "external": "Broadcom Bound", "internal": true },
      { "name": "SW-HOST", "elementName": "Host only", "internal": true },
      { "name": "SW-PRIV", "elementName": "Isolated" } ] } })";

// What the user does in the dialog once it is open; its adapter list as offered.
struct DialogAnswer {
    QString kind = QStringLiteral("Ext"); // the radio button clicked
    QString name = QStringLiteral("Lab");
    bool ok = true;
};

struct Page {
    Fixture f;
    std::shared_ptr<THyperVServerItem> hv, bare;
    QStringList questions; // the message boxes' texts, in order
    QMessageBox::StandardButton reply = QMessageBox::Yes;
    QStringList offered; // the dialog's adapters when it opened
    bool dialogOpen = false;

    Page()
    {
        auto sim = f.simHost(QStringLiteral("HV"));
        hostsim::loadHostModel(*sim, QJsonDocument::fromJson(QByteArray(kNetwork)).object());
        f.simHost(QStringLiteral("HVBARE")); // no switch at all
        hv = f.registerHost(QStringLiteral("HV"));
        bare = f.registerHost(QStringLiteral("HVBARE"));
        f.expand(hv);
        f.expand(bare);
        SetMessageDlgHook([this](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons buttons) {
            questions << text;
            return buttons.testFlag(QMessageBox::Yes) ? reply : QMessageBox::Ok;
        });
    }

    TVirtualNetworksPage &page() const { return *f.form->svrNet; }
    QTreeWidget &list() const { return *page().HostNWSwitches; }

    // Selects the host and shows the page, as the user does.
    void show(const std::shared_ptr<THyperVServerItem> &host)
    {
        f.tree().Select(f.hostNode(host));
        f.form->SetActivePage(&page());
    }

    // Each group with its switches: "External: Shared (Broadcom Bound)".
    QStringList groups() const
    {
        QStringList r;
        for (int i = 0; i < list().topLevelItemCount(); ++i) {
            const QTreeWidgetItem *g = list().topLevelItem(i);
            QStringList children;
            for (int c = 0; c < g->childCount(); ++c) {
                const QTreeWidgetItem *s = g->child(c);
                children << (s->text(1).isEmpty() ? s->text(0) : QStringLiteral("%1 (%2)").arg(s->text(0), s->text(1)));
            }
            r << g->text(0) + QStringLiteral(": ") + children.join(QStringLiteral(", "));
        }
        return r;
    }
    QTreeWidgetItem *node(const QString &text) const
    {
        const auto found = list().findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.front();
    }

    // The host's switches by friendly name, as it holds them.
    QStringList hostSwitches(const QString &host = QStringLiteral("HV"))
    {
        QStringList r;
        auto sim = f.lab->host(host);
        std::lock_guard l(sim->mutex());
        for (const auto &s : sim->network().switches)
            r << s.elementName;
        return r;
    }

    // Clicks "Add" and answers the dialog.
    void add(const DialogAnswer &a)
    {
        QTimer::singleShot(0, [this, a] {
            THostNWSForm *d = HostNWSForm;
            if (!d)
                return;
            dialogOpen = d->isVisible();
            for (int i = 0; i < d->Adapters->count(); ++i)
                offered << d->Adapters->itemText(i);
            d->findChild<QRadioButton *>(a.kind)->click();
            d->NWSwName->setText(a.name);
            (a.ok ? d->okButton : d->cancelButton)->click();
            if (d->isVisible()) // a refused name: the dialog stays open until cancelled
                d->cancelButton->click();
        });
        page().addSwitchButton->click();
    }
};

const QStringList kHvGroups{QStringLiteral("External: Shared (Broadcom Bound)"), QStringLiteral("Internal: Host only"),
                            QStringLiteral("Private: Isolated")};

} // namespace

class SwitchPageTest : public QObject {
    Q_OBJECT

private slots:
    // Three groups, empty for a host without switches; a switch with both interfaces is
    // listed under "External" only.
    void groups()
    {
        Page p;
        p.show(p.hv);
        QCOMPARE(p.groups(), kHvGroups);
        p.show(p.bare);
        QCOMPARE(p.groups(), (QStringList{"External: ", "Internal: ", "Private: "}));
        QVERIFY(p.questions.isEmpty());
    }

    // With no host current the list keeps its single "Updating..." node.
    void noHost()
    {
        Page p;
        p.f.tree().Select(nullptr);
        p.page().svrNetShow();
        QCOMPARE(p.list().topLevelItemCount(), 1);
        QCOMPARE(p.list().topLevelItem(0)->text(0), QStringLiteral("Updating..."));
    }

    void add_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("reply"); // to the adapter warning
        QTest::addColumn<QStringList>("groups"); // afterwards; empty: as before
        QTest::addColumn<QStringList>("questions");
        const QString warning = QStringLiteral("Warning connection to the server will be lost if you are currently "
                                               "connected through the selected interface (\"Intel Free\")! Proceed?");
        QTest::newRow("external, Yes")
            << "Ext" << "Lab" << true << int(QMessageBox::Yes)
            << QStringList{"External: Lab (Intel Free), Shared (Broadcom Bound)", "Internal: Host only", "Private: Isolated"}
            << QStringList{warning};
        QTest::newRow("external, No") << "Ext" << "Lab" << true << int(QMessageBox::No) << QStringList{}
                                      << QStringList{warning};
        QTest::newRow("internal") << "Int" << "Lab" << true << 0
                                  << QStringList{"External: Shared (Broadcom Bound)", "Internal: Host only, Lab",
                                                 "Private: Isolated"}
                                  << QStringList{};
        QTest::newRow("private") << "Priv" << "Lab" << true << 0
                                 << QStringList{"External: Shared (Broadcom Bound)", "Internal: Host only",
                                                "Private: Isolated, Lab"}
                                 << QStringList{};
        QTest::newRow("cancelled") << "Priv" << "Lab" << false << 0 << QStringList{} << QStringList{};
        QTest::newRow("a name the host has") << "Priv" << "host ONLY" << true << 0 << QStringList{}
                                             << QStringList{"The host already has a switch named \"host ONLY\". "
                                                            "Choose another name."};
    }
    // The dialog offers only free enabled adapters; OK makes the switch of the kind chosen
    // (an external one after the warning is answered Yes) and the list shows it.
    void add()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        QFETCH(bool, ok);
        QFETCH(int, reply);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, questions);
        Page p;
        p.show(p.hv);
        const QStringList before = p.hostSwitches();
        p.reply = QMessageBox::StandardButton(reply);
        p.add({kind, name, ok});
        QVERIFY(p.dialogOpen);
        QCOMPARE(p.offered, QStringList{"Intel Free"});
        QCOMPARE(p.questions, questions);
        QCOMPARE(p.groups(), groups.isEmpty() ? kHvGroups : groups);
        if (groups.isEmpty())
            QCOMPARE(p.hostSwitches(), before);
        else
            QCOMPARE(p.hostSwitches(), before + QStringList{name});
    }

    // An external switch with no free adapter makes nothing and says nothing.
    void addExternalWithoutAdapter()
    {
        Page p;
        {
            auto sim = p.f.lab->host(QStringLiteral("HVBARE"));
            std::lock_guard l(sim->mutex());
            sim->network().addExternalAdapter(QStringLiteral("Off")).enabled = false;
        }
        p.show(p.bare);
        p.add({QStringLiteral("Ext"), QStringLiteral("Lab"), true});
        QCOMPARE(p.offered, QStringList{});
        QVERIFY(p.questions.isEmpty());
        QCOMPARE(p.hostSwitches(QStringLiteral("HVBARE")), QStringList{});
    }

    void remove_data()
    {
        QTest::addColumn<QString>("select");
        QTest::addColumn<int>("reply");
        QTest::addColumn<QStringList>("questions");
        QTest::addColumn<QStringList>("left");
        const QStringList all{"Shared", "Host only", "Isolated"};
        QTest::newRow("Yes") << "Host only" << int(QMessageBox::Yes) << QStringList{"Remove switch \"Host only\"?"}
                             << QStringList{"Shared", "Isolated"};
        QTest::newRow("No") << "Host only" << int(QMessageBox::No) << QStringList{"Remove switch \"Host only\"?"} << all;
        QTest::newRow("group node") << "Private" << int(QMessageBox::Yes) << QStringList{} << all;
        QTest::newRow("nothing selected") << "" << int(QMessageBox::Yes) << QStringList{} << all;
    }
    void remove()
    {
        QFETCH(QString, select);
        QFETCH(int, reply);
        QFETCH(QStringList, questions);
        QFETCH(QStringList, left);
        Page p;
        p.show(p.hv);
        p.reply = QMessageBox::StandardButton(reply);
        p.list().setCurrentItem(select.isEmpty() ? nullptr : p.node(select));
        p.f.lab->log().clear();
        p.f.clock->advanceMs(1); // the re-read's stamp is newer, so it drops what went
        p.page().RemController->click();
        QCOMPARE(p.questions, questions);
        QCOMPARE(p.hostSwitches(), left);
        if (left.size() == 3)
            QCOMPARE(p.f.lab->log().count(CallKind::Method), 0);
        QCOMPARE(p.node(QStringLiteral("Host only")) != nullptr, left.contains(QStringLiteral("Host only")));
    }

    // A refusal of the host reaches the user with its text and code; the list shows the host
    // as it is.
    void failureIsShown()
    {
        Page p;
        p.show(p.hv);
        p.f.lab->faults().fail(hostsim::FaultMatch::method(QStringLiteral(".DeleteSwitch")), 0x80041001);
        p.list().setCurrentItem(p.node(QStringLiteral("Isolated")));
        p.page().RemController->click();
        QCOMPARE(p.questions.size(), 2);
        QVERIFY2(p.questions[1].startsWith(QLatin1String("Removing the switch failed.")), qPrintable(p.questions[1]));
        QVERIFY2(p.questions[1].contains(QLatin1String("0x80041001")), qPrintable(p.questions[1]));
        // Its ports went, the switch stayed.
        QCOMPARE(p.groups(), kHvGroups);
    }
};

CORVANA_TEST(SwitchPageTest)
#include "tst_SwitchPage.moc"
