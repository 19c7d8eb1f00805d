#pragma once

#include "protocol/Cancellation.h"
#include "protocol/ConnectionLanes.h"
#include "protocol/Media.h"
#include "protocol/Phone.h"
#include "sms/SmsMessage.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QImage>
#include <QMutex>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CurlConnections;
class QThreadPool;

// The HTTPS client of one phone, on one CurlConnections: every connection is pinned inside the TLS
// handshake to the phone's advertised certificate fingerprint; at most 4 requests are on the wire
// at once, and the rest wait in order. Pairing, pages, SMS and the clipboard always find a place,
// and so do thumbnails: downloads take at most 2, so a thumbnail never waits behind originals. The
// bearer token lives here, in memory (the model may keep a copy in the desktop's secret store, by
// the user's choice). Replies are decoded (JSON, images) off the main thread, on threads of the
// client's own.
//
// Every request can be cancelled through its CancelToken: the request is aborted (or leaves the
// queue) and fails at once with TransportError::cancelled(). A refused certificate fails with
// TransportError::identityRefused(). Other failures: MediaFailure, TransportError,
// DecodingError, FileError.
class PhoneClient : public QObject {
    Q_OBJECT
public:
    static constexpr int maxConcurrentRequests = 4; // CurlConnections::maxConnections
    // Of those, thumbnails and downloads together.
    static constexpr int maxConcurrentTransfers = 3; // ConnectionLanes::mostTransfers
    // Of those, downloads.
    static constexpr int maxConcurrentDownloads = 2; // ConnectionLanes::mostOriginals
    // JSON bodies (pages, pairing, clipboard, error replies) larger than this fail with
    // invalidResponse, at once when announced.
    static constexpr qint64 maxReplyBytes = 8 * 1024 * 1024;
    // The same for a thumbnail's bytes.
    static constexpr qint64 maxThumbnailBytes = 4 * 1024 * 1024;
    // Clipboard text, either way, in bytes of UTF-8.
    static constexpr qint64 clipboardLimitBytes = 65536;
    // The largest tile edge in points; thumbnails are decoded to cover it in device pixels.
    static constexpr int tilePoints = 180;

    explicit PhoneClient(Phone phone, QObject* parent = nullptr);
    ~PhoneClient() override;

    [[nodiscard]] const Phone& phone() const { return m_phone; }
    // The phone is reached at another of its addresses: the requests that follow go there.
    void setAddress(const QString& address) { m_phone.address = address; }

    // Device pixels per point that thumbnails are decoded for, 1 until whoever knows the screens
    // says otherwise.
    void setThumbnailScale(qreal scale);
    // The tiles' edge in points, at most tilePoints (the default): a thumbnail decoded to the
    // tile's own pixels is drawn unscaled. Anything not above 0 is ignored.
    void setTilePoints(qreal points);
    [[nodiscard]] int thumbnailSide() const { return m_thumbnailSide; }

    QCoro::Task<void> pair(QString code, CancelToken cancel = {});
    // The token the last pairing gave, empty before; and a token kept from an earlier pairing,
    // which the phone judges with the next request (a 401 when it no longer takes it).
    [[nodiscard]] QString token() const;
    void useToken(QString token);
    // `nextAfter`, if given, hears the page's last item as soon as the reply is in and says more
    // follow, before the page is decoded, so the next page can be asked for meanwhile. It is a
    // guess read from the bytes: the decoded page is what counts.
    using NextCursor = std::function<void(const Media& last)>;
    QCoro::Task<MediaPage> page(std::optional<Media> after, CancelToken cancel = {},
                                NextCursor nextAfter = {});
    QCoro::Task<SmsPage> smsPage(std::optional<SmsMessage> after, CancelToken cancel = {});
    QCoro::Task<QImage> thumbnail(Media media, CancelToken cancel = {});
    // Streams the original into `file`, an empty file open for writing that the caller owns and
    // keeps open until this ends (the store's temporary file: OriginalSave). Never more than
    // `media.size` bytes are written, and it succeeds only when the file then holds exactly that
    // many. On failure the caller drops what was written. `progress` hears the bytes written so
    // far, on this thread, a few times a second at most.
    using Progress = std::function<void(qint64 written)>;
    QCoro::Task<void> download(Media media, int file, CancelToken cancel = {},
                               Progress progress = {});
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
    struct Outgoing {
        explicit Outgoing(QString path, QByteArray method = "GET", QByteArray body = {})
            : path(std::move(path)), method(std::move(method)), body(std::move(body)) {}
        QString path;
        QByteArray method;
        QByteArray body;
        qint64 maxBodyBytes = maxReplyBytes;
        int fd = -1;
        qint64 maxFileBytes = 0;
        Progress progress;
        ConnectionLanes::Lane lane = ConnectionLanes::Lane::interactive;
        // Hears a reply's status and body on the connections' worker as soon as it is in.
        std::function<void(int status, const QByteArray& body)> arrived;
    };

    [[nodiscard]] QByteArray makeUrl(const QString& path) const;

    // Sends one request through the connections and waits for the whole reply. Throws the
    // cancellation, identity, transport, size and file errors; an HTTP status is returned, not
    // judged.
    QCoro::Task<Reply> send(Outgoing outgoing, CancelToken cancel);
    // The one path of every request answered with JSON or an image: sends, then on `pool` checks
    // the status (only 200 succeeds, with the phone's own error text where it sent one) and
    // decodes the body with `decode(body)` or `decode(body, abandoned)`. The decoding starts from
    // the connections' worker as the reply lands, so a busy main thread delays only its value;
    // `peek`, if given, sees the reply on this thread meanwhile.
    template <typename T, typename Decode>
    QCoro::Task<T> sendDecoded(Outgoing outgoing, QThreadPool& pool, CancelToken cancel,
                               Decode decode, std::function<void(const Reply&)> peek = {});

    Phone m_phone;
    // Replies are decoded on threads of the client's own, so close() and the destructor reach
    // them; JSON never waits behind images. The connections' worker starts decodes: the pools are
    // made before the connections and outlive them.
    std::unique_ptr<QThreadPool> m_replyDecoding;
    std::unique_ptr<QThreadPool> m_imageDecoding;
    std::unique_ptr<CurlConnections> m_connections;
    bool m_closed = false;
    // Cancelled by close(): ends the waits for decoding too.
    CancelToken m_closing;
    qreal m_thumbnailScale = 1;
    qreal m_tilePoints = tilePoints;
    int m_thumbnailSide = tilePoints;
    // Replaced whole under the lock, so a request carries the old token or the new one. Shared
    // with the connections' worker, which reads it as each request leaves the queue.
    struct TokenStore {
        mutable QMutex lock;
        std::shared_ptr<const QString> token;
    };
    std::shared_ptr<TokenStore> m_tokens = std::make_shared<TokenStore>();
    std::chrono::milliseconds m_idleTimeout{std::chrono::seconds(20)};
    std::chrono::milliseconds m_transferLimit{std::chrono::seconds(1800)};
};
