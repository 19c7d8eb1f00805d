#pragma once

#include "protocol/Media.h"
#include "sms/SmsMessage.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Strict decoding of the phone's JSON replies: every listed member present with its exact type,
// integers whole and within 64 bits, unknown members ignored, and any failure fails the whole
// reply with a DecodingError.
namespace Decoding {
[[nodiscard]] MediaPage mediaPage(const QByteArray& body);
// A guess, read from the bytes without decoding the page: its last item, when its "more" is true
// and that item decodes. Absent for anything else. The page itself may still fail to decode.
[[nodiscard]] std::optional<Media> lastItemIfMore(const QByteArray& body);
[[nodiscard]] SmsPage smsPage(const QByteArray& body);
// The pairing reply's token.
[[nodiscard]] QString pairingToken(const QByteArray& body);
// The clipboard reply's text; absent when the member is missing or null.
[[nodiscard]] std::optional<QString> clipboardText(const QByteArray& body);
// The "error" text of an error reply: a JSON object whose every member is a string.
[[nodiscard]] std::optional<QString> errorText(const QByteArray& body);

[[nodiscard]] QByteArray pairingRequest(const QString& code);
[[nodiscard]] QByteArray clipboardRequest(const QString& text);
} // namespace Decoding
