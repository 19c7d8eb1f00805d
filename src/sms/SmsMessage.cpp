#include "sms/SmsMessage.h"

#include "text/Text.h"

QDateTime SmsMessage::received() const {
    return QDateTime::fromMSecsSinceEpoch(date, Qt::UTC);
}

bool operator==(const SmsMessage& a, const SmsMessage& b) {
    return a.id == b.id && Text::equals(a.sender, b.sender) && Text::equals(a.body, b.body) &&
           a.date == b.date;
}
