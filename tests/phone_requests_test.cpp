/*
 * Runs the phone client end to end against a local test server. A test installs a handler that
 * chooses the replies, starts coroutine calls wrapped in PendingTask, waits for them, and then
 * checks the value or exception, the requests the server recorded and the files left in a
 * temporary folder. With a deferred handler the replies are held back, so that the queue, the
 * priorities and cancellation can be examined while requests are still open; what is held must be
 * answered, cancelled or timed out before the calls can end. Some tests go below the client, to
 * the lanes, the curl connections and the off-thread helper.
 */
#include "protocol/CurlConnections.h"
#include "protocol/Decoding.h"
#include "protocol/Errors.h"
#include "protocol/OffThread.h"
#include "protocol/PhoneClient.h"
#include "support/PartDownload.h"
#include "support/PendingTask.h"
#include "support/TestPhoneServer.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtEndian>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

// Opens the client's internals to the tests. It stands outside the unnamed namespace below because
// a class in there would be a type of this source file alone, which a header could not name as a
// friend.
class PhoneClientTestAccess {
public:
    // Both fields are written without a lock, so set them before starting the requests they should
    // govern. The first bounds silence, the second the whole transfer. Tests make one short and
    // the other long, for example 300 ms and 60000 ms, so that it is clear which limit ended a
    // request.
    static void setTimeouts(PhoneClient& client, std::chrono::milliseconds idle,
                            std::chrono::milliseconds overall) {
        client.m_idleTimeout = idle;
        client.m_transferLimit = overall;
    }
    // Counts the requests that have been asked for but have no connection yet. Together with the
    // number the server holds it accounts for each request: with two originals held and two
    // waiting, four were asked for.
    static int waitingForAPlace(const PhoneClient& client) {
        return client.m_connections->waiting();
    }
    // Skips pairing and puts a token in place directly. It swaps in a new string under the lock
    // instead of editing the old one, so whoever copied the earlier pointer still has a complete,
    // unchanged token.
    static void setToken(PhoneClient& client, const QString& token) {
        const QMutexLocker lock(&client.m_tokens->lock);
        client.m_tokens->token = std::make_shared<const QString>(token);
    }
};

namespace {

// Bodies shared by many tests. The media pages carry a mode and the SMS page does not. Spaces may
// be appended to them without changing what they decode to, which the trickling test uses to make
// a long but valid reply.
const QByteArray emptyPage = R"({"items":[],"more":false,"mode":"fast"})";
// The id 42, the true value of more and the mode light are checked by the page decoding test, so a
// change here needs the same change there.
const QByteArray onePage =
    R"({"items":[{"id":42,"name":"DCIM/a.jpg","mime":"image/jpeg","size":10,"added":1700000000000,"duration":0}],"more":true,"mode":"light"})";
const QByteArray emptySms = R"({"items":[],"more":false})";

// Encodes a plain red picture in memory. The default of 3 by 2 pixels serves where a thumbnail
// merely has to decode; a test that checks dimensions passes unequal ones, such as 7 by 5, so that
// swapped sides would show.
QByteArray pngBytes(int width = 3, int height = 2) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The arguments matter in different calls. A thumbnail request needs only the id, a page request
// takes its cursor from id and added, and a download compares size with what arrives. A reply of
// "abc" therefore goes with a size of 3; the default of 0 would not match it.
Media mediaItem(qint64 id, qint64 size = 0, qint64 added = 0) {
    Media media;
    media.id = id;
    media.name = QStringLiteral("a.jpg");
    media.mime = QStringLiteral("image/jpeg");
    media.size = size;
    media.added = added;
    return media;
}

// The text expected when a failing reply offers no usable message of its own. It has to match the
// client's wording letter for letter, since expectServer compares whole strings.
QString unavailable(int status) {
    return QStringLiteral("Phone unavailable (%1). Open Orrila on your phone.").arg(status);
}

// Also used for failures the client makes up itself, such as refused clipboard text, since those
// have the same kind and a status. An exception of another type becomes a test failure with its
// text instead of escaping from the test.
void expectServer(const std::exception_ptr& error, qint64 status, const QString& text) {
    // Rethrowing a null exception pointer is undefined, so a call that succeeded by mistake must
    // stop here. The assertion leaves only this helper; the calling test goes on.
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const MediaFailure& failure) {
        EXPECT_EQ(failure.kind(), MediaFailure::Kind::server);
        EXPECT_EQ(failure.status(), status);
        EXPECT_EQ(failure.message(), text);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
}

// Compares the kind and leaves status and message open. That lets it serve for wrong sizes,
// undecodable images, oversized bodies and unusable tokens alike. A DecodingError does not pass,
// which keeps "refused before parsing" apart from "parsed and found wrong".
void expectInvalid(const std::exception_ptr& error) {
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const MediaFailure& failure) {
        EXPECT_EQ(failure.kind(), MediaFailure::Kind::invalidResponse);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
}

// Cancelling a token and closing the client are both expected to surface as this one code.
// Timeouts and lost connections are transport errors too, so the type alone would not tell them
// apart.
void expectCancelled(const std::exception_ptr& error) {
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        EXPECT_EQ(transport.code(), TransportError::cancelledCode);
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
}

// A transport failure that is not a cancellation.
void expectTransport(const std::exception_ptr& error, TransportError::Kind kind) {
    ASSERT_TRUE(error);
    try {
        std::rethrow_exception(error);
    } catch (const TransportError& transport) {
        EXPECT_EQ(transport.kind(), kind) << transport.what();
        // The kind is not enough here: callers may treat a cancellation as nothing worth
        // reporting, so a timeout or a lost connection must not also claim to be one.
        EXPECT_FALSE(transport.isCancellation());
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
}

// The CRC-32 that PNG chunks carry.
quint32 crc32(const QByteArray& bytes) {
    // Starts from all ones and inverts at the end, as the PNG format asks. Empty input gives 0,
    // because the two inversions cancel out.
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise widen to
        // 0xFFFFFF89 and flip the upper 24 bits too.
        crc ^= quint8(byte);
        // One step per bit, without a branch. If the low bit is 1, 0u - 1u is 0xFFFFFFFF and the
        // whole polynomial is mixed in after the shift; if it is 0, the mask is 0 and only the
        // shift remains.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Hidden entries are listed because downloads write to files whose names begin with a dot. Without
// that flag an empty list would prove nothing about leftovers.
QStringList folderEntries(const QString& path) {
    return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// What a request's `arrived` hook saw, and whether its result had come back by then.
struct Arrival {
    // The hook fills these on the worker while the test reads them on its own thread. The status
    // and body below are plain fields, so the hook writes them before it increments this counter,
    // and the test must read the counter before them.
    std::atomic<int> calls{0};
    std::atomic<bool> offMain{false};
    std::atomic<bool> beforeResult{false};
    std::atomic<bool> resultIn{false};
    long status = 0;
    QByteArray body;
};

// Wraps one transfer in a task that PendingTask can wait for. The session is held by reference and
// has to outlive the task, while the request is a copy that can be given its hook here. The hook
// holds its own share of arrival, so the record stays valid for as long as either side needs it.
QCoro::Task<CurlConnections::Result> fetchThrough(CurlConnections& session,
                                                  CurlConnections::Request request,
                                                  std::shared_ptr<Arrival> arrival,
                                                  CancelToken cancel = {}) {
    QThread* main = QThread::currentThread();
    request.arrived = [arrival, main](const CurlConnections::Result& result) {
        arrival->offMain = QThread::currentThread() != main;
        // The flag is set only after the await below has resumed, so finding it still false means
        // the hook ran before the result was handed back.
        arrival->beforeResult = !arrival->resultIn;
        arrival->status = result.status;
        arrival->body = result.body;
        ++arrival->calls;
    };
    CurlConnections::Transfer transfer = session.start(std::move(request), cancel);
    CurlConnections::Result result = co_await transfer.result();
    arrival->resultIn = true;
    co_return result;
}

// Turns the awaitable into a task. Only a reference is kept, so the OffThread object must be
// declared before the PendingTask and live longer.
QCoro::Task<int> valueOf(OffThread<int>& work) {
    co_return co_await work.value();
}

// Gives each test its own server, folder and unpaired client, so tokens, recorded requests and
// files do not pass from one test to the next.
class PhoneClientTest : public ::testing::Test {
protected:
    // The server has to listen first, since the phone description handed to the client needs the
    // port it was given. A failed assertion here makes the test fail without running its body.
    void SetUp() override {
        ASSERT_TRUE(server.listen());
        ASSERT_TRUE(folder.isValid());
        client = std::make_unique<PhoneClient>(server.phone());
    }

    // Members are destroyed from the last to the first: the client goes while the folder and the
    // server still exist, so whatever it still has to clean up finds both in place.
    TestPhoneServer server;
    QTemporaryDir folder;
    std::unique_ptr<PhoneClient> client;
};

} // namespace

TEST_F(PhoneClientTest, requestsUseTheProtocolPathsMethodsAndBodies) {
    server.setHandler([](const TestRequest& request) {
        // The more specific paths are tested first. "/v1/media/42/thumbnail" also begins with
        // "/v1/media", so with the plain page test on top it would receive a page instead of an
        // image.
        if (request.path.startsWith("/v1/media/") && request.path.endsWith("/thumbnail"))
            return TestResponse{200, pngBytes()};
        if (request.path.startsWith("/v1/media/") && request.path.endsWith("/original"))
            return TestResponse{200, "abc"};
        if (request.path.startsWith("/v1/media"))
            return TestResponse{200, onePage};
        if (request.path.startsWith("/v1/sms"))
            return TestResponse{200, emptySms};
        if (request.path == "/v1/pair")
            return TestResponse{200, R"({"token":"t"})"};
        if (request.path == "/v1/clipboard")
            return TestResponse{200, R"({"text":"hi"})"};
        return TestResponse{404};
    });
    // One ordinary cursor and one with negative numbers. Both id and date must reach the query
    // with their minus sign, as in before=-2&id=-1.
    SmsMessage sms;
    sms.id = 9;
    sms.date = 1690000000123;
    SmsMessage negativeSms;
    negativeSms.id = -1;
    negativeSms.date = -2;

    // One row for each call: what the server should see, and how to make the client do it. The
    // calls return different types, so each is reduced to a plain success flag.
    struct Case {
        QByteArray method;
        QByteArray path;
        QByteArray body;
        std::function<bool(PhoneClient&)> run; // true when the call succeeded
    };
    const QString folderPath = folder.path();
    // The generic parameter lets one helper wait for tasks of different result types. The task is
    // moved in and its value is dropped; only the end without an error counts.
    const auto succeeded = [](auto task) {
        PendingTask pending(std::move(task));
        return pending.wait() && !pending.failed();
    };
    // A cursor takes before from the item's date and id from its id, so item 42 added at
    // 1700000000000 becomes before=1700000000000&id=42. The expected POST bodies come from
    // Decoding itself: these rows check that the client sends that encoding unchanged, not the
    // encoding.
    const QList<Case> cases = {
        {"GET", "/v1/media", {}, [&](PhoneClient& c) { return succeeded(c.page(std::nullopt)); }},
        {"GET",
         "/v1/media?before=1700000000000&id=42",
         {},
         [&](PhoneClient& c) { return succeeded(c.page(mediaItem(42, 0, 1700000000000))); }},
        {"GET",
         "/v1/media?before=-5&id=-7",
         {},
         [&](PhoneClient& c) { return succeeded(c.page(mediaItem(-7, 0, -5))); }},
        {"GET", "/v1/sms", {}, [&](PhoneClient& c) { return succeeded(c.smsPage(std::nullopt)); }},
        {"GET",
         "/v1/sms?before=1690000000123&id=9",
         {},
         [&](PhoneClient& c) { return succeeded(c.smsPage(sms)); }},
        {"GET",
         "/v1/sms?before=-2&id=-1",
         {},
         [&](PhoneClient& c) { return succeeded(c.smsPage(negativeSms)); }},
        {"GET",
         "/v1/media/42/thumbnail",
         {},
         [&](PhoneClient& c) { return succeeded(c.thumbnail(mediaItem(42))); }},
        {"GET",
         "/v1/media/-3/thumbnail",
         {},
         [&](PhoneClient& c) { return succeeded(c.thumbnail(mediaItem(-3))); }},
        {"GET",
         "/v1/media/42/original",
         {},
         [&](PhoneClient& c) {
             // The listed size of 3 equals the length of the reply "abc"; a different size would
             // make the download fail.
             return succeeded(downloadToPart(c, mediaItem(42, 3), folderPath));
         }},
        {"POST", "/v1/pair", Decoding::pairingRequest(QStringLiteral("012345")),
         [&](PhoneClient& c) { return succeeded(c.pair(QStringLiteral("012345"))); }},
        {"POST", "/v1/clipboard", Decoding::clipboardRequest(QStringLiteral("héllo")),
         [&](PhoneClient& c) { return succeeded(c.sendClipboard(QStringLiteral("héllo"))); }},
        {"GET", "/v1/clipboard", {}, [&](PhoneClient& c) { return succeeded(c.phoneClipboard()); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path.toStdString());
        // A new client for each row keeps the token from the pairing row, and any open connection,
        // out of the rows that follow.
        PhoneClient fresh(server.phone());
        const int before = server.requestCount();
        EXPECT_TRUE(testCase.run(fresh));
        // Exactly one request per call, with no retry or extra round trip. It is also the guard
        // for reading the last request below, which would otherwise belong to the row before.
        ASSERT_EQ(server.requestCount(), before + 1);
        const TestRequest request = server.requests().constLast();
        EXPECT_EQ(request.method, testCase.method);
        EXPECT_EQ(request.path, testCase.path);
        EXPECT_EQ(request.body, testCase.body);
    }
}

TEST_F(PhoneClientTest, decodesPagesAndClipboardReplies) {
    server.setHandler([](const TestRequest& request) {
        return request.path.startsWith("/v1/media") ? TestResponse{200, onePage}
                                                    : TestResponse{200, R"({"text":"hi"})"};
    });
    // Checks the way from reply to typed result, which the test above leaves out because it throws
    // the values away.
    PendingTask page(client->page(std::nullopt));
    ASSERT_TRUE(page.wait());
    const MediaPage result = page.value();
    ASSERT_EQ(result.items.size(), 1);
    EXPECT_EQ(result.items[0].id, 42);
    EXPECT_TRUE(result.more);
    EXPECT_EQ(result.mode, ServingMode::light);

    PendingTask text(client->phoneClipboard());
    ASSERT_TRUE(text.wait());
    EXPECT_EQ(text.value(), std::optional<QString>(QStringLiteral("hi")));
}

TEST_F(PhoneClientTest, onlyStatus200SucceedsAndErrorRepliesGiveTheirText) {
    // An empty expected text means two things: with ok it is unused, and without ok it demands an
    // error whose message is really empty.
    struct Case {
        int status;
        QByteArray body;
        QString expected; // empty with ok
        bool ok = false;
    };
    // The phone's text is used only if the body has the right shape. A further string beside error
    // is accepted, but a number beside it discards the whole body in favour of the general text.
    // An empty error string is passed on as empty and not replaced. Status 206 with a valid page
    // is still a failure: nothing but 200 counts as success.
    const QList<Case> cases = {
        {200, emptyPage, {}, true},
        {204, {}, unavailable(204)},
        {206, emptyPage, unavailable(206)},
        {403, R"({"error":"Pairing is off on the phone."})",
         QStringLiteral("Pairing is off on the phone.")},
        {403, R"({"error":"","hint":"x"})", QString()},
        {403, R"({"error":"Nope","count":1})", unavailable(403)},
        {403, R"({"message":"Nope"})", unavailable(403)},
        {403, "<html>Forbidden</html>", unavailable(403)},
        {401, R"({"error":"Pair again."})", QStringLiteral("Pair again.")},
        {400, R"({"error":"Bad cursor."})", QStringLiteral("Bad cursor.")},
        {404, "", unavailable(404)},
        {500, "", unavailable(500)},
        {503, R"(["error"])", unavailable(503)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.status);
        SCOPED_TRACE(testCase.body.toStdString());
        // The handler refers to the row itself, which works because the request is finished before
        // the loop moves on and installs the next handler.
        server.setHandler([&](const TestRequest&) {
            return TestResponse{testCase.status, testCase.body};
        });
        PendingTask page(client->page(std::nullopt));
        ASSERT_TRUE(page.wait());
        if (testCase.ok) {
            EXPECT_FALSE(page.failed());
        } else {
            expectServer(page.error(), testCase.status, testCase.expected);
        }
    }
}

TEST_F(PhoneClientTest, authorizationOnlyAfterPairingAndContentTypeOnlyOnPosts) {
    // The handler reads this variable when a request arrives, so assigning a new body changes what
    // the next pairing returns without installing another handler.
    QByteArray token = R"({"token":"secret-1"})";
    server.setHandler([&](const TestRequest& request) {
        if (request.path == "/v1/pair")
            return TestResponse{200, token};
        return TestResponse{200, emptyPage};
    });
    const auto runPage = [&] {
        PendingTask page(client->page(std::nullopt));
        EXPECT_TRUE(page.wait());
        EXPECT_FALSE(page.failed());
        return server.requests().constLast();
    };
    // Returns the recorded request along with the error, because the failing pairing further down
    // is checked for both: the token it carried and the exception it ended with.
    const auto runPair = [&](bool succeeds) {
        PendingTask pair(client->pair(QStringLiteral("111111")));
        EXPECT_TRUE(pair.wait());
        EXPECT_EQ(pair.failed(), !succeeds);
        return std::make_pair(server.requests().constLast(), pair.error());
    };

    const TestRequest unpaired = runPage();
    EXPECT_FALSE(unpaired.headers.contains("authorization"));
    EXPECT_FALSE(unpaired.headers.contains("content-type"));

    const TestRequest firstPair = runPair(true).first;
    EXPECT_FALSE(firstPair.headers.contains("authorization"));
    EXPECT_EQ(firstPair.headers.value("content-type"), "application/json");

    // The pairing result must reach the client's stored token before the pairing task counts as
    // finished; the very next request already has to carry it.
    EXPECT_EQ(runPage().headers.value("authorization"), "Bearer secret-1");

    // A later pair carries the token it may replace.
    token = R"({"token":"secret-2"})";
    EXPECT_EQ(runPair(true).first.headers.value("authorization"), "Bearer secret-1");
    EXPECT_EQ(runPage().headers.value("authorization"), "Bearer secret-2");

    // A token that is not a string fails decoding and keeps the one held.
    token = R"({"token":12345})";
    const auto [badPair, error] = runPair(false);
    EXPECT_EQ(badPair.headers.value("authorization"), "Bearer secret-2");
    try {
        std::rethrow_exception(error);
    } catch (const DecodingError&) {
    } catch (const std::exception& other) {
        ADD_FAILURE() << "expected a decoding error, got " << other.what();
    }
    EXPECT_EQ(runPage().headers.value("authorization"), "Bearer secret-2");

    // Only Qt's own transport headers besides ours.
    const QSet<QByteArray> allowed = {
        "host",       "connection",     "accept-encoding", "accept-language",
        "user-agent", "content-length", "content-type",    "authorization"};
    for (const TestRequest& request : server.requests())
        for (auto it = request.headers.constBegin(); it != request.headers.constEnd(); ++it)
            EXPECT_TRUE(allowed.contains(it.key())) << it.key().toStdString();
}

// The limit counts encoded bytes, not characters, and is checked before sending. That is why the
// rows use the euro sign, which takes three bytes in UTF-8.
TEST_F(PhoneClientTest, clipboardTextIsLimitedTo64KiBOfUtf8) {
    server.setHandler([](const TestRequest&) { return TestResponse{200, "{}"}; });
    const QString refused = QStringLiteral("Copy text up to 64 KiB first.");
    struct Case {
        const char* label;
        QString text;
        bool sent;
    };
    // Both sides of the limit: 21845 characters of three bytes make 65535, and one "a" brings that
    // to exactly 65536, which still goes out. The 30000 characters of the last row look short but
    // take 90000 bytes. Empty text is refused as well.
    const QList<Case> cases = {
        {"empty", QString(), false},
        {"65536 bytes", QString(65536, u'a'), true},
        {"65537 bytes", QString(65537, u'a'), false},
        {"65536 bytes of three-byte characters and one",
         QString(21845, QChar(0x20AC)) + QLatin1Char('a'), true},
        {"30000 three-byte characters", QString(30000, QChar(0x20AC)), false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        const int before = server.requestCount();
        PendingTask send(client->sendClipboard(testCase.text));
        ASSERT_TRUE(send.wait());
        if (testCase.sent) {
            EXPECT_FALSE(send.failed());
            ASSERT_EQ(server.requestCount(), before + 1);
            EXPECT_EQ(server.requests().constLast().body,
                      Decoding::clipboardRequest(testCase.text));
        } else {
            // The refusal has the form of a server error with status 400, yet it comes from the
            // client alone; the unchanged request count proves that nothing was sent.
            expectServer(send.error(), 400, refused);
            EXPECT_EQ(server.requestCount(), before);
        }
    }
}

TEST_F(PhoneClientTest, phoneClipboardReadsAbsentEmptyAndBoundedText) {
    struct Case {
        QByteArray body;
        std::optional<QString> text;
        bool invalid = false;
    };
    // An absent text and a null one both mean that there is nothing to read, while an empty string
    // is a real, empty value. The limit applies on the way in too: 65536 bytes are returned and
    // 65537 are an invalid response, not a shortened text.
    const QList<Case> cases = {
        {"{}", std::nullopt},
        {R"({"text":null})", std::nullopt},
        {R"({"text":""})", QString()},
        {R"({"text":")" + QByteArray(65536, 'x') + "\"}", QString(65536, u'x')},
        {R"({"text":")" + QByteArray(65537, 'x') + "\"}", std::nullopt, true},
    };
    for (const Case& testCase : cases) {
        // Cut to 40 bytes, since two of the rows would otherwise put 64 KiB into each failure
        // message.
        SCOPED_TRACE(testCase.body.left(40).toStdString());
        server.setHandler([&](const TestRequest&) { return TestResponse{200, testCase.body}; });
        PendingTask read(client->phoneClipboard());
        ASSERT_TRUE(read.wait());
        if (testCase.invalid) {
            expectInvalid(read.error());
            continue;
        }
        ASSERT_FALSE(read.failed());
        const std::optional<QString> text = read.value();
        // Presence is compared before content, so an empty string returned for an absent text, or
        // the reverse, is noticed even though there is no pair of texts to compare.
        EXPECT_EQ(text.has_value(), testCase.text.has_value());
        if (text && testCase.text) {
            EXPECT_EQ(*text, *testCase.text);
        }
    }
}

TEST_F(PhoneClientTest, thumbnailDecodesAnImageAndRefusesOtherBytes) {
    QByteArray body = pngBytes(7, 5);
    server.setHandler([&](const TestRequest&) { return TestResponse{200, body}; });
    PendingTask good(client->thumbnail(mediaItem(1)));
    ASSERT_TRUE(good.wait());
    const QImage image = good.value();
    EXPECT_EQ(image.size(), QSize(7, 5));

    // The same handler now sends this body with status 200, so the failure can only come from the
    // bytes not being an image.
    body = "not an image";
    PendingTask bad(client->thumbnail(mediaItem(1)));
    ASSERT_TRUE(bad.wait());
    expectInvalid(bad.error());
}

TEST_F(PhoneClientTest, downloadStreamsIntoAHiddenOwnerOnlyFileInTheFolder) {
    // The 17 bytes over 3 MiB make the total 3145745, so the last write is an odd remainder and
    // not a full block. Losing that remainder would show in the size and in the content.
    const qint64 size = 3 * 1024 * 1024 + 17;
    server.setHandler([&](const TestRequest&) {
        TestResponse response;
        response.streamBytes = size;
        return response;
    });
    PendingTask download(downloadToPart(*client, mediaItem(42, size), folder.path()));
    ASSERT_TRUE(download.wait());
    const QString path = download.value();
    const QFileInfo info(path);
    EXPECT_EQ(info.absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    EXPECT_TRUE(info.fileName().startsWith(u'.'));
    EXPECT_EQ(info.size(), size);
    // Masks out the owner's bits and demands that nothing is left: neither the group nor others
    // may read or write a file that holds someone's original.
    EXPECT_EQ(QFile::permissions(path) &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Compared inside EXPECT_TRUE on purpose: EXPECT_EQ would print both 3 MiB arrays on a
    // mismatch.
    EXPECT_TRUE(file.readAll() == TestResponse::patternBytes(0, size));
    // The returned file must be the only entry, so no second temporary file was left beside it.
    EXPECT_EQ(folderEntries(folder.path()), QStringList{info.fileName()});
}

TEST_F(PhoneClientTest, failedDownloadsLeaveNoFile) {
    const qint64 size = 1024 * 1024;
    // Each row pairs a reply with the size the item was listed with, and has its own check because
    // the failures differ in type: transport error, invalid response or server error.
    struct Case {
        const char* label;
        TestResponse response;
        qint64 listedSize;
        std::function<void(const std::exception_ptr&)> check;
    };
    TestResponse shortByOne;
    shortByOne.streamBytes = size;
    shortByOne.truncateBy = 1;
    TestResponse complete;
    complete.streamBytes = size;
    // Never read: a body that never ends would otherwise hold the download until the overall limit.
    TestResponse endlessError;
    endlessError.status = 500;
    endlessError.chunked = true;
    endlessError.streamEndless = true;
    // The target is another item, number 43, so that following the redirect would leave a trace in
    // the recorded paths.
    TestResponse redirect{302, "", {{"Location", "/v1/media/43/original"}}};
    // The complete 1 MiB body is tried against a listed size one byte larger and one byte smaller,
    // and both must fail. Failing statuses give the general text even if the reply has a message,
    // unlike page requests, which would show it. A 206 is refused although its ten bytes match the
    // listed size.
    const QList<Case> cases = {
        {"one byte short", shortByOne, size,
         [](const std::exception_ptr& error) {
             // The transport sees the early close, or the file comes out short: either way, no
             // success.
             try {
                 std::rethrow_exception(error);
             } catch (const TransportError& transport) {
                 EXPECT_FALSE(transport.isCancellation());
             } catch (const MediaFailure& failure) {
                 EXPECT_EQ(failure.kind(), MediaFailure::Kind::invalidResponse);
             } catch (const std::exception& other) {
                 ADD_FAILURE() << "unexpected error: " << other.what();
             }
         }},
        {"listed size differs", complete, size + 1, expectInvalid},
        {"listed size differs, smaller", complete, size - 1, expectInvalid},
        {"failing status with the phone's text",
         TestResponse{403, R"({"error":"Do not show this."})"}, 10,
         [](const std::exception_ptr& error) { expectServer(error, 403, unavailable(403)); }},
        {"partial content", TestResponse{206, "abcdefghij"}, 10,
         [](const std::exception_ptr& error) { expectServer(error, 206, unavailable(206)); }},
        {"endless error body", endlessError, 10,
         [](const std::exception_ptr& error) { expectServer(error, 500, unavailable(500)); }},
        {"redirect, not followed", redirect, 10,
         [](const std::exception_ptr& error) { expectServer(error, 302, unavailable(302)); }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        server.setHandler([&](const TestRequest&) { return testCase.response; });
        PendingTask download(
            downloadToPart(*client, mediaItem(42, testCase.listedSize), folder.path()));
        ASSERT_TRUE(download.wait());
        ASSERT_TRUE(download.failed());
        testCase.check(download.error());
        // Checked in every round, so a leftover is blamed on the row that caused it and cannot
        // hide in a later one.
        EXPECT_EQ(folderEntries(folder.path()), QStringList());
    }
    // Looks at the last request only, which is enough because the redirect is the last row of the
    // table. A row added after it would make this check empty.
    EXPECT_FALSE(server.requests().constLast().path.contains("/43/"));
}

TEST_F(PhoneClientTest, downloadCancelledOrBrokenMidwayLeavesNoFile) {
    // Announces 8 MiB, sends half and then keeps the connection open. The download stays midway
    // for as long as the test wants, so cancelling or breaking it does not race with its end.
    server.setHandler([](const TestRequest&) {
        TestResponse response;
        response.streamBytes = 8 * 1024 * 1024;
        response.truncateBy = 4 * 1024 * 1024;
        response.stall = true;
        return response;
    });
    // True once there is exactly one file and it has content. Waiting for this first makes sure
    // that the tests below remove a partly written file, not merely avoid creating one. It works
    // for the second download because the first has to have removed its file by then.
    const auto fileHasData = [&] {
        const QFileInfoList files = QDir(folder.path()).entryInfoList(QDir::Files | QDir::Hidden);
        return files.size() == 1 && files[0].size() > 0;
    };

    const CancelToken cancel = makeCancelToken();
    PendingTask cancelled(
        downloadToPart(*client, mediaItem(1, 8 * 1024 * 1024), folder.path(), cancel));
    ASSERT_TRUE(QTest::qWaitFor(fileHasData, 30000));
    cancel->cancel();
    ASSERT_TRUE(cancelled.wait());
    expectCancelled(cancelled.error());
    EXPECT_EQ(folderEntries(folder.path()), QStringList());

    PendingTask broken(downloadToPart(*client, mediaItem(2, 8 * 1024 * 1024), folder.path()));
    ASSERT_TRUE(QTest::qWaitFor(fileHasData, 30000));
    // The same half-finished state, but ended from the other side. This must be reported as a lost
    // connection and not as a cancellation.
    server.closeAllConnections();
    ASSERT_TRUE(broken.wait());
    expectTransport(broken.error(), TransportError::Kind::connectionLost);
    EXPECT_EQ(folderEntries(folder.path()), QStringList());
}

TEST_F(PhoneClientTest, downloadSendsNoHeaderButTheToken) {
    server.setHandler([](const TestRequest& request) {
        if (request.path == "/v1/pair")
            return TestResponse{200, R"({"token":"secret-1"})"};
        return TestResponse{200, "abc"};
    });
    // Returns the request as the server saw it, so the same download can be compared before and
    // after pairing.
    const auto download = [&] {
        PendingTask task(downloadToPart(*client, mediaItem(42, 3), folder.path()));
        EXPECT_TRUE(task.wait());
        EXPECT_FALSE(task.failed()) << describe(task.error()).toStdString();
        return server.requests().constLast();
    };
    const TestRequest unpaired = download();
    // Compares the complete set of names, so a header the transport adds by itself, such as a user
    // agent or an accept line, fails the test as surely as a missing one.
    EXPECT_EQ(QSet<QByteArray>(unpaired.headers.keyBegin(), unpaired.headers.keyEnd()),
              QSet<QByteArray>{"host"});
    EXPECT_EQ(unpaired.headers.value("host"), "127.0.0.1:" + QByteArray::number(server.port()));

    PendingTask pair(client->pair(QStringLiteral("111111")));
    ASSERT_TRUE(pair.wait());
    ASSERT_FALSE(pair.failed());
    const TestRequest paired = download();
    EXPECT_EQ(paired.method, "GET");
    EXPECT_EQ(paired.path, "/v1/media/42/original");
    EXPECT_EQ(QSet<QByteArray>(paired.headers.keyBegin(), paired.headers.keyEnd()),
              (QSet<QByteArray>{"host", "authorization"}));
    EXPECT_EQ(paired.headers.value("authorization"), "Bearer secret-1");
}

// The token is a raw literal, so its backslashes reach the client as JSON escapes, and decoding
// turns them into a real carriage return and line feed. Pairing succeeds with it, but it must not
// be written into a header.
TEST_F(PhoneClientTest, aTokenThatWouldSplitTheHeaderIsNotSent) {
    server.setHandler([](const TestRequest& request) {
        if (request.path == "/v1/pair")
            return TestResponse{200, R"({"token":"t\r\nX-Injected: 1"})"};
        return TestResponse{200, "abc"};
    });
    PendingTask pair(client->pair(QStringLiteral("111111")));
    ASSERT_TRUE(pair.wait());
    ASSERT_FALSE(pair.failed());
    PendingTask download(downloadToPart(*client, mediaItem(42, 3), folder.path()));
    ASSERT_TRUE(download.wait());
    expectInvalid(download.error());
    // The single request is the pairing. The download was stopped before anything went out, not
    // answered with an error.
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(folderEntries(folder.path()), QStringList());
}

// The lanes' rule alone: what may start beside what runs.
TEST(ConnectionLanesTest, eachLaneKeepsItsPlaceAndOriginalsTakeAtMostTwo) {
    using Lane = ConnectionLanes::Lane;
    // Three counts of what already runs, followed by the expected answer for one more request of
    // each lane.
    struct Case {
        const char* label;
        int interactive, thumbnails, originals;
        bool interactiveMay, thumbnailMay, originalMay;
    };
    // The rows follow from four places in all, one kept for interactive requests, one for
    // thumbnails, and at most two originals. With three pages running the last place can go only
    // to a thumbnail; with three thumbnails it can go only to an interactive request. A lane that
    // already runs something no longer has a place held back for it: one of each leaves the fourth
    // place open to all.
    const Case cases[] = {
        {"nothing runs", 0, 0, 0, true, true, true},
        {"two originals", 0, 0, 2, true, true, false},
        {"two originals and a thumbnail", 0, 1, 2, true, false, false},
        {"one original and two thumbnails", 0, 2, 1, true, false, false},
        {"three thumbnails", 0, 3, 0, true, false, false},
        {"two thumbnails", 0, 2, 0, true, true, true},
        {"one original", 0, 0, 1, true, true, true},
        {"two pages", 2, 0, 0, true, true, true},
        {"three pages", 3, 0, 0, false, true, false},
        {"two pages and an original", 2, 0, 1, false, true, false},
        {"a page, an original and a thumbnail", 1, 1, 1, true, true, true},
        {"a page and two originals", 1, 0, 2, false, true, false},
        {"all four taken", 1, 1, 2, false, false, false},
        {"a page and three thumbnails", 1, 3, 0, false, false, false},
    };
    for (const Case& c : cases) {
        ConnectionLanes lanes;
        const std::pair<Lane, int> running[] = {{Lane::interactive, c.interactive},
                                                {Lane::thumbnail, c.thumbnails},
                                                {Lane::original, c.originals}};
        for (const auto& [lane, count] : running)
            for (int i = 0; i < count; ++i)
                lanes.started(lane);
        // All three questions are put to the same state, so asking must not itself take a place;
        // only started changes the counts.
        EXPECT_EQ(lanes.mayStart(Lane::interactive), c.interactiveMay) << c.label;
        EXPECT_EQ(lanes.mayStart(Lane::thumbnail), c.thumbnailMay) << c.label;
        EXPECT_EQ(lanes.mayStart(Lane::original), c.originalMay) << c.label;
    }
}

// Originals running and more of them waiting: a thumbnail asked for leaves before the next
// original, and once it is answered the originals that wait do not take its place.
TEST_F(PhoneClientTest, aThumbnailLeavesBeforeTheOriginalsThatWait) {
    // Originals are limited more tightly than transfers as a whole, and the difference between the
    // two limits is the place that thumbnails get here.
    constexpr int downloading = PhoneClient::maxConcurrentDownloads;
    // Requests are only ever appended, never removed once answered. The size is therefore the
    // number that have reached the server so far, and each wait below expects it to grow by
    // exactly one.
    QList<std::pair<QByteArray, TestResponder>> held;
    server.setDeferredHandler([&](const TestRequest& request, TestResponder responder) {
        held.append({request.path, responder});
    });
    // Each reply once, whoever asks for it again.
    QSet<QByteArray> answered;
    const auto answer = [&](const QByteArray& path) {
        if (answered.contains(path))
            return;
        answered.insert(path);
        for (const auto& [heldPath, responder] : held)
            if (heldPath == path)
                responder.send(path.endsWith("/thumbnail") ? TestResponse{200, pngBytes()}
                                                           : TestResponse{200, "abc"});
    };
    const auto original = [](int id) {
        return "/v1/media/" + QByteArray::number(id) + "/original";
    };
    // The pointers keep each task at a fixed address while the vector grows and moves its
    // elements.
    std::vector<std::unique_ptr<PendingTask<QString>>> downloads;
    // Two more than may run at once, so two are left waiting for the rest of the test to compete
    // with.
    for (int i = 0; i < downloading + 2; ++i)
        downloads.push_back(std::make_unique<PendingTask<QString>>(
            downloadToPart(*client, mediaItem(i, 3), folder.path())));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == downloading; }, 30000));
    EXPECT_EQ(PhoneClientTestAccess::waitingForAPlace(*client), 2);

    PendingTask first(client->thumbnail(mediaItem(9)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == downloading + 1; }, 30000));
    EXPECT_EQ(held.constLast().first, "/v1/media/9/thumbnail");
    // Still two waiting: the thumbnail took a free place directly, and no original slipped in
    // along with it.
    EXPECT_EQ(PhoneClientTestAccess::waitingForAPlace(*client), 2);
    answer("/v1/media/9/thumbnail");
    ASSERT_TRUE(first.wait());
    EXPECT_FALSE(first.failed());

    // Its place stayed free for the next thumbnail.
    PendingTask second(client->thumbnail(mediaItem(10)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == downloading + 2; }, 30000));
    EXPECT_EQ(held.constLast().first, "/v1/media/10/thumbnail");
    EXPECT_EQ(PhoneClientTestAccess::waitingForAPlace(*client), 2);
    // The two limits meet here: the running originals and one thumbnail fill all the transfer
    // places, while the place for interactive requests stays out of the count.
    EXPECT_EQ(server.peakPendingRequests(), PhoneClient::maxConcurrentTransfers);

    // A download that ends hands its place to the original asked for next.
    answer(held.constFirst().first);
    // The second thumbnail is still unanswered, so the place that became free is an original's,
    // and it goes to the first original in the queue.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == downloading + 3; }, 30000));
    EXPECT_EQ(held.constLast().first, original(downloading));
    EXPECT_EQ(PhoneClientTestAccess::waitingForAPlace(*client), 1);

    answer("/v1/media/10/thumbnail");
    for (int i = 1; i <= downloading; ++i)
        answer(original(i));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == downloading + 4; }, 30000));
    EXPECT_EQ(held.constLast().first, original(downloading + 1));
    answer(original(downloading + 1));
    ASSERT_TRUE(second.wait());
    EXPECT_FALSE(second.failed());
    for (const auto& download : downloads) {
        ASSERT_TRUE(download->wait());
        EXPECT_FALSE(download->failed()) << describe(download->error()).toStdString();
    }
    EXPECT_LE(server.peakPendingRequests(), PhoneClient::maxConcurrentTransfers);
}

// However many pages wait, the thumbnails' place stays theirs.
TEST_F(PhoneClientTest, aThumbnailFindsAPlaceWhilePagesWait) {
    QList<std::pair<QByteArray, TestResponder>> held;
    server.setDeferredHandler([&](const TestRequest& request, TestResponder responder) {
        held.append({request.path, responder});
    });
    std::vector<std::unique_ptr<PendingTask<MediaPage>>> pages;
    // With n places, n + 1 pages are asked for. Only n - 1 may run, because the last place is kept
    // for a thumbnail, and (n + 1) - (n - 1) leaves 2 waiting.
    for (int i = 0; i < PhoneClient::maxConcurrentRequests + 1; ++i)
        pages.push_back(std::make_unique<PendingTask<MediaPage>>(client->page(std::nullopt)));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return held.size() == PhoneClient::maxConcurrentRequests - 1; }, 30000));
    EXPECT_EQ(PhoneClientTestAccess::waitingForAPlace(*client), 2);

    PendingTask thumbnail(client->thumbnail(mediaItem(9)));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return held.size() == PhoneClient::maxConcurrentRequests; }, 30000));
    EXPECT_EQ(held.constLast().first, "/v1/media/9/thumbnail");
    EXPECT_EQ(PhoneClientTestAccess::waitingForAPlace(*client), 2);

    held.constLast().second.send(TestResponse{200, pngBytes()});
    ASSERT_TRUE(thumbnail.wait());
    EXPECT_FALSE(thumbnail.failed());
    // The order of arrival gives the indices: the pages that ran first are 0 to n - 2, the
    // thumbnail is n - 1, and the two pages that waited follow from n on. Answering the first
    // group is what lets those two leave.
    for (int i = 0; i < PhoneClient::maxConcurrentRequests - 1; ++i)
        held[i].second.send(TestResponse{200, emptyPage});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return held.size() == PhoneClient::maxConcurrentRequests + 2; }, 30000));
    for (qsizetype i = PhoneClient::maxConcurrentRequests; i < held.size(); ++i)
        held[i].second.send(TestResponse{200, emptyPage});
    for (const auto& page : pages) {
        ASSERT_TRUE(page->wait());
        EXPECT_FALSE(page->failed());
    }
}

TEST_F(PhoneClientTest, closeEndsARunningDownloadAtOnceAndTheClientMayGo) {
    server.setHandler([](const TestRequest&) {
        TestResponse response;
        response.streamBytes = 8 * 1024 * 1024;
        response.truncateBy = 4 * 1024 * 1024;
        response.stall = true;
        return response;
    });
    PendingTask download(downloadToPart(*client, mediaItem(1, 8 * 1024 * 1024), folder.path()));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QFileInfoList files =
                QDir(folder.path()).entryInfoList(QDir::Files | QDir::Hidden);
            return files.size() == 1 && files[0].size() > 0;
        },
        30000));
    // The state is checked right after this call with no event loop in between. Closing therefore
    // has to end the waiting tasks and remove their files before it returns, not schedule it for
    // later.
    client->close();
    ASSERT_TRUE(download.done());
    expectCancelled(download.error());
    EXPECT_EQ(folderEntries(folder.path()), QStringList());
    // Deletion is handed to Qt and the unique pointer then gives up ownership, or the client would
    // be deleted twice.
    client->deleteLater();
    (void)client.release();
    // Delivers the deferred deletion now. Ordinary event processing does not promise to run it at
    // this point, and the check below needs the client to be gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The worker let go of its connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return server.openConnections() == 0; }, 30000));
}

TEST_F(PhoneClientTest, aWriteErrorFailsTheDownloadWithTheSystemsText) {
    const qint64 size = 4 * 1024 * 1024;
    server.setHandler([&](const TestRequest&) {
        TestResponse response;
        response.streamBytes = size;
        return response;
    });
    // A file-size limit stands in for a full disk: writes past it fail with EFBIG.
    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit limited = original;
    // The soft limit is 1 MiB and the body 4 MiB, so the download fails partway, after some writes
    // have succeeded.
    limited.rlim_cur = 1024 * 1024;
    // By default the signal for passing the file-size limit ends the process. When it is ignored,
    // the write returns an error instead, which is the case to be tested.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit applies to the whole process. The guard takes it back even if an assertion leaves
    // the test early.
    auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, previousHandler);
    });

    PendingTask download(downloadToPart(*client, mediaItem(1, size), folder.path()));
    ASSERT_TRUE(download.wait());
    // Lifted by hand as soon as the download has ended, and not at the end of the test, so that
    // whatever the test program writes while checking is no longer subject to the limit.
    restore.dismiss();
    setrlimit(RLIMIT_FSIZE, &original);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_TRUE(download.failed());
    try {
        std::rethrow_exception(download.error());
    } catch (const FileError& error) {
        // The reason given by the system must come through as it is; a general message about a
        // failed download would hide a full disk from the user.
        EXPECT_EQ(error.description(), qt_error_string(EFBIG));
    } catch (const std::exception& other) {
        ADD_FAILURE() << "expected a file error, got " << other.what();
    }
    EXPECT_EQ(folderEntries(folder.path()), QStringList());
}

TEST_F(PhoneClientTest, downloadIntoAnUnusableFolderIsAFileErrorWithoutRequest) {
    // An ordinary file stands where a folder is expected, next to a path that does not exist and,
    // where possible, a folder without write permission. All three must fail when the temporary
    // file is created.
    QFile plainFile(folder.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plainFile.open(QIODevice::WriteOnly));
    plainFile.close();
    QStringList folders = {folder.filePath(QStringLiteral("missing")), plainFile.fileName()};
    // Permissions do not hold back root.
    const QString readOnly = folder.filePath(QStringLiteral("read-only"));
    if (geteuid() != 0) {
        ASSERT_TRUE(QDir().mkdir(readOnly));
        ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
        folders.append(readOnly);
    }
    for (const QString& target : folders) {
        SCOPED_TRACE(target.toStdString());
        PendingTask download(downloadToPart(*client, mediaItem(1, 3), target));
        ASSERT_TRUE(download.wait());
        ASSERT_TRUE(download.failed());
        try {
            std::rethrow_exception(download.error());
        } catch (const FileError& error) {
            EXPECT_FALSE(error.description().isEmpty());
        } catch (const std::exception& other) {
            ADD_FAILURE() << "expected a file error, got " << other.what();
        }
    }
    // No request went out, so the file is created before the phone is asked: a download that
    // cannot be stored costs the phone nothing.
    EXPECT_EQ(server.requestCount(), 0);
    // Gives the write permission back before the temporary folder is cleared. As root the folder
    // was never made, and the call only returns false.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST_F(PhoneClientTest, cancellingFailsQueuedAndRunningRequestsAtOnce) {
    QList<TestResponder> held;
    server.setDeferredHandler(
        [&](const TestRequest&, TestResponder responder) { held.append(responder); });

    // The transfer limit applies, not the total number of connections, because the requests are
    // all thumbnails. Two more than that are started: index places waits first in the queue and
    // index places + 1 behind it.
    constexpr int places = PhoneClient::maxConcurrentTransfers;
    std::vector<std::unique_ptr<PendingTask<QImage>>> running;
    std::vector<CancelToken> tokens;
    for (int i = 0; i < places + 2; ++i) {
        tokens.push_back(makeCancelToken());
        running.push_back(
            std::make_unique<PendingTask<QImage>>(client->thumbnail(mediaItem(i), tokens.back())));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == places; }, 30000));

    // The last waits in the queue: cancelling it ends it at once and it never reaches the phone.
    tokens[places + 1]->cancel();
    // Checked without waiting: cancelling has to complete the task inside the call to cancel.
    ASSERT_TRUE(running[places + 1]->done());
    expectCancelled(running[places + 1]->error());

    // A running one ends at once too, and frees its place for the one still waiting.
    tokens[0]->cancel();
    ASSERT_TRUE(running[0]->done());
    expectCancelled(running[0]->error());
    // One more arrival than there are places, namely the request with index places. The one behind
    // it was cancelled while queued and must not be what takes the freed place.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == places + 1; }, 30000));

    // A token cancelled beforehand sends nothing.
    const CancelToken already = makeCancelToken();
    already->cancel();
    PendingTask late(client->page(std::nullopt, already));
    ASSERT_TRUE(late.done());
    expectCancelled(late.error());

    // The list still contains the responder of request 0, which was cancelled after it had been
    // sent. That is why the loop below starts at 1.
    for (const TestResponder& responder : held)
        responder.send(TestResponse{200, pngBytes()});
    for (int i = 1; i <= places; ++i) {
        ASSERT_TRUE(running[i]->wait());
        EXPECT_FALSE(running[i]->failed());
    }
    // The first group and the one that moved up. Neither the request cancelled in the queue nor
    // the one with a token cancelled beforehand was sent.
    EXPECT_EQ(server.requestCount(), places + 1);
}

TEST_F(PhoneClientTest, closeCancelsEverythingInFlightAndQueued) {
    // The responders are dropped without an answer, so requests that reach the server stay open
    // until the client ends them.
    server.setDeferredHandler([](const TestRequest&, TestResponder) {});
    // The download and the thumbnail first, so both run beside two pages.
    PendingTask download(downloadToPart(*client, mediaItem(1, 10), folder.path()));
    PendingTask thumbnail(client->thumbnail(mediaItem(2)));
    std::vector<std::unique_ptr<PendingTask<MediaPage>>> pages;
    for (int i = 0; i < 6; ++i)
        pages.push_back(std::make_unique<PendingTask<MediaPage>>(client->page(std::nullopt)));
    // One download, one thumbnail and two pages make four; the remaining four pages are in the
    // queue. Closing is thus tested on both kinds at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.requestCount() == 4; }, 30000));

    client->close();
    for (const auto& page : pages) {
        ASSERT_TRUE(page->done());
        expectCancelled(page->error());
    }
    ASSERT_TRUE(download.done());
    expectCancelled(download.error());
    ASSERT_TRUE(thumbnail.done());
    expectCancelled(thumbnail.error());
    EXPECT_EQ(folderEntries(folder.path()), QStringList());

    // Closing is final. A later call fails as cancelled without reaching the server, and the count
    // stays at four.
    PendingTask after(client->phoneClipboard());
    ASSERT_TRUE(after.wait());
    expectCancelled(after.error());
    EXPECT_EQ(server.requestCount(), 4);
}

TEST_F(PhoneClientTest, atMostThreeThumbnailsAreOnTheWireAndAllComplete) {
    constexpr int places = PhoneClient::maxConcurrentTransfers;
    QList<TestResponder> held;
    QSet<QByteArray> heldPaths;
    server.setDeferredHandler([&](const TestRequest& request, TestResponder responder) {
        held.append(responder);
        heldPaths.insert(request.path);
    });
    std::vector<std::unique_ptr<PendingTask<QImage>>> thumbnails;
    for (int i = 0; i < 20; ++i)
        thumbnails.push_back(
            std::make_unique<PendingTask<QImage>>(client->thumbnail(mediaItem(i))));

    int answered = 0;
    while (answered < 20) {
        // Twenty requests in groups of three give six full rounds, 18 in total, and a last one of
        // min(3, 20 - 18) = 2.
        const int expected = std::min(places, 20 - answered);
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == expected; }, 30000))
            << held.size() << " held after " << answered;
        // In order of asking: the places go to the next ones that wait. Those that leave at once
        // on different connections reach the server in whatever order their connections do.
        QSet<QByteArray> next;
        for (int i = answered; i < answered + expected; ++i)
            next.insert(QStringLiteral("/v1/media/%1/thumbnail").arg(i).toUtf8());
        // The set is emptied while being compared, before the replies go out. Each reply frees a
        // place, and the paths that arrive next must be collected for the next round only.
        EXPECT_EQ(std::exchange(heldPaths, {}), next) << "after " << answered;
        // Takes the list away before answering, so the loop runs over its own copy while the
        // handler can already append the next arrivals to the empty one.
        for (const TestResponder& responder : std::exchange(held, {}))
            responder.send(TestResponse{200, pngBytes()});
        answered += expected;
    }
    for (const auto& thumbnail : thumbnails) {
        ASSERT_TRUE(thumbnail->wait());
        EXPECT_FALSE(thumbnail->value().isNull());
    }
    EXPECT_EQ(server.requestCount(), 20);
    // Equality shows both halves: the limit was never passed, and the places were all in use at
    // some moment.
    EXPECT_EQ(server.peakPendingRequests(), places);
    EXPECT_LE(server.peakConnections(), 4);
}

TEST_F(PhoneClientTest, bodiesReadIntoMemoryAreBounded) {
    struct Case {
        const char* label;
        TestResponse response;
        bool invalid;
    };
    TestResponse announced;
    // Announces one byte too many but stalls with an unfinished body. Only a check of the
    // announced length can refuse it promptly, as there is nothing more to count.
    announced.headers = {{"Content-Length", QByteArray::number(PhoneClient::maxReplyBytes + 1)}};
    announced.body = "{";
    announced.stall = true;
    announced.truncateBy = 1; // never completes on its own
    // Without an announced length the client has to count what it receives and break off by
    // itself. The copy with status 500 shows that error bodies are bounded in the same way.
    TestResponse endless;
    endless.chunked = true;
    endless.streamEndless = true;
    TestResponse endlessError = endless;
    endlessError.status = 500;
    // The last allowed size. The generated bytes are no JSON, so reading them to the end shows up
    // as a decoding error instead of an invalid response, and the boundary can be told from the
    // outside.
    TestResponse atLimit;
    atLimit.chunked = true;
    atLimit.streamBytes = PhoneClient::maxReplyBytes;
    const QList<Case> cases = {
        {"announced above the limit", announced, true},
        {"endless chunked body", endless, true},
        {"endless error body", endlessError, true},
        // Exactly at the limit is read, and then fails only as a page.
        {"exactly at the limit", atLimit, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.label);
        server.setHandler([&](const TestRequest&) { return testCase.response; });
        PendingTask page(client->page(std::nullopt));
        ASSERT_TRUE(page.wait(60000));
        ASSERT_TRUE(page.failed());
        if (testCase.invalid) {
            expectInvalid(page.error());
            continue;
        }
        try {
            std::rethrow_exception(page.error());
        } catch (const DecodingError&) {
        } catch (const std::exception& other) {
            ADD_FAILURE() << "expected a decoding error, got " << other.what();
        }
    }
}

TEST_F(PhoneClientTest, timeLimitsFailAsTimeoutsNotCancellations) {
    server.setDeferredHandler([](const TestRequest&, TestResponder) {});
    using std::chrono::milliseconds;
    // Only the limit on silence can strike: 300 ms without a byte against 60 seconds in all. The
    // server never answers, so this covers the wait for the first byte, for a page and for a
    // download.
    PhoneClientTestAccess::setTimeouts(*client, milliseconds(300), milliseconds(60000));
    PendingTask idle(client->page(std::nullopt));
    ASSERT_TRUE(idle.wait());
    expectTransport(idle.error(), TransportError::Kind::timedOut);
    PendingTask idleDownload(downloadToPart(*client, mediaItem(1, 10), folder.path()));
    ASSERT_TRUE(idleDownload.wait());
    expectTransport(idleDownload.error(), TransportError::Kind::timedOut);
    EXPECT_EQ(folderEntries(folder.path()), QStringList());

    // A body that stops halfway.
    server.setHandler([](const TestRequest&) {
        TestResponse response;
        response.streamBytes = 8 * 1024 * 1024;
        response.truncateBy = 4 * 1024 * 1024;
        response.stall = true;
        return response;
    });
    PendingTask stalled(downloadToPart(*client, mediaItem(1, 8 * 1024 * 1024), folder.path()));
    ASSERT_TRUE(stalled.wait());
    expectTransport(stalled.error(), TransportError::Kind::timedOut);
    EXPECT_EQ(folderEntries(folder.path()), QStringList());

    // A transfer that keeps moving but runs past the overall limit.
    server.setHandler([](const TestRequest&) {
        TestResponse response;
        response.chunked = true;
        response.streamEndless = true;
        return response;
    });
    // Now the other way round. The endless body never falls silent, so what ends the transfer
    // after 500 ms can only be the overall limit.
    PhoneClientTestAccess::setTimeouts(*client, milliseconds(60000), milliseconds(500));
    // Listed larger than it can get in that time, so the size bound does not end it first.
    PendingTask overall(downloadToPart(*client, mediaItem(1, qint64(1) << 40), folder.path()));
    ASSERT_TRUE(overall.wait());
    expectTransport(overall.error(), TransportError::Kind::timedOut);
    EXPECT_EQ(folderEntries(folder.path()), QStringList());
}

TEST_F(PhoneClientTest, unreachablePhoneIsATransportError) {
    Phone phone = server.phone();
    // Takes a port from the system and gives it back at once, which leaves a number on which
    // nobody listens. Connecting to it on the local machine is refused immediately, so no timeout
    // is involved.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    phone.port = closed.serverPort();
    closed.close();
    PhoneClient unreachable(phone);
    PendingTask page(unreachable.page(std::nullopt));
    ASSERT_TRUE(page.wait());
    expectTransport(page.error(), TransportError::Kind::connectionRefused);
    PendingTask download(downloadToPart(unreachable, mediaItem(1, 10), folder.path()));
    ASSERT_TRUE(download.wait());
    expectTransport(download.error(), TransportError::Kind::connectionRefused);
    EXPECT_EQ(folderEntries(folder.path()), QStringList());
}

TEST_F(PhoneClientTest, mixedLoadUsesAtMostFourConnectionsKeptAlive) {
    const qint64 originalSize = 2 * 1024 * 1024;
    server.setHandler([&](const TestRequest& request) {
        if (request.path.endsWith("/thumbnail"))
            return TestResponse{200, pngBytes()};
        if (request.path.endsWith("/original")) {
            TestResponse response;
            response.streamBytes = originalSize;
            return response;
        }
        if (request.path.startsWith("/v1/sms"))
            return TestResponse{200, emptySms};
        return TestResponse{200, onePage};
    });
    // The thumbnails are asked for first and fill the queue; the downloads and the two interactive
    // calls have to get through beside them.
    std::vector<std::unique_ptr<PendingTask<QImage>>> thumbnails;
    for (int i = 0; i < 20; ++i)
        thumbnails.push_back(
            std::make_unique<PendingTask<QImage>>(client->thumbnail(mediaItem(i))));
    PendingTask first(downloadToPart(*client, mediaItem(100, originalSize), folder.path()));
    PendingTask second(downloadToPart(*client, mediaItem(101, originalSize), folder.path()));
    PendingTask page(client->page(std::nullopt));
    PendingTask sms(client->smsPage(std::nullopt));

    for (const auto& thumbnail : thumbnails) {
        ASSERT_TRUE(thumbnail->wait());
        EXPECT_FALSE(thumbnail->value().isNull());
    }
    for (const PendingTask<QString>* download : {&first, &second}) {
        ASSERT_TRUE(download->wait());
        ASSERT_FALSE(download->failed()) << describe(download->error()).toStdString();
        EXPECT_EQ(QFileInfo(download->value()).size(), originalSize);
    }
    ASSERT_TRUE(page.wait());
    EXPECT_FALSE(page.failed());
    ASSERT_TRUE(sms.wait());
    EXPECT_FALSE(sms.failed());
    // Twenty thumbnails, two originals, one media page and one SMS page. Nothing was sent twice
    // when connections changed hands.
    EXPECT_EQ(server.requestCount(), 24);
    EXPECT_LE(server.peakConnections(), 4);
    // Kept alive and reused: no connection was opened beyond the four.
    EXPECT_LE(server.acceptedConnections(), 4);
}

TEST_F(PhoneClientTest, requestsCarryOnlyTheHeadersTheProtocolNeeds) {
    server.setHandler([](const TestRequest& request) {
        if (request.path == "/v1/pair")
            return TestResponse{200, R"({"token":"t"})"};
        if (request.path.endsWith("/thumbnail"))
            return TestResponse{200, pngBytes()};
        if (request.path.endsWith("/original"))
            return TestResponse{200, "abc"};
        if (request.path == "/v1/clipboard")
            return TestResponse{200, "{}"};
        return TestResponse{200, request.path.startsWith("/v1/sms") ? emptySms : emptyPage};
    });
    // Pairing comes first, so it is the one request expected without a token; every later one has
    // to carry it.
    PendingTask pair(client->pair(QStringLiteral("111111")));
    ASSERT_TRUE(pair.wait());
    ASSERT_FALSE(pair.failed());
    for (int i = 0; i < 3; ++i) {
        PendingTask page(client->page(std::nullopt));
        ASSERT_TRUE(page.wait());
        EXPECT_FALSE(page.failed());
    }
    const auto succeeds = [](auto task) {
        PendingTask pending(std::move(task));
        return pending.wait() && !pending.failed();
    };
    // Each call is waited for before the next starts. Only this makes the single connection
    // checked at the end possible.
    EXPECT_TRUE(succeeds(client->smsPage(std::nullopt)));
    EXPECT_TRUE(succeeds(client->thumbnail(mediaItem(1))));
    EXPECT_TRUE(succeeds(downloadToPart(*client, mediaItem(1, 3), folder.path())));
    EXPECT_TRUE(succeeds(client->sendClipboard(QStringLiteral("x"))));
    EXPECT_TRUE(succeeds(client->phoneClipboard()));
    // One pairing, three pages and the five calls above.
    ASSERT_EQ(server.requestCount(), 9);
    for (const TestRequest& request : server.requests()) {
        SCOPED_TRACE(request.path.toStdString());
        // The expected set is built from path and method and compared whole, so both an extra
        // header and a missing one fail. GET requests must not carry a content type or length.
        QSet<QByteArray> expected{"host"};
        if (request.path != "/v1/pair")
            expected.insert("authorization");
        if (request.method == "POST")
            expected += QSet<QByteArray>{"content-type", "content-length"};
        EXPECT_EQ(QSet<QByteArray>(request.headers.keyBegin(), request.headers.keyEnd()), expected);
    }
    // Sequential requests share one kept-alive connection.
    EXPECT_EQ(server.acceptedConnections(), 1);
}

TEST_F(PhoneClientTest, thumbnailsDecodeRasterFormatsScaledToTheTile) {
    // Returns the bytes of a plain picture in the named format. CMYK and GREY are not formats of
    // their own but mark JPEGs in those colour spaces, which take another path through a decoder
    // than ordinary colour.
    const auto encoded = [](QSize size, const char* format) {
        if (QByteArray(format) == "GIF" || QByteArray(format) == "CMYK") {
            // Qt writes neither GIF nor CMYK JPEG.
            const bool cmyk = QByteArray(format) == "CMYK";
            QStringList arguments{QStringLiteral("-size"),
                                  QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
                                  QStringLiteral("xc:teal")};
            if (cmyk)
                arguments << QStringLiteral("-colorspace") << QStringLiteral("CMYK");
            arguments << (cmyk ? QStringLiteral("jpg:-") : QStringLiteral("gif:-"));
            // Needs the external program convert in the search path; without it these two rows
            // cannot be made.
            QProcess convert;
            convert.start(QStringLiteral("convert"), arguments);
            EXPECT_TRUE(convert.waitForFinished());
            return convert.readAllStandardOutput();
        }
        if (QByteArray(format) == "GREY") {
            QImage grey(size, QImage::Format_Grayscale8);
            grey.fill(Qt::gray);
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            EXPECT_TRUE(grey.save(&buffer, "JPEG"));
            return bytes;
        }
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(image.save(&buffer, format)) << format;
        return bytes;
    };
    struct Case {
        const char* format;
        QSize size;
        qreal scale;
        QSize expected;
    };
    // The shorter side is brought to 180 times the scale and the longer follows: 1000 by 500 at
    // scale 1 becomes 360 by 180, and 500 by 1000 at scale 2 becomes 360 by 720. Pictures are
    // never enlarged, so 200 stays below the 270 of scale 1.5. The 256 by 192 picture is kept too,
    // although 192 is a little above 180.
    QList<Case> cases = {
        {"PNG", {7, 5}, 1, {7, 5}},           {"PNG", {1000, 500}, 1, {360, 180}},
        {"JPEG", {500, 1000}, 2, {360, 720}}, {"GIF", {400, 400}, 1, {180, 180}},
        {"BMP", {300, 200}, 1.5, {300, 200}}, {"JPEG", {256, 192}, 1, {256, 192}},
        {"CMYK", {400, 300}, 1, {240, 180}},  {"GREY", {900, 600}, 1, {270, 180}},
    };
    // WebP support depends on which image plugins are installed, so the row is added only where
    // the test can encode it.
    if (QImageWriter::supportedImageFormats().contains("webp"))
        cases.append({"WEBP", {800, 600}, 1, {240, 180}});
    QByteArray body;
    server.setHandler([&](const TestRequest&) { return TestResponse{200, body}; });
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.format);
        body = encoded(testCase.size, testCase.format);
        // The scale is set before the request starts, since the side to decode for follows from
        // it.
        client->setThumbnailScale(testCase.scale);
        PendingTask thumbnail(client->thumbnail(mediaItem(1)));
        ASSERT_TRUE(thumbnail.wait());
        ASSERT_FALSE(thumbnail.failed()) << describe(thumbnail.error()).toStdString();
        EXPECT_EQ(thumbnail.value().size(), testCase.expected);
    }
}

// Thumbnails are decoded for the tiles' pixels: their edge in points times the screens' scale,
// rounded up, never above the largest tile.
TEST_F(PhoneClientTest, thumbnailSideFollowsTheTiles) {
    struct Case {
        qreal points;
        qreal scale;
        int side;
    };
    // 150 points at 1.25 are 187.5 pixels, rounded up to 188, while 300 points are cut to the
    // largest tile, 180 at scale 1. Zero and negative edges count as unknown and give that same
    // largest tile, so -5 at scale 2 gives 360.
    const Case cases[] = {
        {158, 1, 158}, {150, 1.25, 188}, {158, 2, 316}, {300, 1, 180}, {0, 1, 180}, {-5, 2, 360},
    };
    for (const Case& c : cases) {
        PhoneClient fresh(client->phone());
        fresh.setTilePoints(c.points);
        fresh.setThumbnailScale(c.scale);
        EXPECT_EQ(fresh.thumbnailSide(), c.side) << c.points << " " << c.scale;
    }
    // Either order.
    PhoneClient fresh(client->phone());
    // Here the scale arrives before the tile size. The side has to be worked out from both current
    // values, not fixed when one of them is set.
    fresh.setThumbnailScale(2);
    fresh.setTilePoints(158);
    EXPECT_EQ(fresh.thumbnailSide(), 316);
}

// A photo-sized JPEG is decoded at the tile's size, not at its own: at scale 2 it covers a
// 360-pixel square and holds well under 1 MiB.
TEST_F(PhoneClientTest, aLargeJpegIsScaledWhileDecoding) {
    QByteArray body;
    {
        QImage large(6000, 4000, QImage::Format_RGB32);
        large.fill(Qt::darkYellow);
        QBuffer buffer(&body);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(large.save(&buffer, "JPEG"));
    }
    // Makes sure that the body passes the byte limit, so that the test is about scaling and not
    // about a refused reply.
    ASSERT_LT(body.size(), PhoneClient::maxThumbnailBytes);
    server.setHandler([&](const TestRequest&) { return TestResponse{200, body}; });
    client->setThumbnailScale(2);
    PendingTask thumbnail(client->thumbnail(mediaItem(1)));
    ASSERT_TRUE(thumbnail.wait());
    const QImage image = thumbnail.value();
    // The shorter side goes from 4000 to 360, a factor of 0.09, which takes 6000 to 540. At four
    // bytes a pixel that is 777600 bytes, within the limit checked next.
    EXPECT_EQ(image.size(), QSize(540, 360));
    EXPECT_LE(image.sizeInBytes(), 1024 * 1024);
}

// Hostile thumbnails: not raster images, too large a canvas, or too many bytes.
TEST_F(PhoneClientTest, thumbnailsOtherThanSmallRasterImagesAreRefused) {
    const QByteArray svg = "<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" "
                           "width=\"100000\" height=\"100000\"><rect width=\"100000\" "
                           "height=\"100000\" fill=\"red\"/></svg>";
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-c")});
    ASSERT_TRUE(gzip.waitForStarted());
    gzip.write(svg);
    gzip.closeWriteChannel();
    ASSERT_TRUE(gzip.waitForFinished());
    const QByteArray svgz = gzip.readAllStandardOutput();
    // The two bytes every gzip file begins with. They confirm that the external program delivered
    // what the row below claims to test.
    ASSERT_TRUE(svgz.startsWith("\x1f\x8b"));

    // A grey PNG whose canvas (8000 x 8000) decodes to 64 MB from a few kilobytes.
    QByteArray png;
    {
        // Writes one PNG chunk: the length counts the data alone, while the checksum covers type
        // and data. Both are big-endian. With a wrong checksum the picture could be refused for
        // that reason instead of its size.
        const auto chunk = [&png](const QByteArray& type, const QByteArray& data) {
            QByteArray length(4, 0);
            qToBigEndian(quint32(data.size()), length.data());
            QByteArray crc(4, 0);
            qToBigEndian(crc32(type + data), crc.data());
            png += length + type + data + crc;
        };
        const quint32 side = 8000;
        // Width and height take the first eight bytes. The rest stays zero apart from the bit
        // depth, which means grey, the standard compression and filter methods and no interlacing.
        QByteArray header(13, 0);
        qToBigEndian(side, header.data());
        qToBigEndian(side, header.data() + 4);
        header[8] = 8; // bit depth; colour type 0 (grey)
        png = "\x89PNG\r\n\x1a\n";
        chunk("IHDR", header);
        // Each row is one filter byte and 8000 pixels, so the raw data is 8000 times 8001 bytes,
        // all zero. qCompress puts a four-byte length of its own in front; cutting it off leaves
        // the plain zlib stream that PNG expects.
        chunk("IDAT", qCompress(QByteArray(qsizetype(side) * (side + 1), 0)).mid(4));
        chunk("IEND", {});
    }
    // The file itself is small, so it is the size of the canvas that has to be noticed.
    ASSERT_LT(png.size(), 1024 * 1024);

    // One byte over the limit without an announced length, to be found by counting. The reply
    // below does announce it and then stalls, so that it has to be refused on the header; its PNG
    // would decode if it were let through.
    TestResponse tooMany;
    tooMany.chunked = true;
    tooMany.streamBytes = PhoneClient::maxThumbnailBytes + 1;
    TestResponse announced{
        200,
        pngBytes(),
        {{"Content-Length", QByteArray::number(PhoneClient::maxThumbnailBytes + 1)}}};
    announced.stall = true;
    announced.truncateBy = 1;
    // A JPEG whose header claims 60000 x 60000 pixels (14 GB), and one that is only a signature.
    QByteArray jpeg;
    {
        QImage small(16, 16, QImage::Format_RGB32);
        small.fill(Qt::red);
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(small.save(&buffer, "JPEG"));
        // Finds the frame header of a baseline JPEG. After the two marker bytes come two of length
        // and one of precision, so the height is at offset 5 and the width at 7. The value 60000
        // still fits the 16 bits of each field.
        const qsizetype frame = jpeg.indexOf("\xFF\xC0");
        ASSERT_GT(frame, 0);
        qToBigEndian(quint16(60000), jpeg.data() + frame + 5);
        qToBigEndian(quint16(60000), jpeg.data() + frame + 7);
    }
    // Begins like a JPEG but has no valid segments, so recognising the format by its first bytes
    // is not enough to accept it.
    const QByteArray notJpeg = QByteArray("\xFF\xD8\xFF\xE0") + QByteArray(200, 'x');

    const QList<std::pair<const char*, TestResponse>> cases = {
        {"large canvas jpeg", TestResponse{200, jpeg}},
        {"jpeg signature only", TestResponse{200, notJpeg}},
        {"svgz", TestResponse{200, svgz}},
        {"svg", TestResponse{200, svg}},
        {"large canvas png", TestResponse{200, png}},
        {"more than the limit", tooMany},
        {"announced above the limit", announced},
    };
    // Not a structured binding: clang 14 cannot capture one in a lambda.
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.first);
        const TestResponse& response = entry.second;
        server.setHandler([&](const TestRequest&) { return response; });
        PendingTask thumbnail(client->thumbnail(mediaItem(1)));
        ASSERT_TRUE(thumbnail.wait());
        expectInvalid(thumbnail.error());
    }
}

// A page of 60 MiB is refused, announced or not, without the JSON layer ever seeing it.
TEST_F(PhoneClientTest, aHugePageIsRefusedWithoutParsing) {
    const qint64 size = 60 * 1024 * 1024;
    TestResponse announced;
    announced.streamBytes = size;
    TestResponse chunked;
    chunked.chunked = true;
    chunked.streamBytes = size;
    for (const TestResponse& response : {announced, chunked}) {
        SCOPED_TRACE(response.chunked ? "chunked" : "announced");
        server.setHandler([&](const TestRequest&) { return response; });
        PendingTask page(client->page(std::nullopt));
        ASSERT_TRUE(page.wait());
        // The kind is the proof that nothing was parsed: a body that gets as far as the JSON
        // decoder and is no page fails with a DecodingError, which this check would reject.
        expectInvalid(page.error());
    }
}

// An original listed as 10 bytes never grows past them on disk, whatever the reply says. A file
// size limit of 10 bytes turns any write beyond them into a file error, which must not happen.
TEST_F(PhoneClientTest, anOriginalIsNeverWrittenPastItsListedSize) {
    // The first reply announces 3 GiB and could be refused by its length. The endless one gives no
    // length, so the client has to stop by counting before it writes the eleventh byte.
    TestResponse announced;
    announced.streamBytes = qint64(3) << 30;
    TestResponse endless;
    endless.chunked = true;
    endless.streamEndless = true;
    TestResponse exact{200, "0123456789"};

    rlimit original{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &original), 0);
    rlimit limited = original;
    limited.rlim_cur = 10;
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const auto restore = qScopeGuard([&] {
        setrlimit(RLIMIT_FSIZE, &original);
        std::signal(SIGXFSZ, previousHandler);
    });
    for (const TestResponse& response : {announced, endless}) {
        SCOPED_TRACE(response.chunked ? "endless" : "announced 3 GiB");
        server.setHandler([&](const TestRequest&) { return response; });
        PendingTask download(downloadToPart(*client, mediaItem(1, 10), folder.path()));
        ASSERT_TRUE(download.wait());
        // An attempt to write past the limit would end in a FileError, which fails this check. The
        // limit stays in force to the end of the test, for the matching reply too.
        expectInvalid(download.error());
        EXPECT_EQ(folderEntries(folder.path()), QStringList());
    }
    // Ten bytes against a listed size of ten: the bound must let the last allowed byte through,
    // and writing it does not touch the file-size limit.
    server.setHandler([&](const TestRequest&) { return exact; });
    PendingTask download(downloadToPart(*client, mediaItem(1, 10), folder.path()));
    ASSERT_TRUE(download.wait());
    ASSERT_FALSE(download.failed()) << describe(download.error()).toStdString();
    EXPECT_EQ(QFileInfo(download.value()).size(), 10);
}

// The temporary file is locked from its creation until the download hands it over, so a store
// opening meanwhile can tell it from a leftover of a crash.
TEST_F(PhoneClientTest, aDownloadsTemporaryFileIsLockedWhileItIsWritten) {
    QList<TestResponder> held;
    server.setDeferredHandler(
        [&](const TestRequest&, TestResponder responder) { held.append(responder); });
    const auto lockable = [](const QString& path) {
        // A descriptor of its own is essential. Locks made with flock belong to the opened file
        // and not to the process, so a second open conflicts with the client's lock even within
        // this one program.
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        // Does not wait, so a held lock shows up as an immediate failure. If the probe does get
        // the lock, closing the descriptor below releases it again.
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        ::close(fd);
        return free;
    };
    PendingTask download(downloadToPart(*client, mediaItem(1, 3), folder.path()));
    // Once the request has arrived the file must already exist and be locked, since the file comes
    // before the request. The held reply keeps this state still while it is examined.
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 1; }, 30000));
    const QStringList entries = folderEntries(folder.path());
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\.orrila-[A-Za-z0-9]{6}\\.part$"))
                    .match(entries[0])
                    .hasMatch())
        << entries[0].toStdString();
    EXPECT_FALSE(lockable(QDir(folder.path()).filePath(entries[0])));

    held[0].send(TestResponse{200, "abc"});
    ASSERT_TRUE(download.wait());
    ASSERT_FALSE(download.failed());
    // The finished file is handed over unlocked, so whoever receives it can take the lock.
    EXPECT_TRUE(lockable(download.value()));
}

// A request waiting for a place carries the token held when it leaves, not when it was asked for.
TEST_F(PhoneClientTest, aWaitingRequestLeavesWithTheTokenHeldThen) {
    QList<TestResponder> held;
    server.setDeferredHandler(
        [&](const TestRequest&, TestResponder responder) { held.append(responder); });
    PhoneClientTestAccess::setToken(*client, QStringLiteral("old"));
    std::vector<std::unique_ptr<PendingTask<SmsPage>>> earlier;
    // As many as may run beside the thumbnails' place.
    constexpr int running = PhoneClient::maxConcurrentRequests - 1;
    for (int i = 0; i < running; ++i)
        earlier.push_back(std::make_unique<PendingTask<SmsPage>>(client->smsPage(std::nullopt)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == running; }, 30000));
    PendingTask page(client->page(std::nullopt));
    EXPECT_EQ(PhoneClientTestAccess::waitingForAPlace(*client), 1);

    // The token changes while the page is still in the queue. The answer below then frees a place
    // and lets the page leave.
    PhoneClientTestAccess::setToken(*client, QStringLiteral("new"));
    held[0].send(TestResponse{200, emptySms});
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == running + 1; }, 30000));
    // Requests are recorded in order of arrival, so the index running is the first one after the
    // initial group, which is the page that waited.
    EXPECT_EQ(server.requests()[running].path, "/v1/media");
    EXPECT_EQ(server.requests()[running].headers.value("authorization"), "Bearer new");
    for (qsizetype i = 1; i < running; ++i)
        held[i].send(TestResponse{200, emptySms});
    held[running].send(TestResponse{200, emptyPage});
    ASSERT_TRUE(page.wait());
    EXPECT_FALSE(page.failed());
    for (const auto& sms : earlier) {
        ASSERT_TRUE(sms->wait());
        EXPECT_FALSE(sms->failed());
    }
}

// Thumbnails and originals, however many and however slow, leave a place for the rest: pairing,
// pages, SMS and the clipboard go out while they wait.
TEST_F(PhoneClientTest, interactiveRequestsFindAPlaceWhileTransfersWait) {
    QList<TestResponder> held;
    // Only transfers are held; interactive requests are answered at once. They can therefore take
    // turns in the one place kept for them while the others stay blocked.
    server.setDeferredHandler([&](const TestRequest& request, TestResponder responder) {
        if (request.path.endsWith("/thumbnail") || request.path.endsWith("/original"))
            held.append(responder);
        else if (request.path == "/v1/pair")
            responder.send(TestResponse{200, R"({"token":"t"})"});
        else if (request.path == "/v1/sms")
            responder.send(TestResponse{200, emptySms});
        else if (request.path == "/v1/clipboard" && request.method == "GET")
            responder.send(TestResponse{200, R"({"text":"x"})"});
        else
            responder.send(TestResponse{200, request.method == "POST" ? "{}" : emptyPage});
    });
    std::vector<std::unique_ptr<PendingTask<QImage>>> thumbnails;
    for (int i = 0; i < 4; ++i)
        thumbnails.push_back(
            std::make_unique<PendingTask<QImage>>(client->thumbnail(mediaItem(i))));
    PendingTask download(downloadToPart(*client, mediaItem(9, 3), folder.path()));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return held.size() == PhoneClient::maxConcurrentTransfers; }, 30000));

    // Waited for alone, before the rest are started together. With the transfers stuck, each of
    // these depends on the place that thumbnails and originals may not take.
    PendingTask pair(client->pair(QStringLiteral("123456")));
    ASSERT_TRUE(pair.wait());
    EXPECT_FALSE(pair.failed()) << describe(pair.error()).toStdString();
    PendingTask page(client->page(std::nullopt));
    PendingTask sms(client->smsPage(std::nullopt));
    PendingTask phoneClipboard(client->phoneClipboard());
    PendingTask sendClipboard(client->sendClipboard(QStringLiteral("text")));
    const auto expectDone = [](const auto& task) {
        ASSERT_TRUE(task.wait());
        EXPECT_FALSE(task.failed()) << describe(task.error()).toStdString();
    };
    expectDone(page);
    expectDone(sms);
    expectDone(phoneClipboard);
    expectDone(sendClipboard);
    // The interactive calls neither pushed out a running transfer nor let another one start: of
    // four thumbnails and one download, three are held and two still wait.
    EXPECT_EQ(held.size(), PhoneClient::maxConcurrentTransfers);
    EXPECT_EQ(PhoneClientTestAccess::waitingForAPlace(*client), 2);

    // The three held here are thumbnails, because those were asked for first. The two that follow
    // are the fourth thumbnail and the download; both get "abc", and only the download, listed
    // with 3 bytes, is checked.
    for (const TestResponder& responder : std::exchange(held, {}))
        responder.send(TestResponse{200, pngBytes()});
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.size() == 2; }, 30000));
    for (const TestResponder& responder : std::exchange(held, {}))
        responder.send(TestResponse{200, "abc"});
    ASSERT_TRUE(download.wait());
}

// A phone that keeps a reply alive with a byte now and then loses the request instead of holding
// its place for as long as it likes.
TEST_F(PhoneClientTest, aReplyTricklingInFailsAsATimeout) {
    using std::chrono::milliseconds;
    // Neither of these can explain a timeout here: the gaps of 100 ms are far below two seconds,
    // and ten minutes is more than the whole reply takes. What ends the request has to be a rule
    // about replies that come in too slowly.
    PhoneClientTestAccess::setTimeouts(*client, milliseconds(2000), milliseconds(600000));
    server.setHandler([](const TestRequest&) {
        // Two minutes at ten bytes a second: quiet for never more than a tenth of a second.
        TestResponse response{200, emptyPage + QByteArray(1200 - emptyPage.size(), ' ')};
        response.dripMs = 100;
        return response;
    });
    PendingTask page(client->page(std::nullopt));
    // The body needs 120 seconds, the wait lasts 100, so the request must have been given up
    // before the phone was done.
    ASSERT_TRUE(page.wait(100000));
    expectTransport(page.error(), TransportError::Kind::timedOut);
}

// Replies are decoded on the client's own threads: whatever else fills Qt's shared pool (the
// connection doctor, any other library), a page still arrives.
TEST_F(PhoneClientTest, decodingDoesNotWaitForTheSharedThreadPool) {
    server.setHandler([](const TestRequest& request) {
        return TestResponse{200, request.path.endsWith("/thumbnail") ? pngBytes() : emptyPage};
    });
    QThreadPool* shared = QThreadPool::globalInstance();
    // Starts empty, so each task put into the shared pool blocks at once and occupies a thread.
    QSemaphore gate;
    for (int i = 0; i < shared->maxThreadCount(); ++i)
        shared->start([&gate] { gate.acquire(); });
    // Lets the tasks go and waits for them however the test ends. They refer to the semaphore on
    // this stack, which therefore must not disappear before the last one has run.
    const auto open = qScopeGuard([&] {
        gate.release(shared->maxThreadCount());
        shared->waitForDone();
    });
    PendingTask page(client->page(std::nullopt));
    PendingTask thumbnail(client->thumbnail(mediaItem(1)));
    ASSERT_TRUE(page.wait());
    EXPECT_FALSE(page.failed());
    ASSERT_TRUE(thumbnail.wait());
    EXPECT_FALSE(thumbnail.failed());
}

TEST_F(PhoneClientTest, aFinishedReplyIsHandedOverOnTheWorkerBeforeItsResult) {
    server.setHandler([](const TestRequest& request) {
        return request.path == "/gone" ? TestResponse{404, "gone"} : TestResponse{200, "abc"};
    });
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 refusing = closed.serverPort();
    closed.close();
    struct Case {
        const char* name;
        quint16 port;
        QByteArray path;
        bool cancelled;
        int calls;
        long status;
        QByteArray body;
    };
    // The hook belongs to replies that arrived in full, whatever their status: a 404 calls it
    // once, just like a 200. A refused connection and a cancelled request have no reply to hand
    // over, so it is not called.
    const Case cases[] = {
        {"ok", server.port(), "/ok", false, 1, 200, "abc"},
        {"any status", server.port(), "/gone", false, 1, 404, "gone"},
        {"refused", refusing, "/ok", false, 0, 0, {}},
        {"cancelled", server.port(), "/ok", true, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurlConnections session(server.fingerprint());
        CurlConnections::Request request;
        request.url = "https://127.0.0.1:" + QByteArray::number(c.port) + c.path;
        request.method = "GET";
        request.maxBodyBytes = 1024;
        // Cancelled before the transfer starts, where the row asks for it, so there is no race
        // between the cancellation and a quick reply.
        const CancelToken cancel = makeCancelToken();
        if (c.cancelled)
            cancel->cancel();
        auto arrival = std::make_shared<Arrival>();
        PendingTask fetch(fetchThrough(session, request, arrival, cancel));
        ASSERT_TRUE(fetch.wait());
        // The counter is read first: it is incremented after the other fields are written, which
        // makes the reads below valid across threads.
        EXPECT_EQ(arrival->calls, c.calls);
        if (c.calls == 0)
            continue;
        EXPECT_TRUE(arrival->offMain);
        EXPECT_TRUE(arrival->beforeResult);
        EXPECT_EQ(arrival->status, c.status);
        EXPECT_EQ(arrival->body, c.body);
        EXPECT_EQ(fetch.value().body, c.body);
    }
}

TEST(OffThreadTest, aDeferredWorkStartsFromAnyThreadAndAnEndedWaitAbandonsIt) {
    QThreadPool pool;
    {
        // With an empty token nothing can cancel this one. The wait begins before any work has
        // been supplied, and must simply stay pending until the launcher is used.
        OffThread<int> work({}, {});
        PendingTask value(valueOf(work));
        EXPECT_FALSE(value.done());
        // The launcher is passed by value into a foreign thread, which supplies the work. The
        // value still has to reach the coroutine waiting on the test's own thread.
        std::thread([launch = work.launcher(), &pool] { launch(pool, [] { return 7; }); }).join();
        ASSERT_TRUE(value.wait());
        EXPECT_EQ(value.value(), 7);
    }
    const CancelToken cancel = makeCancelToken();
    std::atomic<bool> sawAbandoned{false};
    OffThread<int> work(cancel, {});
    PendingTask value(valueOf(work));
    cancel->cancel();
    ASSERT_TRUE(value.wait());
    expectCancelled(value.error());
    // The launcher accepts work that takes a flag as well as work without parameters. The wait has
    // already ended when this is launched, so the flag has to be set by the time the work reads
    // it.
    work.launcher()(pool, [&sawAbandoned](const std::atomic<bool>& abandoned) {
        sawAbandoned = bool(abandoned);
        return 1;
    });
    // The work refers to a local variable, so the pool must be finished before that is read and
    // before the function returns.
    pool.waitForDone();
    EXPECT_TRUE(sawAbandoned);
}

// A download's file is written off the worker: one whose writes are stuck (here a pipe nobody
// reads yet, filled past what waits for it) holds back only itself, and every byte arrives, in
// order, once the writes go on.
TEST_F(PhoneClientTest, aDownloadWhoseWritesAreStuckHoldsBackOnlyItself) {
    const qint64 size = 24 * 1024 * 1024;
    server.setHandler([&](const TestRequest& request) {
        if (request.path != "/original")
            return TestResponse{200, emptyPage};
        TestResponse response;
        response.streamBytes = size;
        return response;
    });
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // The capacity differs between systems and settings, so it is asked for. It decides below when
    // the pipe counts as full.
    const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
    ASSERT_GT(capacity, 0);
    // Held by pointer because the session has to be destroyed at a chosen moment, before the
    // reader is joined.
    auto session = std::make_unique<CurlConnections>(server.fingerprint());
    // Reads the pipe to its end once let go; however the test ends, it is let go, then the
    // connections close the other end.
    QByteArray received;
    QSemaphore go;
    std::thread reader([&] {
        go.acquire();
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            // Zero means that each write end has been closed, which is the normal end; other
            // errors stop the loop as well. An interrupted read is simply repeated above.
            if (n <= 0)
                break;
            received.append(buffer, n);
        }
        ::close(ends[0]);
    });
    // The order is fixed. The reader is let go first so that stuck writes can proceed, then the
    // session goes and closes the write end, and only then is the thread joined. Joining before
    // the reset would wait for ever, as the reader ends only when the pipe does.
    auto drain = qScopeGuard([&] {
        go.release();
        session.reset();
        reader.join();
    });

    const QByteArray base = "https://127.0.0.1:" + QByteArray::number(server.port());
    CurlConnections::Request download;
    download.url = base + "/original";
    download.method = "GET";
    download.lane = CurlConnections::Lane::original;
    // Hands the write end to the session, which closes it; closing it here as well would be a
    // second close of the same number.
    download.fd = ends[1];
    download.maxFileBytes = size;
    PendingTask stuck(fetchThrough(*session, download, std::make_shared<Arrival>()));
    // A pipe filled to its capacity with nobody reading shows that the writer is really blocked,
    // so the page below is asked for while the writes are stuck.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            int queued = 0;
            return ::ioctl(ends[0], FIONREAD, &queued) == 0 && queued >= capacity;
        },
        30000));

    CurlConnections::Request page;
    page.url = base + "/v1/media";
    page.method = "GET";
    page.maxBodyBytes = 1024;
    PendingTask other(fetchThrough(*session, page, std::make_shared<Arrival>()));
    ASSERT_TRUE(other.wait());
    EXPECT_EQ(other.value().status, 200);
    EXPECT_EQ(other.value().body, emptyPage);
    // The page was complete while the download was still held up; had both shared one blocked
    // thread, the page would not have come back.
    EXPECT_FALSE(stuck.done());

    go.release();
    ASSERT_TRUE(stuck.wait());
    // The same steps as in the guard, done now because the received bytes may only be read after
    // the thread that collects them has been joined.
    drain.dismiss();
    session.reset();
    reader.join();
    EXPECT_EQ(stuck.value().kind, CurlConnections::Result::Kind::finished);
    EXPECT_EQ(stuck.value().status, 200);
    ASSERT_EQ(received.size(), size);
    EXPECT_TRUE(received == TestResponse::patternBytes(0, size));
}
