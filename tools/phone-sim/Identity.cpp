/*
 * Supplies the certificate, key, fingerprint and phone id of the simulated phone. loadIdentity()
 * settles on a folder, has openssl create the PEM files if needed and then reads them back, so new
 * and stored identities take the same path. Without a state folder it works in a temporary one
 * that vanishes on return, leaving only what was loaded into out. On failure out may already be
 * partly filled.
 */
#include "Identity.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

// Writes a new key and a matching self-signed certificate. The -nodes flag leaves the key without
// a passphrase, so loadIdentity() can read it unattended.
bool makeCertificate(const QString& keyPath, const QString& certPath, QString& error) {
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("3650"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=orrila-phone"), QStringLiteral("-keyout"), keyPath,
                   QStringLiteral("-out"), certPath});
    // waitForFinished() is also false when openssl could not be started, so that case and the 30 s
    // timeout share this branch with a failed run.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        error = QStringLiteral("openssl failed: %1 %2")
                    .arg(openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
        return false;
    }
    // The key is stored unencrypted, so only its owner may read it.
    QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner);
    return true;
}

// A file that cannot be opened reads as empty; the callers detect that through an empty
// certificate list, a null key or an empty id.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString randomId() {
    quint64 bits = QRandomGenerator::system()->generate64();
    // Padded so an id has 16 digits even for small numbers: 0x1f becomes "000000000000001f".
    return QString::number(bits, 16).rightJustified(16, QLatin1Char('0'));
}

} // namespace

bool loadIdentity(const QString& stateDir, const std::optional<QString>& requestedId, Identity& out,
                  QString& error) {
    // Declared at function level because its destructor deletes the folder, which must outlast the
    // reads below.
    QTemporaryDir scratch;
    QString dir = stateDir;
    if (dir.isEmpty()) {
        if (!scratch.isValid()) {
            error = QStringLiteral("cannot make a temporary folder");
            return false;
        }
        dir = scratch.path();
    } else if (!QDir().mkpath(dir)) {
        error = QStringLiteral("cannot create state folder %1").arg(dir);
        return false;
    } else {
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QDir d(dir);
    const QString keyPath = d.filePath(QStringLiteral("key.pem"));
    const QString certPath = d.filePath(QStringLiteral("cert.pem"));
    // If either file is missing both are made anew, since a key and a certificate from different
    // runs would not match. The fingerprint changes with them.
    if (!QFile::exists(keyPath) || !QFile::exists(certPath)) {
        if (!makeCertificate(keyPath, certPath, error))
            return false;
    }
    const QList<QSslCertificate> certs = QSslCertificate::fromData(readAll(certPath), QSsl::Pem);
    if (certs.isEmpty()) {
        error = QStringLiteral("cannot read certificate %1").arg(certPath);
        return false;
    }
    out.certificate = certs.first();
    out.key = QSslKey(readAll(keyPath), QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (out.key.isNull()) {
        error = QStringLiteral("cannot read EC private key %1").arg(keyPath);
        return false;
    }
    // Hashing the DER form makes the result independent of the PEM file's line breaks.
    out.fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(out.certificate.toDer(), QCryptographicHash::Sha256).toHex());

    // A requested id is not written to the state folder, so a later run without one returns to the
    // stored id.
    if (requestedId) {
        out.phoneId = *requestedId;
    } else if (stateDir.isEmpty()) {
        out.phoneId = randomId();
    } else {
        const QString idPath = d.filePath(QStringLiteral("phone-id"));
        out.phoneId = QString::fromUtf8(readAll(idPath)).trimmed();
        // A missing, empty or blank file counts as no id yet.
        if (out.phoneId.isEmpty()) {
            out.phoneId = randomId();
            // QSaveFile replaces the target only on commit(), so an interrupted write leaves no
            // half-written id.
            QSaveFile f(idPath);
            if (!f.open(QIODevice::WriteOnly) || f.write(out.phoneId.toUtf8() + '\n') < 0 ||
                !f.commit()) {
                error = QStringLiteral("cannot write %1").arg(idPath);
                return false;
            }
        }
    }
    return true;
}
