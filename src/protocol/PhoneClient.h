#pragma once

#include "protocol/Cancellation.h"
#include "protocol/Media.h"
#include "protocol/Phone.h"
#include "sms/SmsMessage.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QObject>
#include <QString>
#include <optional>

class QNetworkAccessManager;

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
    // The caller owns the file from then on. On any failure the file is deleted.
    QCoro::Task<QString> download(Media media, QString directory, CancelToken cancel = {});
    QCoro::Task<void> sendClipboard(QString text, CancelToken cancel = {});
    QCoro::Task<std::optional<QString>> phoneClipboard(CancelToken cancel = {});

    // Cancels every request in flight or waiting; they fail with the cancellation error.
    void close();

private:
    Phone m_phone;
    QNetworkAccessManager* m_network = nullptr;
};
