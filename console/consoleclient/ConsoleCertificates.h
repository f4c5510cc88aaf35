#pragma once
// The host's identity check of a console connection. A certificate that chains to a trusted
// authority and names the host is accepted silently; otherwise FreeRDP's certificate store
// (the user's known hosts) decides: a certificate stored for the host and its console port is
// accepted, an unknown one or one that differs from the stored one is put to the user, who
// may accept it for this connection only, accept it for good (stored), or refuse it.
#include <QString>
#include <functional>

struct rdp_settings;

namespace corvana {

struct CertificateQuestion {
    QString host; // the host's name as the console connects to it
    quint16 port = 0;
    QString commonName;
    QString subject;
    QString issuer;
    QString fingerprint; // SHA-256, colon-separated hex
    bool nameMismatch = false; // the certificate names another host
    bool changed = false;      // it differs from the one stored for the host
    QString oldSubject;        // the stored one's, when changed
    QString oldIssuer;
    QString oldFingerprint;
};

enum class CertificateAnswer { Refuse, AcceptOnce, AcceptAndRemember };

// Answers a question; called on the thread that connects, which waits for the answer.
using CertificateAsker = std::function<CertificateAnswer(const CertificateQuestion &)>;

// Checks a certificate (PEM) for host:port; true when the connection may go on. settings
// locate the certificate store.
bool VerifyConsoleCertificate(rdp_settings *settings, const QByteArray &pem, const QString &host, quint16 port,
                              const CertificateAsker &ask);

} // namespace corvana
