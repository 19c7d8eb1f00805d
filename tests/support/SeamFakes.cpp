/*
 * Builds a raw TXT record in which each entry is a length byte followed by key=value: id "p1"
 * becomes the byte 5, then "id=p1".
 */
#include "support/SeamFakes.h"

QByteArray txtRecord(const Phone& phone) {
    QByteArray data;
    const auto add = [&](const QByteArray& key, const QString& value) {
        const QByteArray entry = key + '=' + value.toUtf8();
        data.append(char(entry.size()));
        data.append(entry);
    };
    add("id", phone.id);
    add("fingerprint", phone.fingerprint);
    add("name", phone.name);
    if (phone.model)
        add("model", *phone.model);
    return data;
}
