#pragma once

#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

// Self-signed test identities made once per test program with the openssl command line. Both name
// a host other than 127.0.0.1, so only a fingerprint check can accept them.
namespace TestCertificates {
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

[[nodiscard]] const Identity& leafA();
[[nodiscard]] const Identity& leafB();
// The chain [A, B] as a server would present it (with A's key): the leaf is A.
[[nodiscard]] QList<QSslCertificate> chainAB();
// SHA-256 of the certificate's DER, lower-case hex.
[[nodiscard]] QString fingerprint(const QSslCertificate& certificate);
} // namespace TestCertificates
