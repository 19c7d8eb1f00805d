#include "protocol/transport/ActiveTransfer.h"

#include "protocol/transport/PinnedHandshake.h"

#include <QByteArrayView>

void reportProgress(ActiveTransfer& active, Clock::time_point now) {
    const qint64 onDisk = active.onDisk();
    if (!active.request().progress || onDisk == active.reported ||
        now - active.lastReport < CurlConnections::progressInterval)
        return;
    active.lastReport = now;
    active.reported = onDisk;
    active.core->deliverProgress(active.job, onDisk);
}

namespace {

size_t writeBody(char* data, size_t size, size_t count, void* user) {
    auto* active = static_cast<ActiveTransfer*>(user);
    if (active->job->cancelled) {
        active->stop = ActiveTransfer::Stop::cancelled;
        return CURL_WRITEFUNC_ERROR;
    }
    const size_t length = size * count;
    const CurlConnections::Request& request = active->request();
    if (request.fd >= 0) {
        // Another status is judged without its body: no need to read it.
        if (active->status() != 200) {
            active->stop = ActiveTransfer::Stop::status;
            return CURL_WRITEFUNC_ERROR;
        }
        if (active->written + qint64(length) > request.maxFileBytes) {
            active->stop = ActiveTransfer::Stop::tooLarge;
            return CURL_WRITEFUNC_ERROR;
        }
        if (const std::optional<QString> error = active->writer->error()) {
            active->fileError = *error;
            active->stop = ActiveTransfer::Stop::fileError;
            return CURL_WRITEFUNC_ERROR;
        }
        if (!active->writer->offer(data, length)) {
            active->paused = length;
            return CURL_WRITEFUNC_PAUSE;
        }
        active->written += qint64(length);
        reportProgress(*active, Clock::now());
    } else {
        if (active->body.size() + qint64(length) > request.maxBodyBytes) {
            active->stop = ActiveTransfer::Stop::tooLarge;
            return CURL_WRITEFUNC_ERROR;
        }
        active->body.append(data, qsizetype(length));
    }
    active->lastProgress = Clock::now();
    return length;
}

// The schemes an HTTP client could answer with credentials. A server asking for one of them is
// not the phone, which only ever says Bearer.
bool isAnswerableChallenge(QByteArrayView value) {
    for (const QByteArray& whole : value.toByteArray().split(',')) {
        const QByteArrayView piece = QByteArrayView(whole).trimmed();
        qsizetype end = 0;
        while (end < piece.size() && piece[end] != ' ' && piece[end] != '\t' && piece[end] != '=')
            ++end;
        if (end < piece.size() && piece[end] == '=')
            continue; // an auth-param of the previous challenge
        const QByteArray scheme = piece.first(end).toByteArray().toLower();
        if (scheme == "basic" || scheme == "digest" || scheme == "ntlm" || scheme == "negotiate")
            return true;
    }
    return false;
}

bool startsWithName(QByteArrayView line, QByteArrayView name) {
    return line.size() >= name.size() &&
           QByteArrayView(line.first(name.size())).compare(name, Qt::CaseInsensitive) == 0;
}

size_t readHeader(char* data, size_t size, size_t count, void* user) {
    auto* active = static_cast<ActiveTransfer*>(user);
    const size_t length = size * count;
    const QByteArrayView line(data, qsizetype(length));
    active->lastProgress = Clock::now();
    if (line.startsWith("HTTP/")) {
        active->answerableChallenge = false;
        active->announcedLength = -1;
    } else if (startsWithName(line, "www-authenticate:")) {
        if (isAnswerableChallenge(line.sliced(17)))
            active->answerableChallenge = true;
    } else if (startsWithName(line, "content-length:")) {
        bool ok = false;
        const qint64 announced = line.sliced(15).trimmed().toLongLong(&ok);
        active->announcedLength = ok ? announced : -1;
    } else if (line.trimmed().isEmpty()) {
        const long status = active->status();
        if (status == 401 && active->answerableChallenge) {
            active->stop = ActiveTransfer::Stop::challenged;
            return CURL_WRITEFUNC_ERROR;
        }
        const CurlConnections::Request& request = active->request();
        const qint64 limit = request.fd >= 0 ? request.maxFileBytes : request.maxBodyBytes;
        // Refused at once; a download's other statuses are not read anyway.
        if ((request.fd < 0 || status == 200) && active->announcedLength > limit) {
            active->stop = ActiveTransfer::Stop::tooLarge;
            return CURL_WRITEFUNC_ERROR;
        }
        if (request.fd < 0 && active->announcedLength > 0)
            active->body.reserve(active->announcedLength);
    }
    return length;
}

int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
    auto* active = static_cast<ActiveTransfer*>(user);
    if (active->job->cancelled) {
        active->stop = ActiveTransfer::Stop::cancelled;
        return 1;
    }
    if (down != active->seenDown || up != active->seenUp) {
        active->seenDown = down;
        active->seenUp = up;
        active->lastProgress = Clock::now();
    }
    return 0;
}

// Connected and pinned: the idle clock starts again for the request itself.
int beforeRequest(void* user, char*, char*, int, int) {
    static_cast<ActiveTransfer*>(user)->lastProgress = Clock::now();
    return CURL_PREREQFUNC_OK;
}

// The most curl hands over per write for a download; small replies keep curl's default.
constexpr long downloadBufferBytes = 512 * 1024;

} // namespace

bool configure(ActiveTransfer& active) {
    const CurlConnections::Request& request = active.request();
    // Curl's Accept and Expect are dropped; it adds no User-Agent or Accept-Encoding unless asked.
    curl_slist* list = curl_slist_append(nullptr, "Accept:");
    if (list)
        list = curl_slist_append(list, "Expect:");
    for (const QByteArray& header : request.headers)
        if (list)
            list = curl_slist_append(list, header.constData());
    if (!list)
        return false;
    active.headers = list;

    CURL* e = active.easy;
    curl_easy_setopt(e, CURLOPT_PRIVATE, &active);
    curl_easy_setopt(e, CURLOPT_URL, request.url.constData());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, active.headers);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // The phone is on the local network; nothing goes through a proxy, whatever the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // No authority or host-name check, no CA store: verifyLeaf decides. No TLS session is
    // resumed, so every handshake presents the certificate again.
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, preparePinnedTls);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &active.core->fingerprint);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (request.fd >= 0) {
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, downloadBufferBytes);
        // The multi handle outlives the writer: the worker ends every transfer before it goes.
        CURLM* multi = active.core->multi;
        try {
            active.writer =
                std::make_unique<FileWriter>(request.fd, [multi] { curl_multi_wakeup(multi); });
        } catch (const std::exception&) {
            return false;
        }
    }
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &active);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, readHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &active);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &active);
    curl_easy_setopt(e, CURLOPT_PREREQFUNCTION, beforeRequest);
    curl_easy_setopt(e, CURLOPT_PREREQDATA, &active);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, active.errorText);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(request.idle.count()));
    // A peer that keeps a transfer barely alive (a byte now and then) gives up its place.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, CurlConnections::lowSpeedBytesPerSecond);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME,
                     long(std::max<std::chrono::seconds::rep>(
                         1, std::chrono::ceil<std::chrono::seconds>(request.idle).count())));
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, long(request.overall.count()));
    // A name still being resolved when we stop is left to finish on its own.
    curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
    if (request.method == "POST") {
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    }
    return true;
}
