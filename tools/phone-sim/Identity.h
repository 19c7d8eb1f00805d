#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <optional>

// The phone's TLS identity: a self-signed certificate with its key, and the phone id.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
    QString fingerprint; // SHA-256 of the certificate's DER, lower-case hex
    QString phoneId;
};

// Loads the identity kept in `stateDir`, creating what is missing; with an empty `stateDir` makes
// a fresh one. `requestedId`, when given (also empty), overrides the phone id. Returns false with
// `error`.
bool loadIdentity(const QString& stateDir, const std::optional<QString>& requestedId, Identity& out,
                  QString& error);
