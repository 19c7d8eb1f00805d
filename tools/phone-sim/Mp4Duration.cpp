/*
 * Finds a video's play length by walking the file's nested boxes: the top level until 'moov', then
 * its children until 'mvhd'. findChild() hops from box to box with the sizes readBox() decodes, so
 * media data is skipped by seeking. Files that cannot be opened or parsed give 0, the same as an
 * unknown length.
 */
#include "Mp4Duration.h"

#include <QFile>
#include <QtEndian>

namespace {

struct Box {
    quint32 type = 0;
    qint64 payload = 0; // offset of the payload
    qint64 end = 0;
};

bool readBox(QFile& f, qint64 at, qint64 limit, Box& box) {
    uchar head[16];
    if (at + 8 > limit || !f.seek(at) || f.read(reinterpret_cast<char*>(head), 8) != 8)
        return false;
    // The size counts the header too. A 1 means the real size follows as 64 bits, a 0 that the box
    // runs to the end of its parent.
    qint64 size = qFromBigEndian<quint32>(head);
    box.type = qFromBigEndian<quint32>(head + 4);
    box.payload = at + 8;
    if (size == 1) {
        if (f.read(reinterpret_cast<char*>(head + 8), 8) != 8)
            return false;
        size = qint64(qFromBigEndian<quint64>(head + 8));
        box.payload = at + 16;
    } else if (size == 0) {
        size = limit - at;
    }
    // A box must cover at least its own header, or findChild() would not move forward; this also
    // rejects 64-bit sizes that turn negative.
    if (size < box.payload - at || at + size > limit)
        return false;
    box.end = at + size;
    return true;
}

// Packs the letters in the byte order readBox() uses: "moov" gives 0x6d6f6f76.
constexpr quint32 fourcc(const char (&s)[5]) {
    return quint32(uchar(s[0])) << 24 | quint32(uchar(s[1])) << 16 | quint32(uchar(s[2])) << 8 |
           quint32(uchar(s[3]));
}

bool findChild(QFile& f, qint64 from, qint64 to, quint32 type, Box& found) {
    for (qint64 at = from; at < to;) {
        Box box;
        if (!readBox(f, at, to, box))
            return false;
        if (box.type == type) {
            found = box;
            return true;
        }
        at = box.end;
    }
    return false;
}

} // namespace

qint64 mp4DurationMs(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    Box moov, mvhd;
    if (!findChild(f, 0, f.size(), fourcc("moov"), moov) ||
        !findChild(f, moov.payload, moov.end, fourcc("mvhd"), mvhd) || !f.seek(mvhd.payload))
        return 0;
    const QByteArray body = f.read(32);
    if (body.size() < 20)
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(body.constData());
    quint32 timescale = 0;
    quint64 duration = 0;
    // Version 1 has 8-byte creation and modification times, which moves the timescale from offset
    // 12 to 20 and the duration from 16 to 24.
    if (p[0] == 1) {
        if (body.size() < 32)
            return 0;
        timescale = qFromBigEndian<quint32>(p + 20);
        duration = qFromBigEndian<quint64>(p + 24);
    } else {
        timescale = qFromBigEndian<quint32>(p + 12);
        duration = qFromBigEndian<quint32>(p + 16);
    }
    // All ones means an unknown length. The 2^50 cap keeps the multiplication by 1000 from
    // overflowing.
    if (timescale == 0 || duration == 0xffffffffu || duration > (quint64(1) << 50))
        return 0;
    // Duration 90000 at timescale 600 gives 150000 ms.
    return qint64(duration * 1000 / timescale);
}
