/*
 * Loads a PEM certificate and its private key from a folder, or makes a self-signed RSA pair with
 * OpenSSL and stores it there. LoadOrCreate tries readPair first; only when that fails does it
 * make the folder, call create and write the two files. Failures travel in the result's error
 * string, which ok() looks at, so a pair that was made but could not be stored comes back with its
 * texts filled in and ok() false.
 */
#include "platform/hostsim/console/ConsoleCertificate.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace hostsim {

namespace {

const char *const kCertificateFile = "console-certificate.pem";
const char *const kKeyFile = "console-key.pem";

// Carries the OpenSSL free function as a template argument, so the smart pointers below need no
// function pointer of their own and each early return frees what was made so far.
template <typename T, void (*Free)(T *)>
struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

// Takes the oldest entry off this thread's OpenSSL error queue and puts its text after what; later
// entries stay queued.
QString sslError(const char *what)
{
    const unsigned long e = ERR_get_error();
    char text[256] = {};
    ERR_error_string_n(e, text, sizeof text);
    return QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromLatin1(text));
}

// Runs write against a memory BIO and copies the bytes out before the BIO is freed, because
// BIO_get_mem_data only lends a pointer into it. An empty string means failure.
QString pemOf(const std::function<int(BIO *)> &write)
{
    Bio bio(BIO_new(BIO_s_mem()));
    if (!bio || write(bio.get()) != 1)
        return {};
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio.get(), &data);
    return QString::fromLatin1(data, int(n));
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, so the extension made here is freed whether or not it was added.
bool addExtension(X509 *cert, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// Builds the pair in memory only. The steps are chained with &&, so the first failure skips the
// rest, and the signature comes last because it covers the fields set before it.
ConsoleCertificate create()
{
    ConsoleCertificate r;
    PKey key(EVP_RSA_gen(2048));
    if (!key) {
        r.error = sslError("the key could not be made");
        return r;
    }
    Cert cert(X509_new());
    unsigned char serial[16];
    if (!cert || RAND_bytes(serial, sizeof serial) != 1) {
        r.error = sslError("the certificate could not be made");
        return r;
    }
    // The bytes are read big-endian, so the first one holds the top bits: 0xF3 becomes 0x73, and
    // the number stays below 2^127, which DER stores in 16 bytes.
    serial[0] &= 0x7F; // a positive serial number
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    // Writes into the certificate's own serial number, so asn is borrowed and must not be freed,
    // while bn belongs to this function.
    ASN1_INTEGER *asn = bn ? BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())) : nullptr;
    BN_free(bn);
    X509_NAME *name = X509_get_subject_name(cert.get());
    // Version 2 means X.509 v3, which extensions need. The validity starts 24 hours back, so that
    // a client whose clock runs behind does not find it not yet valid, and lasts 10 * 366 = 3660
    // days.
    const bool ok = asn && X509_set_version(cert.get(), 2) == 1
                    && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24L * 3600) != nullptr
                    && X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 366 * 24 * 3600) != nullptr
                    && X509_set_pubkey(cert.get(), key.get()) == 1
                    && X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                                  reinterpret_cast<const unsigned char *>("Corvana simulated lab"), -1, -1, 0) == 1
                    && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                  reinterpret_cast<const unsigned char *>("Virtual machine consoles"), -1, -1, 0) == 1
                    && X509_set_issuer_name(cert.get(), name) == 1
                    && addExtension(cert.get(), NID_basic_constraints, "critical,CA:FALSE")
                    && addExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment")
                    && addExtension(cert.get(), NID_ext_key_usage, "serverAuth")
                    && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!ok) {
        r.error = sslError("the certificate could not be made");
        return r;
    }
    r.certificatePem = pemOf([&](BIO *b) { return PEM_write_bio_X509(b, cert.get()); });
    r.privateKeyPem = pemOf([&](BIO *b) {
        return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    if (r.certificatePem.isEmpty() || r.privateKeyPem.isEmpty())
        r.error = sslError("the certificate could not be written out");
    return r;
}

// The pair, when both files hold a certificate and the key that belongs to it.
bool readPair(const QString &folder, ConsoleCertificate &r)
{
    QFile certFile(QDir(folder).filePath(QLatin1String(kCertificateFile)));
    QFile keyFile(QDir(folder).filePath(QLatin1String(kKeyFile)));
    if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
        return false;
    const QByteArray certPem = certFile.readAll();
    const QByteArray keyPem = keyFile.readAll();
    Bio certBio(BIO_new_mem_buf(certPem.constData(), int(certPem.size())));
    Bio keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())));
    Cert cert(certBio ? PEM_read_bio_X509(certBio.get(), nullptr, nullptr, nullptr) : nullptr);
    PKey key(keyBio ? PEM_read_bio_PrivateKey(keyBio.get(), nullptr, nullptr, nullptr) : nullptr);
    // The key must match the certificate's public key, not just parse. The queue is cleared so
    // that a later sslError does not report these errors; r is still untouched here.
    if (!cert || !key || X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        return false;
    }
    r.certificatePem = QString::fromLatin1(certPem);
    r.privateKeyPem = QString::fromLatin1(keyPem);
    return true;
}

// QSaveFile writes a temporary file that commit renames over path, so a failure leaves an earlier
// file as it was. The permissions are set before the text goes in.
bool writeFile(const QString &path, const QString &text, QFileDevice::Permissions permissions, QString &error)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(permissions)
        || f.write(text.toLatin1()) < 0 || !f.commit()) {
        error = QStringLiteral("%1 could not be written: %2").arg(path, f.errorString());
        return false;
    }
    return true;
}

} // namespace

ConsoleCertificate ConsoleCertificate::LoadOrCreate(const QString &folder)
{
    ConsoleCertificate r;
    if (readPair(folder, r))
        return r;
    // Also succeeds when the folder is already there, as when just one of the files is gone.
    if (!QDir().mkpath(folder)) {
        r.error = QStringLiteral("The folder %1 could not be made.").arg(folder);
        return r;
    }
    r = create();
    if (!r.ok())
        return r;
    const QDir dir(folder);
    // The key first: a certificate without its key would be made again next time anyway.
    if (!writeFile(dir.filePath(QLatin1String(kKeyFile)), r.privateKeyPem,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner, r.error)
        || !writeFile(dir.filePath(QLatin1String(kCertificateFile)), r.certificatePem,
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther,
                      r.error))
        return r;
    return r;
}

} // namespace hostsim
