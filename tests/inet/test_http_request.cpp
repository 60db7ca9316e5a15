// The requests the HTTP client sends: exact bytes for GET, POST and HEAD,
// caller header lines, credentials, proxies (absolute-form target and the
// CONNECT tunnel), and refusal of fields that could smuggle header lines.
#include <gtest/gtest.h>

#include <string>

#include "http_handle_fixture.h"
#include "scripted_server.h"

namespace {

using http_fixture::HttpHandleTest;
using http_fixture::Text;
using http_fixture::Word;
using scripted::Peer;
using scripted::ScriptedServer;

// A minimal HTTP/1.0 reply whose Content-Length of 2 matches its body "ok".
const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
// The User-Agent the client sends when no caller line replaces it.
const std::string kAgent = "Mozilla/5.0 (Windows NT 6.1; Trident/7.0; rv:11.0) like Gecko";

// The fixed lines every request carries, after the request line.
std::string FixedLines(const std::string &host, const std::string &agent = kAgent)
{
    // The order matters: the tests compare exact bytes, so a reordered or extra fixed line fails
    // them.
    return "Host: " + host + "\r\nAccept: */*\r\nAccept-Language: zh-cn\r\nUser-Agent: " + agent +
           "\r\nCache-Control: no-cache\r\nConnection: Close\r\n";
}

class RequestBytes : public HttpHandleTest {
  protected:
    std::string HostOf(const ScriptedServer &server)
    {
        // The Host line carries the explicit port, since the scripted server is not on port 80.
        return "127.0.0.1:" + std::to_string(server.Port());
    }
};

TEST_F(RequestBytes, DefaultGetIsHttp10WithTheFixedLinesInOrder)
{
    ScriptedServer server(ScriptedServer::Reply(kOk));
    // The URL has a fragment that must not reach the server.
    ASSERT_EQ(lum_http_get(&http, server.Url("/a/b?c=1#frag").c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(Body(), "ok");
    // The request line keeps the path and query, drops "#frag", and ends the head with a blank
    // line.
    EXPECT_EQ(server.Request(0), "GET /a/b?c=1 HTTP/1.0\r\n" + FixedLines(HostOf(server)) + "\r\n");
}

TEST_F(RequestBytes, PostWithBodyCredentialsAndCallerLines)
{
    ScriptedServer server(ScriptedServer::Reply(kOk));
    http.option.http11 = 1;
    nox_string_copy(&http.option.referer, "http://ref.example/", -1);
    nox_string_copy(&http.option.user, "user", -1);
    nox_string_copy(&http.option.password, "pass", -1);
    // These lines cover the merge rules: a space before the colon is accepted and the caller's
    // User-Agent replaces the default, an empty value is dropped, a repeated name keeps its first
    // place with the last value, and leading spaces of a value are trimmed.
    const char *lines[] = {"Accept-Encoding:gzip, deflate",
                           "Content-Type: text/plain",
                           "X-Repeat: 1",
                           "User-Agent : test-agent",
                           "X-Empty:",
                           "X-Repeat:  2"};
    for (const char *line : lines)
        ASSERT_EQ(lum_http_set_user_header(&http, line), 1) << line;

    // The Content-Length of 7 is the byte count of "a=1&b=2".
    ASSERT_EQ(lum_http_post(&http, server.Url("/form").c_str(), "a=1&b=2", &body), LUM_RESULT_OK);
    // The caller's Content-Type takes the default's place; a repeated name
    // keeps its first place with the last value; an empty value is left out.
    EXPECT_EQ(server.Request(0), "POST /form HTTP/1.1\r\n" +
                                     FixedLines(HostOf(server), "test-agent") +
                                     "Referer: http://ref.example/\r\n"
                                     "Authorization: Basic dXNlcjpwYXNz\r\n"
                                     "Content-Type: text/plain\r\n"
                                     "Content-Length: 7\r\n"
                                     "Accept-Encoding: gzip, deflate\r\n"
                                     "X-Repeat: 2\r\n"
                                     "\r\na=1&b=2");
    EXPECT_EQ(http.option.request_body, nullptr);
}

TEST_F(RequestBytes, PostDefaultsAndEmptyPostAndHead)
{
    // Four scripted replies and four connections, one for each request below.
    ScriptedServer server(ScriptedServer::Replies({kOk, kOk, kOk, kOk}), 4);
    // The default form Content-Type is added, and the Content-Length of 5 counts "x=%20" as sent,
    // without decoding it.
    ASSERT_EQ(lum_http_post(&http, server.Url("/p").c_str(), "x=%20", &body), LUM_RESULT_OK);
    // An empty body and a null body both produce a POST with no Content-Type and no
    // Content-Length.
    ASSERT_EQ(lum_http_post(&http, server.Url("/p").c_str(), "", &body), LUM_RESULT_OK);
    ASSERT_EQ(lum_http_post(&http, server.Url("/p").c_str(), nullptr, &body), LUM_RESULT_OK);
    // HEAD takes no body argument and sends only the fixed lines.
    ASSERT_EQ(lum_http_head(&http, server.Url("/h").c_str()), LUM_RESULT_OK);
    std::string fixed = FixedLines(HostOf(server));
    EXPECT_EQ(server.Request(0), "POST /p HTTP/1.0\r\n" + fixed +
                                     "Content-Type: application/x-www-form-urlencoded\r\n"
                                     "Content-Length: 5\r\n\r\nx=%20");
    EXPECT_EQ(server.Request(1), "POST /p HTTP/1.0\r\n" + fixed + "\r\n");
    EXPECT_EQ(server.Request(2), "POST /p HTTP/1.0\r\n" + fixed + "\r\n");
    EXPECT_EQ(server.Request(3), "HEAD /h HTTP/1.0\r\n" + fixed + "\r\n");
}

TEST_F(RequestBytes, SoapLineFollowsTheFixedLinesAndHostOverridesApply)
{
    ScriptedServer server(ScriptedServer::Reply(kOk));
    http.option.soap = 1;
    // A caller Host line takes the fixed Host line's place instead of being appended.
    ASSERT_EQ(lum_http_set_user_header(&http, "Host: other.example"), 1);
    ASSERT_EQ(lum_http_set_user_header(&http, "Connection: keep-alive"), 1);
    ASSERT_EQ(lum_http_get(&http, server.Url("/s").c_str(), &body), LUM_RESULT_OK);
    // Connection is overridden in place as well, and the SOAPAction line comes after all the fixed
    // lines.
    EXPECT_EQ(server.Request(0), "GET /s HTTP/1.0\r\nHost: other.example\r\nAccept: */*\r\n"
                                 "Accept-Language: zh-cn\r\nUser-Agent: " +
                                     kAgent +
                                     "\r\nCache-Control: no-cache\r\nConnection: keep-alive\r\n"
                                     "SOAPAction: \"\"\r\n\r\n");
}

TEST_F(RequestBytes, HeaderSetIsRebuiltEveryRequestAndLinesStayUntilReset)
{
    ScriptedServer server(ScriptedServer::Replies({kOk, kOk, kOk}), 3);
    ASSERT_EQ(lum_http_set_user_header(&http, "X-Kept: 1"), 1);
    // The POST adds Content-Type and Content-Length; the GET that follows must not inherit them.
    ASSERT_EQ(lum_http_post(&http, server.Url("/1").c_str(), "b=1", &body), LUM_RESULT_OK);
    ASSERT_EQ(lum_http_get(&http, server.Url("/2").c_str(), &body), LUM_RESULT_OK);
    lum_http_option_reset(&http);
    ASSERT_EQ(lum_http_get(&http, server.Url("/3").c_str(), &body), LUM_RESULT_OK);
    std::string fixed = FixedLines(HostOf(server));
    // The caller's line is still sent on the second request, after the fixed lines, because user
    // lines persist across requests.
    EXPECT_EQ(server.Request(1), "GET /2 HTTP/1.0\r\n" + fixed + "X-Kept: 1\r\n\r\n");
    // After the reset the user line is gone.
    EXPECT_EQ(server.Request(2), "GET /3 HTTP/1.0\r\n" + fixed + "\r\n");
    // After the reset the URL fields are also back to their defaults: port 80, an empty full URL
    // and no extra request lines.
    EXPECT_EQ(http.url.port, 80);
    EXPECT_EQ(http.url.full.length, 0);
    EXPECT_EQ(http.request.extra.count, 0);
}

TEST_F(RequestBytes, OptionResetKeepsTlsFieldsAndRestoresDefaults)
{
    http.option.http11 = 1;
    http.option.proxy_port = 3128;
    http.option.accept_server_error = 0;
    http.option.type_filter_mode = 1;
    // tls_protocol is set to 0 before the reset, so the check below shows the reset does not
    // change it.
    http.option.tls_protocol = 0;
    http.option.verify_host = 1;
    nox_string_copy(&http.option.user, "u", -1);
    lum_http_set_user_header(&http, "A: b");
    lum_http_option_reset(&http);
    EXPECT_EQ(http.option.http11, 0);
    // Proxy port and accept_server_error go back to their defaults of 80 and 1.
    EXPECT_EQ(http.option.proxy_port, 80);
    EXPECT_EQ(http.option.accept_server_error, 1);
    EXPECT_EQ(http.option.type_filter_mode, 0);
    EXPECT_EQ(http.option.user.length, 0);
    EXPECT_EQ(http.option.user_headers.count, 0);
    EXPECT_EQ(http.option.tls_protocol, 0);
    // verify_host survives the reset; the TLS fields are kept while the others are restored.
    EXPECT_EQ(http.option.verify_host, 1);
}

struct HeaderLineCase {
    const char *line;
    int32_t accepted;
};

class UserHeaderLine : public ::testing::TestWithParam<HeaderLineCase> {};

TEST_P(UserHeaderLine, AcceptsOnlyNameColonValue)
{
    lum_http http;
    // Each case gets a fresh handle, so the count is 1 exactly when the line is accepted.
    lum_http_init(&http);
    EXPECT_EQ(lum_http_set_user_header(&http, GetParam().line), GetParam().accepted)
        << GetParam().line;
    EXPECT_EQ(http.option.user_headers.count, GetParam().accepted);
    lum_http_term(&http);
}

// The accepted forms are a name without spaces, an optional space before the colon, and a value
// that may be empty or contain colons. An empty name, a leading space, a space inside the name, or
// no colon are refused, and so are CR, LF, tab and DEL bytes.
const HeaderLineCase kHeaderLines[] = {
    {"Accept-Encoding:gzip, deflate", 1},
    {"X-Name : value", 1},
    {"X-Empty:", 1},
    {"X-Colon:a:b", 1},
    {"", 0},
    {":value", 0},
    {" Name: value", 0},
    {"Bad Name: value", 0},
    {"NoColon", 0},
    // Control bytes anywhere would let a caller's value add request lines.
    {"X-A: 1\r\nX-Injected: 2", 0},
    {"X-A: 1\nX-Injected: 2", 0},
    {"X-A: 1\r", 0},
    {"X-A:\tvalue", 0},
    {"X-A: \x7f", 0},
};

INSTANTIATE_TEST_SUITE_P(Table, UserHeaderLine, ::testing::ValuesIn(kHeaderLines));

TEST(UserHeaderLineArguments, NullHandleOrLineIsRefused)
{
    lum_http http;
    lum_http_init(&http);
    // A null line or a null handle returns 0 and does not crash.
    EXPECT_EQ(lum_http_set_user_header(&http, nullptr), 0);
    EXPECT_EQ(lum_http_set_user_header(nullptr, "A: b"), 0);
    lum_http_term(&http);
}

// Option fields that go into the request verbatim must not carry line
// breaks either: the request is refused as a bad URL would be.
TEST_F(RequestBytes, ControlBytesInUrlOrOptionFieldsRefuseTheRequest)
{
    // The URL has a CRLF appended, which would add a request line if it were sent.
    ScriptedServer server(ScriptedServer::Reply(kOk));
    EXPECT_EQ(lum_http_get(&http, (server.Url("/a") + "\r\nX-Injected: 1").c_str(), &body),
              LUM_RESULT_BAD_FIELD);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_CONNECTION, LUM_CODE_BAD_FIELD}));

    nox_string *fields[] = {&http.option.referer, &http.option.proxy_host, &http.option.user,
                            &http.option.proxy_user};
    for (nox_string *field : fields) {
        nox_string_copy(field, "x\r\nX-Injected: 1", -1);
        EXPECT_EQ(lum_http_get(&http, server.Url("/b").c_str(), &body), LUM_RESULT_BAD_FIELD);
        EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_CONNECTION, LUM_CODE_BAD_FIELD}));
        // Clearing the field again lets the next field be tested on its own.
        nox_string_shrink(field, 0);
    }
    server.Stop();
    // Not one connection was made, so every refusal happened before anything was sent.
    EXPECT_EQ(server.Accepted(), 0);
}

TEST_F(RequestBytes, UrlFailuresReportTheirCode)
{
    struct {
        const char *url;
        // For each failure the status code is LUM_CODE_URL plus the result value, as the check
        // below computes.
        int32_t result;
    } cases[] = {{"", LUM_RESULT_URL_EMPTY},
                 {"gopher://h/", LUM_RESULT_URL_SCHEME},
                 {"http:///x", LUM_RESULT_URL_NO_HOST},
                 {"http://h:70000/", LUM_RESULT_URL_BAD_PORT},
                 {"http://h?x", LUM_RESULT_URL_BAD_REST}};
    for (const auto &c : cases) {
        EXPECT_EQ(lum_http_get(&http, c.url, &body), c.result) << c.url;
        EXPECT_EQ(StatusWord(),
                  (Word{LUM_CLASS_CONNECTION, LUM_CODE_URL + static_cast<uint32_t>(c.result)}))
            << c.url;
    }
    // A null URL is reported like an empty one; a null handle gives NO_HANDLE.
    EXPECT_EQ(lum_http_get(&http, nullptr, &body), LUM_RESULT_URL_EMPTY);
    EXPECT_EQ(lum_http_get(nullptr, "http://h/", &body), LUM_RESULT_NO_HANDLE);
    EXPECT_EQ(lum_http_get_response(nullptr), nullptr);
    EXPECT_EQ(lum_http_get_response(&http), &http.response);
}

TEST_F(RequestBytes, ProxyGetsAbsoluteTargetAndProxyAuthorization)
{
    ScriptedServer proxy(ScriptedServer::Reply(kOk));
    nox_string_copy(&http.option.proxy_host, "127.0.0.1", -1);
    http.option.proxy_port = proxy.Port();
    nox_string_copy(&http.option.proxy_user, "pu", -1);
    nox_string_copy(&http.option.proxy_password, "pp", -1);
    // The origin host is never resolved: only the proxy is.
    ASSERT_EQ(lum_http_get(&http, "http://origin.invalid:8080/p?q=1", &body), LUM_RESULT_OK);
    EXPECT_EQ(Body(), "ok");
    // The proxy gets the absolute target, the Host line names the origin with its port, and
    // Proxy-Authorization comes after the fixed lines.
    EXPECT_EQ(proxy.Request(0), "GET http://origin.invalid:8080/p?q=1 HTTP/1.0\r\n" +
                                    FixedLines("origin.invalid:8080") +
                                    "Proxy-Authorization: Basic cHU6cHA=\r\n\r\n");
}

TEST_F(RequestBytes, HttpsThroughProxyOpensATunnelWithConnect)
{
    ScriptedServer proxy([](ScriptedServer &server, Peer &peer, int) {
        server.Record(peer.ReadUntil("\r\n\r\n"));
        // The proxy refuses the tunnel, so TLS to the origin never starts.
        peer.Send("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
    });
    nox_string_copy(&http.option.proxy_host, "127.0.0.1", -1);
    http.option.proxy_port = proxy.Port();
    nox_string_copy(&http.option.proxy_user, "pu", -1);
    nox_string_copy(&http.option.proxy_password, "pp", -1);
    // A tunnel refusal is reported as HANDSHAKE with LUM_CODE_PROXY.
    EXPECT_EQ(lum_http_get(&http, "https://secure.invalid/x", &body), LUM_RESULT_HANDSHAKE);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_CONNECTION, LUM_CODE_PROXY}));
    // CONNECT uses the default port 443 and carries only User-Agent and Proxy-Authorization,
    // without the fixed lines.
    EXPECT_EQ(proxy.Request(0), "CONNECT secure.invalid:443 HTTP/1.0\r\nUser-Agent: " + kAgent +
                                    "\r\nProxy-Authorization: Basic cHU6cHA=\r\n\r\n");
}

TEST_F(RequestBytes, ProxyReplyFailuresAreTunnelFailures)
{
    ScriptedServer proxy(
        [](ScriptedServer &server, Peer &peer, int index) {
            // index counts connections, so each of the three requests below meets a different
            // failure.
            server.Record(peer.ReadUntil("\r\n\r\n"));
            if (index == 0)
                peer.AwaitClose(); // never answers
            else if (index == 1)
                peer.Send("HTTP/1.0 200 OK\r\nX: "); // closes half way
            else
                peer.Send("HTTP/1.0 200 OK\r\nX-Pad: " + std::string(70000, 'p'));
        },
        3);
    nox_string_copy(&http.option.proxy_host, "127.0.0.1", -1);
    http.option.proxy_port = proxy.Port();
    // No reply within the fixture's receive time-out gives TIMEOUT.
    EXPECT_EQ(lum_http_get(&http, "https://secure.invalid:8443/x", &body), LUM_RESULT_TIMEOUT);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_CONNECTION, LUM_CODE_PROXY}));
    // A connection closed in the middle of the proxy's header gives RECEIVE.
    EXPECT_EQ(lum_http_get(&http, "https://secure.invalid:8443/x", &body), LUM_RESULT_RECEIVE);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_CONNECTION, LUM_CODE_PROXY}));
    // A 70000-byte header line gives TOO_BIG, so the client caps the size of the proxy's reply
    // header.
    EXPECT_EQ(lum_http_get(&http, "https://secure.invalid:8443/x", &body), LUM_RESULT_TOO_BIG);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_CONNECTION, LUM_CODE_PROXY}));
    // The first 37 bytes cover the request line, which shows the explicit port 8443 is kept in
    // CONNECT.
    EXPECT_EQ(proxy.Request(0).substr(0, 37), "CONNECT secure.invalid:8443 HTTP/1.0\r");
}

} // namespace
