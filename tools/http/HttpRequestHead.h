#pragma once

#include <QByteArray>
#include <QHash>

// The head of one HTTP/1.1 request: request line, header fields and the body's length.
struct HttpRequestHead {
    QByteArray method;
    QByteArray target;                     // as sent: path and query, still encoded
    QByteArray version;                    // "HTTP/1.0" or "HTTP/1.1"
    QHash<QByteArray, QByteArray> headers; // names in lower case
    qint64 contentLength = 0;
    qsizetype size = 0; // bytes of the head with its blank line: the body starts here

    [[nodiscard]] QByteArray header(const char* lowerName) const {
        return headers.value(QByteArray(lowerName));
    }
    // HTTP/1.0 closes unless asked to keep the connection alive, HTTP/1.1 only when asked to.
    [[nodiscard]] bool closeAfterReply() const;
};

struct HttpHeadParse {
    enum class Status {
        Complete,
        Incomplete, // no blank line yet
        TooLarge,   // no blank line within the allowed head size
        Malformed,
        ChunkedBody, // a body framed by Transfer-Encoding, which neither server reads
    };
    Status status = Status::Incomplete;
    HttpRequestHead head; // set when Complete
};

// Reads the request head at the start of `buffer`; the body, if any, follows it there.
[[nodiscard]] HttpHeadParse parseRequestHead(const QByteArray& buffer, qsizetype maxHead);
