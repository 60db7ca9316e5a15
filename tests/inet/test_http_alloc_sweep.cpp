// The HTTP client with the toolkit heap failing after 0, 1, 2, ...
// allocations, or refusing only the allocation after them: a chunked,
// gzip-coded GET that sets a cookie either fails with a result code or
// delivers the exact body and cookie, and the same handle fetches both on a
// retry once memory is back.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "alloc_sweep.h"
#include "http_handle_fixture.h" // also sets up sockets for the program
#include "lum_inet.h"
#include "scripted_server.h"
#include "zlib_runtime.h"

namespace {

using http_fixture::Text;
using scripted::ScriptedServer;

// A text that compresses, yet not into nothing.
std::string ArticleText(size_t n)
{
    std::string text;
    for (size_t i = 0; text.size() < n; ++i)
        text += "line " + std::to_string(i * 7919 % 1000) + " of the article\n";
    return text.substr(0, n);
}

// The coded body in chunks of at most piece bytes, ended by the zero chunk.
std::string Chunked(const std::string &coded, size_t piece)
{
    std::string chunks;
    for (size_t at = 0; at < coded.size(); at += piece) {
        std::string part = coded.substr(at, piece);
        char size[16];
        snprintf(size, sizeof size, "%zx\r\n", part.size());
        chunks += size + part + "\r\n";
    }
    return chunks + "0\r\n\r\n";
}

std::string CookieFor(lum_http &http, const std::string &url)
{
    nox_string cookie;
    nox_string_init(&cookie);
    lum_http_get_cookie(&http, url.c_str(), &cookie);
    std::string text = Text(cookie);
    nox_string_term(&cookie);
    return text;
}

// The result codes a request may fail with (27 is not one of them).
bool IsFailureCode(int32_t result)
{
    return (result >= 1 && result <= 5) || (result >= 12 && result <= 26) || result == 28;
}

// One handle and one cookie session per run, made with the heap unlimited.
struct Client {
    Client()
    {
        lum_session_init(&session);
        lum_http_init(&http);
        http.socket->connect_attempts = 1;
        http.socket->connect_timeout = 2;
        http.socket->send_timeout = 2;
        http.socket->recv_timeout = 2;
        http.session = &session;
        nox_string_init(&body);
    }
    ~Client()
    {
        lum_http_term(&http);
        lum_session_term(&session);
        nox_string_term(&body);
    }
    lum_session session;
    lum_http http;
    nox_string body;
};

const std::string &Article()
{
    static const std::string article = ArticleText(150000); // over two inflate blocks
    return article;
}

const std::string &Response()
{
    static const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Set-Cookie: sid=abc123; Path=/\r\nTransfer-Encoding: chunked\r\n"
        "Content-Encoding: gzip\r\n\r\n" +
        Chunked(zlib_runtime::Compress(Article(), zlib_runtime::kGzip), 3000);
    return response;
}

// The same handle fetches the article and its cookie with memory back.
void ExpectRetrySucceeds(Client &client)
{
    ScriptedServer again(ScriptedServer::Reply(Response()));
    std::string url = again.Url("/article");
    EXPECT_EQ(lum_http_get(&client.http, url.c_str(), &client.body), LUM_RESULT_OK);
    EXPECT_EQ(Text(client.body), Article());
    EXPECT_EQ(CookieFor(client.http, url), "sid=abc123");
}

TEST(HttpAllocSweep, ChunkedGzipGetWithACookie)
{
    const std::string &article = Article();
    const std::string &response = Response();

    std::unique_ptr<Client> client;
    std::unique_ptr<ScriptedServer> server;
    int32_t result = 0;
    std::string url;
    int64_t needed = alloc_sweep::Sweep(
        [&] {
            client = std::make_unique<Client>();
            server = std::make_unique<ScriptedServer>(ScriptedServer::Reply(response));
            url = server->Url("/article");
            result = -1;
        },
        [&] { result = lum_http_get(&client->http, url.c_str(), &client->body); },
        [&](bool exhausted) {
            if (result == 0) {
                EXPECT_EQ(Text(client->body), article) << "success with a wrong body";
                EXPECT_EQ(CookieFor(client->http, url), "sid=abc123");
            } else {
                EXPECT_TRUE(IsFailureCode(result)) << result;
                EXPECT_TRUE(exhausted)
                    << "failed with result " << result << " though nothing was refused";
            }
            server.reset();
            ExpectRetrySucceeds(*client);
            client.reset();
        },
        3000);
    EXPECT_GT(needed, 10); // DNS cache, request, header, cookie, chunks, inflate
}

// A plain body with its length; its first bytes arrive with the header block.
const std::string &PlainResponse()
{
    static const std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                        "Content-Length: " +
                                        std::to_string(Article().size()) + "\r\n\r\n" + Article();
    return response;
}

// A body that ends where the server closes the connection.
const std::string &CloseDelimitedResponse()
{
    static const std::string response =
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + Article();
    return response;
}

// One refused allocation with memory back at once: a step that ignored the
// refusal would go on with cut data and could report success.
class SingleRefusal : public ::testing::TestWithParam<const std::string &(*)()> {};

TEST_P(SingleRefusal, NeverPassesForSuccess)
{
    const std::string &response = GetParam()();
    int64_t refused = 0;
    for (int64_t allowed = 0; allowed < 3000; ++allowed) {
        SCOPED_TRACE(::testing::Message() << "refused allocation " << allowed);
        Client client;
        ScriptedServer server(ScriptedServer::Reply(response));
        std::string url = server.Url("/article");
        nox_heap_fail_once_after(allowed);
        int32_t result = lum_http_get(&client.http, url.c_str(), &client.body);
        void *probe = nox_malloc(1); // refused when the request never got there
        nox_heap_fail_once_after(-1);
        nox_free(probe);
        if (result == 0) {
            EXPECT_EQ(Text(client.body), Article()) << "success with a wrong body";
        } else {
            EXPECT_TRUE(IsFailureCode(result)) << result;
            EXPECT_TRUE(probe) << "failed with result " << result << " though nothing was refused";
        }
        ExpectRetrySucceeds(client);
        if (::testing::Test::HasFailure() || !probe)
            break;
        ++refused;
    }
    EXPECT_GT(refused, 5);
}

INSTANTIATE_TEST_SUITE_P(Bodies, SingleRefusal,
                         ::testing::Values(&Response, &PlainResponse, &CloseDelimitedResponse));

} // namespace
