// Every decoder of a phone's replies on any bytes: each either decodes or throws DecodingError,
// never anything else, and what it decodes keeps its promises.
#include "FuzzSupport.h"

#include "protocol/Decoding.h"
#include "protocol/Errors.h"
#include "protocol/JsonText.h"
#include "sms/OtpFinder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body = fuzz::bytes(data, size);
    // The guess of a page's cursor never throws, whatever the bytes.
    (void)Decoding::lastItemIfMore(body);
    try {
        const MediaPage page = Decoding::mediaPage(body);
        for (const Media& media : page.items) {
            const QString name = media.fileName();
            fuzz::require(!name.isEmpty() && !name.contains(u'/') && name != u"." && name != u"..",
                          "a media file name is one non-empty component");
        }
    } catch (const DecodingError&) {
    }
    try {
        const SmsPage page = Decoding::smsPage(body);
        for (const SmsMessage& message : page.items) {
            fuzz::require(message.codes() == OtpFinder::codes(message.body),
                          "a decoded message carries its body's codes");
            const QStringList& codes = message.codes();
            fuzz::require(QSet<QString>(codes.begin(), codes.end()).size() == codes.size(),
                          "codes listed once");
        }
    } catch (const DecodingError&) {
    }
    try {
        (void)Decoding::pairingToken(body);
    } catch (const DecodingError&) {
    }
    try {
        (void)Decoding::clipboardText(body);
    } catch (const DecodingError&) {
    }
    (void)Decoding::errorText(body);

    // What the program sends comes back as it went, for every valid text.
    const QString text = fuzz::text(data, size);
    if (text.isValidUtf16()) {
        const std::optional<QString> echoed =
            Decoding::clipboardText(Decoding::clipboardRequest(text));
        fuzz::require(echoed && *echoed == text, "a clipboard request decodes to its text");
        const QJsonObject pairing = QJsonDocument::fromJson(JsonText::withEscapedByteOrderMarks(
                                                                Decoding::pairingRequest(text)))
                                        .object();
        fuzz::require(pairing.size() == 1 && pairing.value(u"code"_qs).toString() == text,
                      "a pairing request holds its code");
    }
    return 0;
}
