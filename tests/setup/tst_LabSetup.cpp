// The install step and the first start: the product version written where the console reads
// it, and the embedded lab's hosts registered for a user without a settings file, in the
// console's own format, so that the console lists them and connects them with the passwords
// the secret store keeps.
#include "support/TeardownBound.h"
#include "support/TestRegistry.h"
#include "support/TestSecretStore.h"
#include "tools/setup/LabSetup.h"

#include "console/dialogs/MessageDlg.h"
#include "console/main/CorvanaMainF.h"
#include "console/settings/SecretStore.h"
#include "console/settings/SettingsStore.h"
#include "core/Corvana.h"
#include "core/hosts/HyperVServerItem.h"
#include "platform/hostsim/DefaultLab.h"
#include "platform/localreg/LocalRegistry.h"
#include "platform/runtime/Waits.h"
#include "platform/wmi/Backend.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {
// A file that cannot be opened reads as empty, the same as an empty file.
QByteArray readAll(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lab's first credentials of a host.
QPair<QString, QString> credentialsOf(const hostsim::Lab &lab, const QString &name)
{
    // The host is dereferenced at once, so name must be one the lab has. A host with no
    // credentials listed gives a pair of empty strings, because the missing entry turns into an
    // empty object.
    const QJsonObject c =
        lab.host(name)->data().value(QLatin1String("credentials")).toArray().first().toObject();
    return {c.value(QLatin1String("user")).toString(), c.value(QLatin1String("password")).toString()};
}
} // namespace

class LabSetupTest : public QObject {
    Q_OBJECT
private slots:
    // A null before means there is no file at all. Each line in keptLines has to be found whole
    // and unchanged in the file after the install.
    void versionIsWrittenAsAnInstallerWould_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QStringList>("keptLines");
        QTest::newRow("no file") << QString() << QStringList{};
        QTest::newRow("other keys kept")
            << "; written by hand\n[SOFTWARE\\Other]\nVersion=9\n"
            << QStringList{"; written by hand", "[SOFTWARE\\Other]", "Version=9"};
        // The section and the value are in lower case here, while the test asks for
        // SOFTWARE\Zendrik\Velmora and Version, so names must match without regard to case.
        // Version=9 belongs to another key and has to survive.
        QTest::newRow("an older version replaced, other values kept")
            << "[software\\zendrik\\velmora]\nversion=0.9\nEdition=Lab\n[SOFTWARE\\Other]\nVersion=9\n"
            << QStringList{"[software\\zendrik\\velmora]", "Edition=Lab", "[SOFTWARE\\Other]", "Version=9"};
        QTest::newRow("a key without the value")
            << "[SOFTWARE\\Zendrik\\Velmora]\nEdition=Lab\n" << QStringList{"Edition=Lab"};
    }
    void versionIsWrittenAsAnInstallerWould()
    {
        QFETCH(QString, before);
        QFETCH(QStringList, keptLines);
        QTemporaryDir dir;
        // The file sits in a subfolder that the fresh temporary folder lacks. In the "no file" row
        // nothing creates it beforehand, so InstallVersion has to cope with the missing folder
        // itself.
        const QString file = dir.filePath(QStringLiteral("Zendrik/local-registry.ini"));
        if (!before.isNull()) {
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("Zendrik"))));
            // f closes at the end of this block, which puts the text on disk before InstallVersion
            // opens the file.
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before.toUtf8());
        }
        QString error;
        QVERIFY2(setup::InstallVersion(file, &error), qPrintable(error));
        const corvana::IniRegistry registry({file});
        const auto read = registry.readString(QStringLiteral("SOFTWARE\\Zendrik\\Velmora"), QStringLiteral("Version"));
        QVERIFY(read.keyOpened);
        // An absent value is compared as an empty string, so the next check, that the product
        // version is not empty, keeps a missing value from passing as equal.
        QCOMPARE(read.value.value_or(QString()), setup::ProductVersion());
        QVERIFY(!setup::ProductVersion().isEmpty());
        const QStringList lines = QString::fromUtf8(readAll(file)).split(QLatin1Char('\n'));
        for (const QString &line : keptLines)
            QVERIFY2(lines.contains(line), qPrintable(line));
        // The filter finds 0.9 anywhere in a line, so the old value may not remain beside the new
        // one, under either spelling of the name.
        QCOMPARE(lines.filter(QLatin1String("0.9")), QStringList{});
    }

    // The console, started with the registered file, lists the lab's hosts and reaches each
    // as the lab describes it.
    void firstStartRegistersTheLabsHosts()
    {
        testsupport::TeardownBound teardown;
        QTemporaryDir dir;
        // The settings folder, the secret store, the backend and the message hook are
        // process-wide. They are set before the form is built, since it loads its hosts from them,
        // and put back at the end for the tests that follow.
        SetSettingsFolder(dir.path());
        // One store serves both sides: RegisterLabHosts gets it as an argument and the console
        // through the instance, so the passwords written by the first are there for the second.
        auto secrets = std::make_shared<testsupport::MemorySecretStoreForTests>();
        TSecretStore::setInstance(secrets);
        const auto lab = hostsim::loadDefaultLab();
        wmi::setBackend(lab);
        QStringList messages;
        SetMessageDlgHook([&](const QString &text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            messages << text;
            return QMessageBox::Ok;
        });

        const setup::Registration r = setup::RegisterLabHosts(*lab, SettingsFileName(), *secrets);
        QVERIFY(!r.settingsExisted);
        QVERIFY2(r.error.isEmpty(), qPrintable(r.error));
        QVERIFY(r.passwordsNotKept.isEmpty());
        // The lists are compared in order, here and again after the console has loaded the file,
        // so a reordering fails as a lost host does.
        const QStringList names{"HV2008", "HV2008R2", "HV2012", "HV2012R2", "HVSLOW", "HV2016", "FILESRV01", "OFFLINE01"};
        QCOMPARE(r.registered, names);
        QVERIFY2(!readAll(SettingsFileName()).contains("Lab-"), "a password reached the settings file");

        {
            // Declared before the form, so it is still in place while the form is destroyed.
            Waits::InstantPauses instant;
            auto form = std::make_unique<TCorvanaMainF>();
            QStringList loaded;
            // These shared pointers keep the host items alive until the end of the block, after
            // form.reset().
            std::map<QString, std::shared_ptr<THyperVServerItem>> hosts;
            for (const auto &h : form->Corvana1->HyperVServerCollection->Items()) {
                // The guard lasts for one pass of the loop, so the model lock is no longer held by
                // it when Connect() runs below.
                TModelGuard g(form->Corvana1->ModelLock);
                // The entry "." stands for the local computer and is not one of the lab's hosts.
                if (h->ServerNameOrIP == QLatin1String("."))
                    continue;
                loaded << h->ServerNameOrIP;
                hosts[h->ServerNameOrIP] = h;
                // The settings file was shown above to hold no "Lab-" text, so the password
                // compared here has to come by way of the secret store.
                QCOMPARE(qMakePair(h->UserName, h->Password), credentialsOf(*lab, h->ServerNameOrIP));
                QVERIFY2(!h->Description.isEmpty() && h->Description != h->ServerNameOrIP,
                         qPrintable(h->ServerNameOrIP));
            }
            QCOMPARE(loaded, names);
            // One host for each outcome. The status is read right after Connect() returns, with no
            // polling between, so it must be settled by then.
            const std::pair<const char *, TServerStatusType> reached[] = {
                {"HV2012", ssConnected}, {"FILESRV01", ssNoHyperV}, {"OFFLINE01", ssOffline}};
            for (const auto &[name, status] : reached) {
                hosts[QString::fromLatin1(name)]->Connect();
                QCOMPARE(hosts[QString::fromLatin1(name)]->Status.load(), status);
            }
            teardown.begin("the console of the registered lab");
            form.reset();
        }
        // The hook refers to the local messages list and must not outlive this function. The form
        // is already gone, so nothing of it still uses what is reset here.
        SetMessageDlgHook({});
        wmi::setBackend(nullptr);
        TSecretStore::setInstance(nullptr);
        SetSettingsFolder(QString());
    }

    // A user who has a settings file keeps it as it is, and the secret store too.
    void anExistingSettingsFileIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("corvana-setttings.xml"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Text that no XML reader accepts shows that the file's mere presence decides, whatever it
        // holds.
        f.write("not even XML");
        f.close();
        testsupport::MemorySecretStoreForTests secrets;
        const setup::Registration r = setup::RegisterLabHosts(*hostsim::loadDefaultLab(), file, secrets);
        QVERIFY(r.settingsExisted);
        QVERIFY(r.registered.isEmpty());
        QCOMPARE(readAll(file), QByteArray("not even XML"));
        QString secret;
        // HV2012 is a lab host whose password a registration would have stored, so NotFound shows
        // that the store was not written for it.
        QCOMPARE(secrets.Read(HostSecretKey(QStringLiteral("HV2012")), secret), TSecretStore::Status::NotFound);
    }
};

CORVANA_TEST(LabSetupTest)
#include "tst_LabSetup.moc"
