/*
 * Hashes a certificate's DER bytes with SHA-256 and compares the hex digits with the advertised
 * text.
 */
#include "protocol/CertificatePin.h"

#include <QCryptographicHash>

namespace CertificatePin {

QString fingerprint(const QSslCertificate& certificate) {
    return QString::fromLatin1(
        QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

bool matches(const QSslCertificate& leaf, const QString& advertised) {
    return !leaf.isNull() && matchesDer(leaf.toDer(), advertised.toLatin1());
}

bool matchesDer(const QByteArray& der, QByteArrayView advertised) {
    // Even no bytes have a SHA-256 digest, so an empty encoding is refused before hashing.
    if (der.isEmpty())
        return false;
    return QCryptographicHash::hash(der, QCryptographicHash::Sha256).toHex() == advertised;
}

} // namespace CertificatePin
