#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QString>

// The phone's certificate is judged by its fingerprint alone: the SHA-256 of the leaf's DER
// encoding as 64 lower-case hex digits, compared exactly with the advertised text (so an
// upper-case advertisement never matches). Issuer, dates and host name are not looked at.
namespace CertificatePin {
[[nodiscard]] QString fingerprint(const QSslCertificate& certificate);
[[nodiscard]] bool matches(const QSslCertificate& leaf, const QString& advertised);
// The same check on the leaf's DER bytes, as the TLS handshake hands them over.
[[nodiscard]] bool matchesDer(const QByteArray& der, QByteArrayView advertised);
} // namespace CertificatePin
