/*
 * Derives an item's file name from its listed name and compares items member by member.
 */
#include "protocol/Media.h"

#include "text/Text.h"

QString Media::fileName() const {
    QStringView rest(name);
    // "a/b.jpg/" gives "b.jpg"; "/" shrinks to nothing and, with id 7, gives "media-7".
    while (rest.endsWith(u'/'))
        rest.chop(1);
    const qsizetype slash = rest.lastIndexOf(u'/');
    const QStringView last = slash < 0 ? rest : rest.mid(slash + 1);
    if (last.isEmpty() || last == u"." || last == u"..")
        return QStringLiteral("media-") + QString::number(id);
    return last.toString();
}

bool operator==(const Media& a, const Media& b) {
    return a.id == b.id && Text::equals(a.name, b.name) && Text::equals(a.mime, b.mime) &&
           a.size == b.size && a.added == b.added && a.duration == b.duration;
}
