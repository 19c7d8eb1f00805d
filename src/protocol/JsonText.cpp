/*
 * A search past any leading mark decides whether to rewrite; without a later mark the input
 * returns unchanged.
 */
#include "protocol/JsonText.h"

namespace JsonText {

QByteArray withEscapedByteOrderMarks(const QByteArray& json) {
    static const QByteArray raw("\xEF\xBB\xBF");
    const qsizetype from = json.startsWith(raw) ? raw.size() : 0;
    if (json.indexOf(raw, from) < 0)
        return json;
    return json.left(from) + json.mid(from).replace(raw, QByteArrayLiteral("\\ufeff"));
}

} // namespace JsonText
