#include "protocol/CertificatePin.h"

#include <QCryptographicHash>

namespace CertificatePin {

QString fingerprint(const QSslCertificate& certificate) {
    return QString::fromLatin1(
        QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

bool matches(const QSslCertificate& leaf, const QString& advertised) {
    if (leaf.isNull())
        return false;
    return fingerprint(leaf) == advertised;
}

} // namespace CertificatePin
