// The host's identity: the lab's certificate is made once and kept, an unknown one is put to
// the user once, an accepted one is kept in FreeRDP's store, a changed one is put again.
#include "ConsoleLab.h"

#include "platform/hostsim/console/ConsoleCertificate.h"
#include "support/TestRegistry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace rdptest;
using corvana::CertificateAnswer;
using corvana::CertificateQuestion;
using corvana::ConsoleClient;

namespace {

// The SHA-256 fingerprint of a PEM certificate as FreeRDP writes it ("ab:cd:...").
QString fingerprintOf(const QString &pem)
{
    QByteArray der = QByteArray::fromBase64(pem.section(QLatin1String("-----"), 2, 2).toLatin1());
    const QByteArray hex = QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex();
    QStringList pairs;
    for (int i = 0; i < hex.size(); i += 2)
        pairs << QString::fromLatin1(hex.mid(i, 2));
    return pairs.join(QLatin1Char(':'));
}

struct Asked {
    QList<CertificateQuestion> questions;
    CertificateAnswer answer = CertificateAnswer::AcceptAndRemember;
};

// Connects a new client that answers with asked.answer; true when its first frame came and
// each question it asked was shown as an authentication warning and dismissed again.
bool connectOnce(ConsoleLab &, Asked &asked, const QString &server = QStringLiteral("HV1"))
{
    auto c = newClient(kWeb01, QStringLiteral("pw"), server);
    c->SetCertificateAsker([&asked](const CertificateQuestion &q) {
        asked.questions << q;
        return asked.answer;
    });
    QSignalSpy disconnected(c.get(), &ConsoleClient::OnDisconnected);
    QSignalSpy shown(c.get(), &ConsoleClient::OnAuthenticationWarningDisplayed);
    QSignalSpy dismissed(c.get(), &ConsoleClient::OnAuthenticationWarningDismissed);
    const qsizetype before = asked.questions.size();
    c->Connect();
    if (!QTest::qWaitFor([&] { return !c->ScreenImage().isNull() || disconnected.count() > 0; }, 20000))
        return false;
    const qsizetype questions = asked.questions.size() - before;
    return !c->ScreenImage().isNull() && shown.count() == questions && dismissed.count() == questions;
}

} // namespace

class ConsoleCertificateTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { privateFreeRdpConfig(); }
    void init()
    {
        // Each test starts with no host known to FreeRDP's store.
        QDir(privateFreeRdpConfig() + QStringLiteral("/freerdp")).removeRecursively();
    }

    void labCertificateIsMadeOnceAndKept()
    {
        QTemporaryDir dir;
        const auto first = hostsim::ConsoleCertificate::LoadOrCreate(dir.path());
        QVERIFY2(first.ok(), qPrintable(first.error));
        QVERIFY(first.certificatePem.startsWith(QLatin1String("-----BEGIN CERTIFICATE-----")));
        const auto again = hostsim::ConsoleCertificate::LoadOrCreate(dir.path());
        QCOMPARE(again.certificatePem, first.certificatePem);
        QCOMPARE(again.privateKeyPem, first.privateKeyPem);
        QFile key(dir.filePath(QStringLiteral("console-key.pem")));
        QCOMPARE(key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        // A damaged pair is made anew rather than served.
        QVERIFY(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
        key.write("not a key");
        key.close();
        const auto remade = hostsim::ConsoleCertificate::LoadOrCreate(dir.path());
        QVERIFY2(remade.ok(), qPrintable(remade.error));
        QVERIFY(remade.certificatePem != first.certificatePem);
    }

    void unknownIsAskedOnceThenKnown()
    {
        ConsoleLab lab;
        Asked asked;
        QVERIFY(connectOnce(lab, asked));
        QCOMPARE(asked.questions.size(), 1);
        const CertificateQuestion q = asked.questions.first();
        QCOMPARE(q.host, QStringLiteral("HV1")); // the host's name, not the loopback route
        QCOMPARE(q.port, quint16(2179));
        QVERIFY(!q.changed);
        const auto cert = hostsim::ConsoleCertificate::LoadOrCreate(lab.folder.filePath(QStringLiteral("lab")));
        QCOMPARE(q.fingerprint, fingerprintOf(cert.certificatePem));
        QVERIFY(q.nameMismatch); // it names the lab, not the host
        // Accepted and kept: the next connection does not ask.
        QVERIFY(connectOnce(lab, asked));
        QCOMPARE(asked.questions.size(), 1);
        // Another name of the host is another entry of the store.
        QVERIFY(connectOnce(lab, asked, QStringLiteral("hv1.lab.test")));
        QCOMPARE(asked.questions.size(), 2);
    }

    void acceptedForOneConnectionIsAskedAgain()
    {
        ConsoleLab lab;
        Asked asked;
        asked.answer = CertificateAnswer::AcceptOnce;
        QVERIFY(connectOnce(lab, asked));
        QVERIFY(connectOnce(lab, asked));
        QCOMPARE(asked.questions.size(), 2);
    }

    void refusedEndsTheConnection()
    {
        ConsoleLab lab;
        Asked asked;
        asked.answer = CertificateAnswer::Refuse;
        auto c = newClient(kWeb01);
        c->SetCertificateAsker([&asked](const CertificateQuestion &q) {
            asked.questions << q;
            return asked.answer;
        });
        QSignalSpy disconnected(c.get(), &ConsoleClient::OnDisconnected);
        c->Connect();
        QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 20000);
        const int reason = disconnected.value(0).value(0).toInt();
        QVERIFY2(reason != corvana::kConsoleReasonLogonFailed && reason > 3, qPrintable(QString::number(reason)));
        QVERIFY(!disconnected.value(0).value(1).toString().isEmpty());
        QVERIFY(c->ScreenImage().isNull());
        QVERIFY(lab.lastSession().user.isNull()); // no logon information reached the host
    }

    void changedCertificateIsAskedAgain()
    {
        QTemporaryDir firstLab, secondLab;
        Asked asked;
        QString firstFingerprint;
        {
            ConsoleLab lab(firstLab.path());
            QVERIFY(connectOnce(lab, asked));
            firstFingerprint = asked.questions.last().fingerprint;
        }
        // The same host name now answers with another certificate.
        ConsoleLab lab(secondLab.path());
        QVERIFY(connectOnce(lab, asked));
        QCOMPARE(asked.questions.size(), 2);
        const CertificateQuestion q = asked.questions.last();
        QVERIFY(q.changed);
        QCOMPARE(q.oldFingerprint, firstFingerprint);
        QVERIFY(q.fingerprint != firstFingerprint);
        // Accepted, the new one is what the store knows now.
        QVERIFY(connectOnce(lab, asked));
        QCOMPARE(asked.questions.size(), 2);
    }
};

CORVANA_TEST(ConsoleCertificateTest)
#include "tst_ConsoleCertificates.moc"
