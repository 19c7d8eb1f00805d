#pragma once

#include "protocol/Cancellation.h"
#include "protocol/Media.h"
#include "protocol/Phone.h"
#include "sms/SmsMessage.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class OriginalDownload;
class ReplyTransfer;
class RequestGate;

// The HTTPS client of one phone. Every connection is pinned to the phone's advertised certificate
// fingerprint; at most 4 requests are on the wire at once and the rest wait in order. The bearer
// token lives only here, in memory.
//
// Every request can be cancelled through its CancelToken: the request is aborted (or leaves the
// queue) and fails at once with TransportError::cancelled(). A refused certificate fails the same
// way. Other failures: MediaFailure, TransportError, DecodingError, FileError.
class PhoneClient : public QObject {
    Q_OBJECT
public:
    static constexpr int maxConcurrentRequests = 4;
    // Bodies read into memory (pages, pairing, clipboard, thumbnails, error bodies) larger than
    // this fail with invalidResponse instead of growing without bound.
    static constexpr qint64 maxReplyBytes = 64 * 1024 * 1024;

    explicit PhoneClient(Phone phone, QObject* parent = nullptr);
    ~PhoneClient() override;

    [[nodiscard]] const Phone& phone() const { return m_phone; }

    QCoro::Task<void> pair(QString code, CancelToken cancel = {});
    QCoro::Task<MediaPage> page(std::optional<Media> after, CancelToken cancel = {});
    QCoro::Task<SmsPage> smsPage(std::optional<SmsMessage> after, CancelToken cancel = {});
    QCoro::Task<QImage> thumbnail(Media media, CancelToken cancel = {});
    // Streams the original into a new hidden temporary file inside `directory` (the caller passes
    // the destination's folder, so moving it into place is a rename) and returns that file's path.
    // The caller owns the file from then on. On any failure the file is deleted. The transfer
    // runs on a worker thread (OriginalDownload) and takes one of the 4 places while it runs.
    QCoro::Task<QString> download(Media media, QString directory, CancelToken cancel = {});
    QCoro::Task<void> sendClipboard(QString text, CancelToken cancel = {});
    QCoro::Task<std::optional<QString>> phoneClipboard(CancelToken cancel = {});

    // Cancels every request in flight or waiting; they fail with the cancellation error.
    void close();

private:
    friend class PhoneClientTestAccess;

    struct Reply {
        int status = 0;
        QByteArray body;
    };

    [[nodiscard]] QNetworkRequest makeRequest(const QString& path, bool json) const;
    // Sends one request through the gate and waits for the whole reply. Throws the cancellation,
    // transport and size errors; an HTTP status is returned, not judged.
    QCoro::Task<Reply> send(QString path, QByteArray method, QByteArray body, CancelToken cancel);
    [[nodiscard]] std::shared_ptr<const QString> token() const;

    Phone m_phone;
    QNetworkAccessManager* m_network = nullptr;
    std::unique_ptr<RequestGate> m_gate;
    QList<QPointer<ReplyTransfer>> m_transfers;
    QList<QPointer<OriginalDownload>> m_downloads;
    bool m_closed = false;
    // Replaced whole under the lock, so a request carries the old token or the new one.
    mutable QMutex m_tokenLock;
    std::shared_ptr<const QString> m_token;
    // Qt's nearest match of a request timeout is an idle limit on the transfer.
    std::chrono::milliseconds m_idleTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds m_transferLimit{std::chrono::seconds(1800)};
};
