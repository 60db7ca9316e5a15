// The handle's overall deadline against loopback servers that trickle one
// byte at a time, each byte well within the socket's receive time-out: the
// header block, the body and the TLS handshake all end at the deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http_handle_fixture.h"
#include "scripted_server.h"

namespace {

using http_fixture::HttpHandleTest;
using http_fixture::Word;
using scripted::Peer;
using scripted::ScriptedServer;

constexpr int kTrickleMs = 100;

// Sends head at once, then one byte of tail every kTrickleMs until the
// client goes or the tail is out.
ScriptedServer::Script Trickle(std::string head, std::string tail, bool read_request = true)
{
    return [head, tail, read_request](ScriptedServer &server, Peer &peer, int) {
        if (read_request)
            server.Record(peer.ReadRequest());
        if (!peer.Send(head))
            return;
        for (char byte : tail) {
            Peer::Pause(kTrickleMs);
            if (!peer.Send(std::string(1, byte)))
                return;
        }
    };
}

class Deadline : public HttpHandleTest {
  protected:
    void SetUp() override
    {
        HttpHandleTest::SetUp();
        http.socket->recv_timeout = 2; // far longer than one byte's pause
        http.socket->connect_timeout = 2;
    }
    // The request's result, with the time it took.
    int32_t TimedGet(const std::string &url, std::chrono::milliseconds *took)
    {
        auto start = std::chrono::steady_clock::now();
        int32_t result = lum_http_get(&http, url.c_str(), &body);
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        return result;
    }
};

struct TrickleCase {
    const char *name;
    std::string scheme;
    std::string head;
    std::string tail;
    bool read_request;
};

class DeadlineTable : public Deadline, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(DeadlineTable, EndsTheRequestAtTheDeadline)
{
    const TrickleCase &c = GetParam();
    ScriptedServer server(Trickle(c.head, c.tail, c.read_request));
    http.deadline_ms = 600;
    std::string url = c.scheme + "://127.0.0.1:" + std::to_string(server.Port()) + "/";
    std::chrono::milliseconds took{};
    EXPECT_EQ(TimedGet(url, &took), LUM_RESULT_TIMEOUT);
    EXPECT_EQ(StatusWord(), (Word{2, LUM_CODE_DEADLINE}));
    // Without the deadline the trickle would last 60 x 100 ms.
    EXPECT_GE(took.count(), 550);
    EXPECT_LT(took.count(), 3000);
}

const std::string kSlowBytes(60, 'x');

INSTANTIATE_TEST_SUITE_P(
    Trickles, DeadlineTable,
    ::testing::Values(TrickleCase{"Header", "http", "HTTP/1.0 200 OK\r\nX-Slow: ", kSlowBytes,
                                  true},
                      TrickleCase{"Body", "http", "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n",
                                  kSlowBytes, true},
                      TrickleCase{"ChunkedBody", "http",
                                  "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n64\r\n",
                                  kSlowBytes, true},
                      // A TLS record header announcing a long handshake record, then its
                      // bytes one by one: the handshake never completes on its own.
                      TrickleCase{"TlsHandshake", "https", std::string("\x16\x03\x03\x3e\x80", 5),
                                  kSlowBytes, false}),
    [](const ::testing::TestParamInfo<TrickleCase> &info) { return std::string(info.param.name); });

TEST_F(Deadline, AResponseWithinTheDeadlineAndNoDeadlineAtAllBothSucceed)
{
    for (int32_t deadline : {0, 5000}) {
        ScriptedServer server(Trickle("HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\n", "abc"));
        http.deadline_ms = deadline;
        std::chrono::milliseconds took{};
        EXPECT_EQ(TimedGet(server.Url("/"), &took), LUM_RESULT_OK) << deadline;
        EXPECT_EQ(Body(), "abc");
        EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_FETCHED, 0}));
        invalidate_persistent(&http);
    }
}

TEST_F(Deadline, WithoutADeadlineTheSocketTimeOutStillEndsASilentPeer)
{
    ScriptedServer server([](ScriptedServer &s, Peer &peer, int) {
        s.Record(peer.ReadRequest());
        peer.AwaitClose();
    });
    http.socket->recv_timeout = 1;
    std::chrono::milliseconds took{};
    EXPECT_EQ(TimedGet(server.Url("/"), &took), LUM_RESULT_TIMEOUT);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_PROTOCOL,
                                  LUM_CODE_TIMEOUT})); // the receive time-out, not the deadline
}

TEST_F(Deadline, ANegativeDeadlineMeansNone)
{
    ScriptedServer server(ScriptedServer::Reply("HTTP/1.0 200 OK\r\n\r\nfine"));
    http.deadline_ms = -5;
    std::chrono::milliseconds took{};
    EXPECT_EQ(TimedGet(server.Url("/"), &took), LUM_RESULT_OK);
    EXPECT_EQ(Body(), "fine");
}

} // namespace
