#pragma once

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

class QSslSocket;

struct HttpRequest {
    QByteArray method;
    QString path;                          // percent-decoded, without the query
    QByteArray query;                      // as sent, still encoded
    QHash<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;
    bool bodyTooLarge = false; // the body was not read; the connection closes after the reply

    [[nodiscard]] QByteArray header(const char* lowerName) const {
        return headers.value(QByteArray(lowerName));
    }
};

// How an original goes out; the odd settings exist to test clients against broken phones.
struct FileReply {
    QString path;
    QByteArray contentType;
    qint64 fromFile = 0;  // bytes of the file to send
    qint64 padding = 0;   // extra zero bytes after them
    qint64 announced = 0; // Content-Length
    bool closeAfter = false;
};

// One keep-alive HTTP/1.1 connection over TLS. Requests are handled one at a time: the next one
// is parsed only after the reply to the previous one went out.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QSslSocket* socket, QObject* parent);

    // `extraHeaders`: complete header lines, each ending in CRLF.
    void reply(int status, const QByteArray& contentType, const QByteArray& body,
               const QByteArray& extraHeaders = {});
    // Streams a file as the socket drains; false (nothing sent) when it cannot be opened.
    [[nodiscard]] bool replyFile(const FileReply& file);

signals:
    void requestReceived(HttpConnection* connection, const HttpRequest& request);
    // Once per received request: its reply went out in full, or the connection closed first.
    void requestFinished(HttpConnection* connection);
    void closed(HttpConnection* connection);

private:
    enum class State { Reading, Handling, Streaming, Closing };

    void readIncoming();
    void parseNext();
    void sendHead(int status, const QByteArray& contentType, qint64 length,
                  const QByteArray& extraHeaders = {});
    void pump();
    void replyDone();
    void finishRequest();
    void fail(int status, const char* message);

    QSslSocket* m_socket;
    QByteArray m_buffer;
    State m_state = State::Reading;
    bool m_closeAfterReply = false;
    bool m_continueSent = false;
    bool m_outstanding = false; // a request was handed out and its reply is not done
    QTimer m_idle;
    QFile m_file;
    FileReply m_stream;
    qint64 m_fileLeft = 0;
    qint64 m_paddingLeft = 0;
    QByteArray m_chunk;
};
