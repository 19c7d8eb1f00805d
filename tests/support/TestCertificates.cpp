/*
 * Creates two key and certificate pairs by running openssl in a temporary folder, then keeps them
 * in memory for the rest of the program. The first call that needs an identity generates both;
 * later calls return references to the same objects. Failures are thrown as exceptions, so a
 * caller never gets a null certificate or key.
 */
#include "support/TestCertificates.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

namespace {

// Writes <name>.key and <name>.crt into the folder and loads them back. The key is left
// unencrypted (-nodes), so it can be read without a passphrase.
TestCertificates::Identity makeIdentity(const QTemporaryDir& dir, const QString& name) {
    const QString keyPath = dir.filePath(name + QStringLiteral(".key"));
    const QString certPath = dir.filePath(name + QStringLiteral(".crt"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), keyPath, QStringLiteral("-out"), certPath,
                   QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=some-other-host")});
    // waitForFinished is also false when openssl could not be started, so a missing program ends
    // here too.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0)
        throw std::runtime_error("openssl failed: " + openssl.readAllStandardError().toStdString());
    QFile keyFile(keyPath);
    QFile certFile(certPath);
    if (!keyFile.open(QIODevice::ReadOnly) || !certFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read the test certificate");
    TestCertificates::Identity identity{QSslCertificate(certFile.readAll(), QSsl::Pem),
                                        QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem)};
    // Qt reports PEM it cannot parse as a null object and not as an error, hence this separate
    // check.
    if (identity.certificate.isNull() || identity.key.isNull())
        throw std::runtime_error("openssl made an unreadable certificate");
    return identity;
}

struct Identities {
    Identities() {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder for test certificates");
        a = makeIdentity(dir, QStringLiteral("a"));
        b = makeIdentity(dir, QStringLiteral("b"));
    }
    QTemporaryDir dir;
    TestCertificates::Identity a;
    TestCertificates::Identity b;
};

const Identities& identities() {
    // A local static is built once, even with several threads calling. If the constructor throws,
    // nothing is kept and the next call tries again.
    static const Identities made;
    return made;
}

} // namespace

namespace TestCertificates {

const Identity& leafA() {
    return identities().a;
}

const Identity& leafB() {
    return identities().b;
}

QList<QSslCertificate> chainAB() {
    return {leafA().certificate, leafB().certificate};
}

// The DER bytes are hashed, not the PEM text, so line breaks and armour do not affect the result,
// which is 64 characters long.
QString fingerprint(const QSslCertificate& certificate) {
    return QString::fromLatin1(
        QCryptographicHash::hash(certificate.toDer(), QCryptographicHash::Sha256).toHex());
}

} // namespace TestCertificates
