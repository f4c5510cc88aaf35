/*
 * Decides whether a console connection may go on with the certificate its host presented. The PEM
 * text is parsed into a leaf and its chain, and the leaf's names are compared with the host. A
 * matching name with a chain that verifies passes at once; otherwise the stored entry for host and
 * port is consulted, and only a missing or different entry leads to a question. Text without a
 * readable certificate, or a store that cannot be opened, ends in refusal.
 */
#include "console/consoleclient/ConsoleCertificates.h"

#include <freerdp/crypto/certificate.h>
#include <freerdp/crypto/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <memory>

namespace corvana {

namespace {

// Takes ownership of a C string from FreeRDP and frees it after copying; null gives an empty
// string.
QString take(char *s)
{
    const QString r = s ? QString::fromUtf8(s) : QString();
    free(s);
    return r;
}

// The certificate and the chain after it, from the PEM text FreeRDP hands over.
struct PemCertificate : crypto_cert_struct {
    // The first certificate in the text becomes the leaf and the following ones the chain. px509
    // stays null if nothing can be read, which the caller must check.
    explicit PemCertificate(const QByteArray &pem)
    {
        px509 = nullptr;
        px509chain = nullptr;
        BIO *bio = BIO_new_mem_buf(pem.constData(), int(pem.size()));
        if (!bio)
            return;
        px509 = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        while (X509 *next = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
            if (!px509chain)
                px509chain = sk_X509_new_null();
            // A successful push hands the certificate to the stack; if it fails, nobody else owns
            // it and it is freed here.
            if (!px509chain || !sk_X509_push(px509chain, next))
                X509_free(next);
        }
        ERR_clear_error(); // the end of the text reads as an error
        BIO_free(bio);
    }
    ~PemCertificate()
    {
        X509_free(px509);
        if (px509chain)
            sk_X509_pop_free(px509chain, X509_free);
    }
    // A copy would hold the same pointers, and both destructors would free them.
    PemCertificate(const PemCertificate &) = delete;
    PemCertificate &operator=(const PemCertificate &) = delete;
};

// For *.example.org, the host hv1.example.org is cut at its first dot to .example.org and matches.
// The host a.b.example.org leaves .b.example.org and fails, as does a host without a dot.
bool namesHost(const QString &name, const QString &host)
{
    if (name.compare(host, Qt::CaseInsensitive) == 0)
        return true;
    // "*.example.org" stands for one label.
    if (!name.startsWith(QLatin1String("*.")))
        return false;
    const qsizetype dot = host.indexOf(QLatin1Char('.'));
    return dot > 0 && host.mid(dot).compare(name.mid(1), Qt::CaseInsensitive) == 0;
}

} // namespace

bool VerifyConsoleCertificate(rdpSettings *settings, const QByteArray &pem, const QString &host, quint16 port,
                              const CertificateAsker &ask)
{
    PemCertificate parsed(pem);
    CryptoCert cert = &parsed;
    if (!cert->px509)
        return false;
    std::unique_ptr<rdpCertificateStore, void (*)(rdpCertificateStore *)> store(certificate_store_new(settings),
                                                                              certificate_store_free);
    if (!store)
        return false;
    const QByteArray hostUtf8 = host.toUtf8();

    CertificateQuestion q;
    q.host = host;
    q.port = port;
    int length = 0;
    q.commonName = take(crypto_cert_subject_common_name(cert->px509, &length));
    q.subject = take(crypto_cert_subject(cert->px509));
    q.issuer = take(crypto_cert_issuer(cert->px509));
    q.fingerprint = take(crypto_cert_fingerprint(cert->px509));
    QStringList names{q.commonName};
    int count = 0;
    int *lengths = nullptr;
    if (char **dns = crypto_cert_get_dns_names(cert->px509, &count, &lengths)) {
        for (int i = 0; i < count; ++i)
            names << QString::fromUtf8(dns[i], lengths[i]);
        crypto_cert_dns_names_free(count, lengths, dns);
    }
    q.nameMismatch = std::none_of(names.cbegin(), names.cend(), [&](const QString &n) { return namesHost(n, host); });

    // The chain is verified only when a name fits, because a valid chain for some other host says
    // nothing about this one. A mismatch still goes on to the stored entry and the question.
    if (!q.nameMismatch && x509_verify_certificate(cert, store->path))
        return true;

    std::unique_ptr<rdpCertificateData, void (*)(rdpCertificateData *)> known(
        crypto_get_certificate_data(cert->px509, hostUtf8.constData(), port), certificate_data_free);
    if (!known)
        return false;
    // 0: stored and the same; 1: not stored; -1: stored, but another one.
    const int match = certificate_data_match(store.get(), known.get());
    if (match == 0)
        return true;
    if (match < 0) {
        q.changed = true;
        char *subject = nullptr, *issuer = nullptr, *fingerprint = nullptr;
        // If the stored entry cannot be read back, the old fields stay empty but changed remains
        // set, so the question still tells of the difference.
        if (certificate_get_stored_data(store.get(), known.get(), &subject, &issuer, &fingerprint)) {
            q.oldSubject = take(subject);
            q.oldIssuer = take(issuer);
            q.oldFingerprint = take(fingerprint);
        }
    }
    // Without an asker the answer is Refuse, so a caller that cannot ask gets only certificates
    // that verify or are already stored.
    switch (ask ? ask(q) : CertificateAnswer::Refuse) {
    case CertificateAnswer::AcceptAndRemember:
        // A differing entry is replaced and an unknown one added. The store's result is returned,
        // so failing to save the certificate also stops the connection.
        return match < 0 ? certificate_data_replace(store.get(), known.get())
                         : certificate_data_print(store.get(), known.get());
    case CertificateAnswer::AcceptOnce:
        return true;
    case CertificateAnswer::Refuse:
        break;
    }
    return false;
}

} // namespace corvana
