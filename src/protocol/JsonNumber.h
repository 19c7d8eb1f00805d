#pragma once

#include <QJsonValue>
#include <optional>

// A JSON number that holds a whole value within the signed 64-bit range (42, 42.0 and 1e3 do;
// 42.5 and 2^63 do not); nothing for any other value.
[[nodiscard]] std::optional<qint64> wholeNumber(const QJsonValue& value);
