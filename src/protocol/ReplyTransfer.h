#pragma once

#include "protocol/Cancellation.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <chrono>

class QFile;

// Watches one phone reply from sending to finish. It refuses a connection whose certificate does
// not carry the phone's fingerprint (before any request byte leaves), keeps the body bounded (in
// memory up to a limit, or streamed into a file), enforces the idle and overall time limits, and
// aborts on cancellation. It only records why it aborted; the client turns that into the error.
//
// abort() finishes the reply synchronously, and the awaiting coroutine resumes inside it: nothing
// here touches its own state after calling abort().
class ReplyTransfer : public QObject {
    Q_OBJECT
public:
    enum class Abort { none, cancelled, timedOut, tooLarge, fileError };

    struct Limits {
        std::chrono::milliseconds idle;
        std::chrono::milliseconds overall;
        // For bodies read into memory; more is refused.
        qint64 maxBodyBytes;
    };

    // With `file`, a 200 reply's body is written there instead of being kept; other bodies are
    // dropped.
    ReplyTransfer(QNetworkReply* reply, const QString& fingerprint, Limits limits,
                  const CancelToken& cancel, QFile* file = nullptr);
    ~ReplyTransfer() override;

    // Aborts the reply as a cancellation.
    void cancel();
    // Called once the reply finished: reads what is left and stops the clocks.
    void finish();

    [[nodiscard]] bool isWatching(const QNetworkReply* reply) const { return m_reply == reply; }
    [[nodiscard]] Abort aborted() const { return m_aborted; }
    [[nodiscard]] QString fileErrorText() const { return m_fileError; }
    [[nodiscard]] const QByteArray& body() const { return m_body; }

    // Bytes Qt may hold for a reply before we read them; also the size of our file writes.
    static constexpr qint64 readBufferBytes = 1024 * 1024;

private:
    void checkPeer();
    void checkAnnouncedLength();
    void readBody();
    void readIntoMemory();
    void readIntoFile();
    void abortFor(Abort reason);

    QPointer<QNetworkReply> m_reply;
    QString m_fingerprint;
    Limits m_limits;
    CancelToken m_cancel;
    int m_cancelHook = 0;
    QFile* m_file;
    QTimer m_idle;
    QTimer m_overall;
    Abort m_aborted = Abort::none;
    QString m_fileError;
    QByteArray m_body;
    QByteArray m_chunk;
};
