#pragma once

#include "protocol/Phone.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The phone one resolved DNS-SD service describes, whichever way its records came: discovery's
// resolution or a unicast answer of the phone's responder. `txt` is the raw TXT data
// (length-prefixed "key=value" strings); `instance` the service's instance name, whose
// "Orrila " prefix stands in for a missing or empty name. Absent when the records do not make a
// usable phone (no id, no well-formed fingerprint, no port, text that is not UTF-8).
[[nodiscard]] std::optional<Phone> phoneFromService(const QString& instance, const QString& host,
                                                    qint64 port, const QByteArray& txt);
