/*
 * Fixed strings of the phone protocol: the DNS-SD service type and domain that discovery browses
 * for, and the versioned HTTP paths for requests.
 */
#pragma once

#include <QString>

// Constants of the phone protocol.
namespace OrrilaProtocol {
inline const QString serviceType = QStringLiteral("_orrila._tcp.");
inline const QString domain = QStringLiteral("local.");
inline const QString pagePath = QStringLiteral("/v1/media");
inline const QString pairPath = QStringLiteral("/v1/pair");
inline const QString clipboardPath = QStringLiteral("/v1/clipboard");
inline const QString smsPath = QStringLiteral("/v1/sms");
} // namespace OrrilaProtocol
