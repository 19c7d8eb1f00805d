// The request parser shared by the simulated phone and the tests' server, on what a client or an
// attacker may send.
#include "HttpRequestHead.h"

#include <gtest/gtest.h>

namespace {

using Status = HttpHeadParse::Status;
// Both tables below use this limit. The longest head they expect to get past the size check is the
// chunked one at 47 bytes, so 64 leaves room for it.
constexpr qsizetype maxHead = 64;

TEST(HttpRequestHead, ReadsRequestLineHeadersAndBodyLength) {
    // The input mixes spaces around a value, odd letter case in a name and bytes after the body,
    // so one pass shows that values are trimmed, names match in any case and the surplus is left
    // alone.
    const QByteArray bytes = "POST /v1/pair?x=1 HTTP/1.1\r\nHost: phone\r\nContent-Type:  a/b \r\n"
                             "content-LENGTH: 4\r\n\r\nbodyNEXT";
    const HttpHeadParse parsed = parseRequestHead(bytes, 1024);
    ASSERT_EQ(parsed.status, Status::Complete);
    EXPECT_EQ(parsed.head.method, "POST");
    EXPECT_EQ(parsed.head.target, "/v1/pair?x=1");
    EXPECT_EQ(parsed.head.header("content-type"), "a/b");
    EXPECT_EQ(parsed.head.contentLength, 4);
    // The size of the head is also the offset of the first body byte. Four bytes from there give
    // "body", and NEXT stays for whoever reads on.
    EXPECT_EQ(bytes.mid(parsed.head.size, parsed.head.contentLength), "body");
    EXPECT_FALSE(parsed.head.closeAfterReply());
}

TEST(HttpRequestHead, ConnectionCloseFollowsTheVersion) {
    const struct {
        QByteArray head;
        bool close;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", false},
        {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", true},
        {"GET / HTTP/1.0\r\n\r\n", true},
        {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
    };
    // Version 1.1 stays open unless told to close, and 1.0 closes unless told to keep alive.
    // "Close" with a capital shows that the value's case does not matter.
    for (const auto& c : cases) {
        const HttpHeadParse parsed = parseRequestHead(c.head, maxHead);
        ASSERT_EQ(parsed.status, Status::Complete) << c.head.constData();
        EXPECT_EQ(parsed.head.closeAfterReply(), c.close) << c.head.constData();
    }
}

TEST(HttpRequestHead, RefusesWhatNeitherServerCanRead) {
    const struct {
        QByteArray bytes;
        Status status;
    } cases[] = {
        {"GET / HTTP/1.1\r\nHost: phone\r\n", Status::Incomplete},
        {QByteArray(maxHead + 1, 'A'), Status::TooLarge},
        {"GET /\r\n\r\n", Status::Malformed},
        {"GET / HTTP/2\r\n\r\n", Status::Malformed},
        {"GET  / HTTP/1.1\r\n\r\n", Status::Malformed},
        {"GET / HTTP/1.1\r\nno colon\r\n\r\n", Status::Malformed},
        {"GET / HTTP/1.1\r\n: empty name\r\n\r\n", Status::Malformed},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", Status::Malformed},
        {"POST / HTTP/1.1\r\nContent-Length: 12abc\r\n\r\n", Status::Malformed},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", Status::ChunkedBody},
    };
    // The unfinished head is 29 bytes, under the limit, so more bytes may still complete it. The
    // 65 letters have no end either, but are one byte over.
    for (const auto& c : cases)
        EXPECT_EQ(parseRequestHead(c.bytes, maxHead).status, c.status) << c.bytes.constData();
}

} // namespace
