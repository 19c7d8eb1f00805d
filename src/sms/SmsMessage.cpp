/*
 * Scans the body for codes once at construction; code that changes `body` later must call
 * findCodes() to keep them in step.
 */
#include "sms/SmsMessage.h"

#include "sms/OtpFinder.h"
#include "text/Text.h"

SmsMessage::SmsMessage(qint64 id, QString sender, QString body, qint64 date)
    : id(id), sender(std::move(sender)), body(std::move(body)), date(date) {
    findCodes();
}

void SmsMessage::findCodes() {
    m_codes = OtpFinder::codes(body);
}

QDateTime SmsMessage::received() const {
    return QDateTime::fromMSecsSinceEpoch(date, Qt::UTC);
}

// The found codes take no part in equality.
bool operator==(const SmsMessage& a, const SmsMessage& b) {
    return a.id == b.id && Text::equals(a.sender, b.sender) && Text::equals(a.body, b.body) &&
           a.date == b.date;
}
