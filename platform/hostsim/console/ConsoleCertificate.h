#pragma once
// The TLS identity of a lab's console services: one self-signed certificate and its key,
// made the first time a lab runs and kept in the lab's state folder, so that a console
// client that accepted it once recognises it on every later run.
#include <QString>

namespace hostsim {

struct ConsoleCertificate {
    QString certificatePem;
    QString privateKeyPem;
    QString error; // empty when the pair is there

    bool ok() const { return error.isEmpty(); }

    // The pair in folder ("console-certificate.pem", "console-key.pem"); made and written
    // there when either is missing or unreadable. The key file is readable by its owner only.
    static ConsoleCertificate LoadOrCreate(const QString &folder);
};

} // namespace hostsim
