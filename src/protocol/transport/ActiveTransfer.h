#pragma once

// One request on the worker thread, from its easy handle's set-up to its last callback: the body
// (into memory or a file, never past its bound), the headers (sizes announced, challenges
// refused), progress and the idle clock. curl's callbacks get it as their user data.

#include "protocol/CurlConnectionsCore.h"
#include "protocol/transport/FileWriter.h"

#include <QByteArray>
#include <QString>
#include <curl/curl.h>
#include <memory>

// One request on the worker thread; the callbacks get it as their user data.
struct ActiveTransfer {
    enum class Stop { none, cancelled, challenged, tooLarge, status, fileError, idle };

    std::shared_ptr<CurlConnections::Job> job;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    Stop stop = Stop::none;
    // Of the reply whose headers are being read.
    bool answerableChallenge = false;
    qint64 announcedLength = -1;
    QByteArray body;
    // A download's bytes taken from curl (the bound counts these), and the writer they go to.
    qint64 written = 0;
    std::unique_ptr<FileWriter> writer;
    // Bytes the writer had no room for: curl holds them and the transfer is paused until it has.
    size_t paused = 0;
    // The reply is in, the writer still writes; the result waits for it.
    std::optional<CurlConnections::Result> draining;
    qint64 lastOnDisk = 0;
    QString fileError;
    CurlConnections::Core* core = nullptr;
    Clock::time_point lastReport;
    qint64 reported = 0;
    Clock::time_point lastProgress = Clock::now();
    curl_off_t seenDown = 0;
    curl_off_t seenUp = 0;
    char errorText[CURL_ERROR_SIZE] = {};

    [[nodiscard]] const CurlConnections::Request& request() const { return job->request; }
    // A download's bytes in its file; a body's bytes read.
    [[nodiscard]] qint64 onDisk() const { return writer ? writer->written() : written; }
    [[nodiscard]] long status() const {
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
};

// Sets up the easy handle for the request (and a download's writer); false when curl has no
// memory for it.
[[nodiscard]] bool configure(ActiveTransfer& active);

// Tells a download's bytes unless told less than an interval ago; the worker tells the rest later.
void reportProgress(ActiveTransfer& active, Clock::time_point now);
