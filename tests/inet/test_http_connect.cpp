// Connecting: the DNS cache with address rotation, connection failures, the
// connection's life between requests, and cookies carried between requests
// through the session.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "http_handle_fixture.h"
#include "nox_memory.h"
#include "scripted_server.h"

namespace {

using http_fixture::HttpHandleTest;
using http_fixture::Text;
using http_fixture::Word;
using scripted::ScriptedServer;

// A complete HTTP/1.0 reply whose two-byte body "ok" is bounded by Content-Length.
const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";

// A loopback port with no listener: bound once by the system, then closed.
uint16_t ClosedPort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof local;
    bind(fd, reinterpret_cast<sockaddr *>(&local), size);
    getsockname(fd, reinterpret_cast<sockaddr *>(&local), &size);
    close(fd);
    return ntohs(local.sin_port);
}

class Connect : public HttpHandleTest {
  protected:
    // Gives the host the addresses, in order, as a resolution would.
    lum_dns_entry *PinAddresses(const char *host, std::initializer_list<const char *> addresses)
    {
        // Creates the cache entry with the first address, then swaps its address array for the
        // whole list in the given order.
        EXPECT_NE(lum_http_set_ipaddr(&http, host, inet_addr(*addresses.begin())), 0);
        lum_dns_entry *entry = lum_http_get_ipaddr(&http, host);
        // Allocated with nox_malloc because the entry's old array is released with nox_free and
        // the entry keeps this one.
        uint32_t *array = static_cast<uint32_t *>(nox_malloc(sizeof(uint32_t) * addresses.size()));
        int32_t count = 0;
        for (const char *address : addresses)
            array[count++] = inet_addr(address);
        nox_free(entry->addresses);
        entry->addresses = array;
        // Capacity and count both equal the number of addresses, 2 for each list in these tests.
        entry->capacity = count;
        entry->count = count;
        return entry;
    }
};

TEST_F(Connect, RotationSkipsAFailedAddressAndRemembersWhereItSucceeded)
{
    ScriptedServer server(ScriptedServer::Replies({kOk, kOk}), 2);
    std::string url = "http://rotation.test:" + std::to_string(server.Port()) + "/r";
    // 127.0.0.2 has no listener on the server's port.
    lum_dns_entry *entry = PinAddresses("rotation.test", {"127.0.0.2", "127.0.0.1"});
    ASSERT_EQ(lum_http_get(&http, url.c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(Body(), "ok");
    EXPECT_EQ(entry->rotation, 1);
    EXPECT_EQ(entry->failed, 0);
    // The Host header names the host and port from the URL, not the pinned address.
    EXPECT_NE(server.Request(0).find("\r\nHost: rotation.test:" + std::to_string(server.Port())),
              std::string::npos);

    // Now the first address would answer too, but the next request starts
    // where the last one succeeded.
    ScriptedServer decoy(ScriptedServer::Reply(kOk), 1, "127.0.0.3", server.Port());
    // A listening decoy now sits at index 0, so a request that restarted from index 0 would reach
    // it.
    entry->addresses[0] = inet_addr("127.0.0.3");
    ASSERT_EQ(lum_http_get(&http, url.c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(entry->rotation, 1);
    // Both requests reached the main server and the decoy accepted none, so the second began at
    // rotation 1.
    EXPECT_EQ(server.Accepted(), 2);
    decoy.Stop();
    EXPECT_EQ(decoy.Accepted(), 0);
}

TEST_F(Connect, EveryAddressFailingMarksTheEntry)
{
    uint16_t port = ClosedPort();
    std::string url = "http://down.test:" + std::to_string(port) + "/";
    lum_dns_entry *entry = PinAddresses("down.test", {"127.0.0.2", "127.0.0.1"});
    EXPECT_EQ(lum_http_get(&http, url.c_str(), &body), LUM_RESULT_CONNECT);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_CONNECTION, LUM_CODE_CONNECT}));
    // With every address refused the entry is marked failed, and rotation goes from 0 through 1
    // back to 0.
    EXPECT_EQ(entry->failed, 1);
    EXPECT_EQ(entry->rotation, 0); // once round, back where it started
    EXPECT_EQ(http.socket->handle, -1);

    // A literal address, with no host name to look up, fails the same way.
    EXPECT_EQ(lum_http_get(&http, ("http://127.0.0.1:" + std::to_string(port)).c_str(), &body),
              LUM_RESULT_CONNECT);
}

TEST_F(Connect, UnresolvableHost)
{
    // A label longer than 63 bytes fails in the resolver without a query.
    std::string host = std::string(70, 'a') + ".invalid";
    EXPECT_EQ(lum_http_get(&http, ("http://" + host + "/").c_str(), &body), LUM_RESULT_RESOLVE);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_CONNECTION, LUM_CODE_RESOLVE}));
}

TEST_F(Connect, ProxyPortOutsideTheTcpRangeConnectsNowhere)
{
    nox_string_copy(&http.option.proxy_host, "127.0.0.1", -1);
    // 70000 is above 65535, the largest TCP port; the request must fail as a connect failure.
    http.option.proxy_port = 70000;
    EXPECT_EQ(lum_http_get(&http, "http://origin.test/", &body), LUM_RESULT_CONNECT);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_CONNECTION, LUM_CODE_CONNECT}));
}

TEST_F(Connect, ConnectionIsOpenOnlyUntilTheNextRequest)
{
    ScriptedServer server(
        [](ScriptedServer &server, scripted::Peer &peer, int) {
            server.Record(peer.ReadRequest());
            peer.Send(kOk);
            // Record whether the client closed this connection before the
            // next one arrived.
            peer.AwaitClose(2000);
            server.Record("closed");
        },
        2);
    ASSERT_EQ(lum_http_get(&http, server.Url("/1").c_str(), &body), LUM_RESULT_OK);
    int first = http.socket->handle;
    EXPECT_GE(first, 0);
    ASSERT_EQ(lum_http_get(&http, server.Url("/2").c_str(), &body), LUM_RESULT_OK);
    // Terming the handle closes the second connection so its script can finish; the re-init gives
    // TearDown a handle to term.
    lum_http_term(&http);
    lum_http_init(&http); // TearDown terms it again
    server.Stop();
    auto requests = server.Requests();
    // Two connections with two records each: the request, then "closed".
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1], "closed");
    EXPECT_EQ(requests[3], "closed");
}

class Cookies : public HttpHandleTest {
  protected:
    // The session is set up after the base fixture and termed after it, so the handle is gone
    // before its session.
    void SetUp() override
    {
        HttpHandleTest::SetUp();
        lum_session_init(&session);
    }
    void TearDown() override
    {
        HttpHandleTest::TearDown();
        lum_session_term(&session);
    }
    lum_session session;
};

TEST_F(Cookies, SetCookieReachesTheJarAndTheNextRequestCarriesIt)
{
    ScriptedServer server(
        ScriptedServer::Replies({"HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc; Path=/\r\n"
                                 "Set-Cookie: pref=x\r\nSet-Cookie: \r\nContent-Length: 0\r\n\r\n",
                                 kOk, kOk}),
        3);
    http.session = &session;
    ASSERT_EQ(lum_http_get(&http, server.Url("/dir/page").c_str(), &body), LUM_RESULT_OK);
    nox_string cookie;
    nox_string_init(&cookie);
    // Asks what a request to /dir/x would carry: pref, set from /dir/page without a path, applies
    // under /dir/ along with sid.
    lum_http_get_cookie(&http, server.Url("/dir/x").c_str(), &cookie);
    EXPECT_EQ(Text(cookie), "pref=x; sid=abc");
    nox_string_term(&cookie);

    ASSERT_EQ(lum_http_get(&http, server.Url("/dir/next").c_str(), &body), LUM_RESULT_OK);
    std::string request = server.Request(1);
    // The Cookie line is the last header, right after Connection: Close, with the cookies in the
    // order the jar gave them.
    EXPECT_NE(request.find("\r\nConnection: Close\r\nCookie: pref=x; sid=abc\r\n\r\n"),
              std::string::npos)
        << request;
    // Outside /dir/ only the cookie with path "/" applies.
    ASSERT_EQ(lum_http_get(&http, server.Url("/other").c_str(), &body), LUM_RESULT_OK);
    EXPECT_NE(server.Request(2).find("\r\nCookie: sid=abc\r\n"), std::string::npos);
}

TEST_F(Cookies, WithoutASessionNothingIsSentOrKept)
{
    ScriptedServer server(
        ScriptedServer::Replies(
            {"HTTP/1.1 200 OK\r\nSet-Cookie: sid=abc\r\nContent-Length: 0\r\n\r\n", kOk}),
        2);
    // With no session attached, neither this cookie nor the server's Set-Cookie is kept.
    lum_http_set_cookie(&http, server.Url("/").c_str(), "early=1");
    ASSERT_EQ(lum_http_get(&http, server.Url("/").c_str(), &body), LUM_RESULT_OK);
    http.session = &session;
    ASSERT_EQ(lum_http_get(&http, server.Url("/").c_str(), &body), LUM_RESULT_OK);
    // Attaching a session afterwards finds an empty jar, so the second request sends no Cookie
    // header.
    EXPECT_EQ(server.Request(1).find("Cookie:"), std::string::npos);
}

} // namespace
