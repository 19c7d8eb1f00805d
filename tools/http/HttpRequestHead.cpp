/*
 * Turns the bytes at the front of a receive buffer into a request head, without removing them from
 * the buffer. Once the blank line is found the status is Malformed until the checks pass, so a
 * bare early return reports a bad request. HttpConnection adds the head's size and contentLength
 * to know how many bytes the whole request takes.
 */
#include "HttpRequestHead.h"

#include <QList>

bool HttpRequestHead::closeAfterReply() const {
    const QByteArray connection = header("connection").toLower();
    return version == "HTTP/1.0" ? !connection.contains("keep-alive")
                                 : connection.contains("close");
}

HttpHeadParse parseRequestHead(const QByteArray& buffer, qsizetype maxHead) {
    using Status = HttpHeadParse::Status;
    HttpHeadParse result;
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        result.status = buffer.size() > maxHead ? Status::TooLarge : Status::Incomplete;
        return result;
    }
    result.status = Status::Malformed;
    // Splitting on LF leaves a CR at the end of the lines, which trimmed() removes.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1."))
        return result;
    HttpRequestHead& head = result.head;
    head.method = requestLine[0];
    head.target = requestLine[1];
    head.version = requestLine[2];
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return result;
        head.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
    }
    if (!head.header("transfer-encoding").isEmpty()) {
        result.status = Status::ChunkedBody;
        return result;
    }
    if (head.headers.contains("content-length")) {
        bool ok = false;
        head.contentLength = head.header("content-length").toLongLong(&ok);
        if (!ok || head.contentLength < 0)
            return result;
    }
    // The 4 is the CRLF CRLF itself: with headEnd 30, the body starts at offset 34.
    head.size = headEnd + 4;
    result.status = Status::Complete;
    return result;
}
