// Reading responses: header block and body phases with their limits and
// failures, chunked bodies, content decoding, status dispatch, the redirect
// page and header parsing, against scripted loopback servers.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http_handle_fixture.h"
#include "scripted_server.h"
#include "zlib_runtime.h"

namespace {

using http_fixture::HttpHandleTest;
using http_fixture::Text;
using http_fixture::Word;
using scripted::Peer;
using scripted::ScriptedServer;

// A server that answers one request with response and then keeps the
// connection open until the client closes it: a client that waits for more
// than the response announces runs into its 1 s time-out. A successful
// request leaves the connection open, so tests close it before the server
// goes (invalidate_persistent).
ScriptedServer::Script ReplyAndHold(std::string response)
{
    // The script copies response into the lambda, so the text outlives this call. It reads one
    // request, passes it to server.Record and sends the whole response at once. It then blocks in
    // AwaitClose, so only the client ending the connection lets the script finish. The int
    // argument is not used.
    return [response](ScriptedServer &server, Peer &peer, int) {
        server.Record(peer.ReadRequest());
        peer.Send(response);
        peer.AwaitClose();
    };
}

// One table row holds the raw bytes the server sends and what lum_http_get must return for them.
struct ResponseCase {
    const char *name;
    std::string response;
    // With hold set, a client that read past the announced end would hit the 1 s time-out instead
    // of the expected result. Rows whose body ends, or whose failure shows, only when the peer
    // closes (no length, cut-short bodies) leave hold false.
    bool hold; // keep the connection open after the response
    // A result of 0 is the only case in which body is compared; failing rows list an empty body
    // that is never checked.
    int32_t result;
    // This is the pair StatusWord() must report after the call: class first, then the code, which
    // for HTTP status refusals is LUM_CODE_HTTP_STATUS plus the status number.
    Word word;
    std::string body;
};

class ResponseTable : public HttpHandleTest, public ::testing::WithParamInterface<ResponseCase> {};

TEST_P(ResponseTable, ResultWordAndBody)
{
    const ResponseCase &c = GetParam();
    // The row's hold flag chooses between the holding script above and ScriptedServer::Reply.
    ScriptedServer server(c.hold ? ReplyAndHold(c.response) : ScriptedServer::Reply(c.response));
    EXPECT_EQ(lum_http_get(&http, server.Url("/r").c_str(), &body), c.result);
    EXPECT_EQ(StatusWord(), c.word);
    // A failed call guarantees nothing about the body buffer, so only successes compare it.
    if (c.result == 0) {
        EXPECT_EQ(Body(), c.body);
    }
    // This closes a connection a success left open. It must run before server is destroyed at the
    // end of scope, because a ReplyAndHold script sits in AwaitClose until the client closes.
    invalidate_persistent(&http);
}

// This is the status line and headers shared by the chunked rows. Each row appends hex size lines,
// data and the zero-size terminator.
const std::string kChunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";

// Some rows check edge values. BytesPastContentLengthAreNotBody sends "abcdef" after
// Content-Length: 3 and expects only "abc". ChunkSizePastInt32 declares 0x80000000, one past
// INT32_MAX, and expects BAD_CHUNK rather than a wrapped size. LengthPastLargestBody announces
// 3000000000, also past INT32_MAX, and is refused as TOO_BIG. Both 64 KiB rows send 70000 bytes
// with no blank line, so the header limit triggers before any header end exists. A 404 is refused
// while a 503 is fetched with this fixture's options.
const ResponseCase kResponses[] = {
    {"ContentLength",
     "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
     true,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "hello"},
    {"ContentLengthZeroEndsAtTheBlankLine",
     "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n",
     true,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     ""},
    {"BytesPastContentLengthAreNotBody",
     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef",
     true,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "abc"},
    {"NoLengthReadsUntilClose",
     "HTTP/1.0 200 OK\r\n\r\nuntil the close",
     false,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "until the close"},
    {"LineFeedOnlyHeaders",
     "HTTP/1.0 200 OK\nContent-Length: 2\n\nhi",
     true,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "hi"},
    {"Chunked",
     kChunked + "5\r\nhello\r\n0\r\n\r\n",
     true,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "hello"},
    {"ChunkedWithExtension",
     kChunked + "5;ext=\"1\"\r\nhello\r\n0\r\n\r\n",
     true,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "hello"},
    {"ChunkedIgnoresContentLength",
     "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: Chunked\r\n\r\n"
     "5\r\nhello\r\n0\r\n\r\n",
     true,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "hello"},
    {"ChunkedMalformed",
     kChunked + "5\r\nhelloXX0\r\n\r\n",
     true,
     LUM_RESULT_BAD_CHUNK,
     {LUM_CLASS_PROTOCOL, LUM_CODE_BAD_CHUNK},
     ""},
    {"ChunkSizePastInt32",
     kChunked + "0000000080000000\r\nabc",
     true,
     LUM_RESULT_BAD_CHUNK,
     {LUM_CLASS_PROTOCOL, LUM_CODE_BAD_CHUNK},
     ""},
    // A chunked body cut off by the peer is incomplete, not a success.
    {"ChunkedCutShort",
     kChunked + "5\r\nhello\r\n",
     false,
     LUM_RESULT_BAD_CHUNK,
     {LUM_CLASS_PROTOCOL, LUM_CODE_BAD_CHUNK},
     ""},
    {"ShortBody",
     "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd",
     false,
     LUM_RESULT_RECEIVE,
     {LUM_CLASS_PROTOCOL, LUM_CODE_BODY_SHORT},
     ""},
    // A length past INT32_MAX cannot be held: refused before the body.
    {"LengthPastLargestBody",
     "HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\nabc",
     true,
     LUM_RESULT_TOO_BIG,
     {LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG},
     ""},
    {"NotHttpUntilClose",
     "FTP/1.0 200 OK\r\n\r\nbody",
     false,
     LUM_RESULT_CLOSED,
     {LUM_CLASS_PROTOCOL, LUM_CODE_CLOSED},
     ""},
    {"ClosedInHeaders",
     "HTTP/1.1 200 OK\r\nContent-",
     false,
     LUM_RESULT_CLOSED,
     {LUM_CLASS_PROTOCOL, LUM_CODE_CLOSED},
     ""},
    {"HeadersPast64KiB",
     "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(70000, 'x'),
     true,
     LUM_RESULT_HEADER_TOO_LONG,
     {LUM_CLASS_PROTOCOL, LUM_CODE_HEADER_TOO_LONG},
     ""},
    {"NotHttpPast64KiB",
     std::string(70000, 'x'),
     true,
     LUM_RESULT_HEADER_TOO_LONG,
     {LUM_CLASS_PROTOCOL, LUM_CODE_HEADER_TOO_LONG},
     ""},
    {"NotFound",
     "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\nnope",
     false,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_PROTOCOL, LUM_CODE_HTTP_STATUS + 404},
     ""},
    {"ServerErrorAccepted",
     "HTTP/1.1 503 Busy\r\nContent-Length: 4\r\n\r\nbusy",
     false,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "busy"},
    {"NotModified",
     "HTTP/1.1 304 Not Modified\r\n\r\n",
     false,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_NOT_MODIFIED},
     ""},
    {"Unauthorized",
     "HTTP/1.1 401 No\r\n\r\n",
     false,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_PROTOCOL, LUM_CODE_HTTP_STATUS + 401},
     ""},
    // A status outside 100-599, or none at all, is refused with a telling code.
    {"StatusBelow100",
     "HTTP/1.1 099 Odd\r\n\r\n",
     false,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_PROTOCOL, LUM_CODE_UNKNOWN_STATUS},
     ""},
    {"Status600",
     "HTTP/1.1 600 Odd\r\n\r\n",
     false,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_PROTOCOL, LUM_CODE_UNKNOWN_STATUS},
     ""},
    {"Status999",
     "HTTP/1.1 999 Odd\r\n\r\n",
     false,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_PROTOCOL, LUM_CODE_UNKNOWN_STATUS},
     ""},
    {"StatusNotDigits",
     "HTTP/1.1 2x0 Odd\r\n\r\n",
     false,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_PROTOCOL, LUM_CODE_BAD_STATUS_LINE},
     ""},
    {"StatusLetters",
     "HTTP/1.1 abc\r\n\r\n",
     false,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_PROTOCOL, LUM_CODE_BAD_STATUS_LINE},
     ""},
    {"MultipleChoicesWithoutLocation",
     "HTTP/1.1 300 Choose\r\nContent-Length: 1\r\n\r\nc",
     false,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "c"},
    {"StatusWithoutVersion",
     "HTTP 200 OK\r\nContent-Length: 1\r\n\r\nv",
     false,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "v"},
    {"DeflateCorrupt",
     "HTTP/1.1 200 OK\r\nContent-Encoding: deflate\r\nContent-Length: 6\r\n\r\n\xff\xfe\xfd\xfc"
     "\xfb\xfa",
     false,
     LUM_RESULT_BAD_CODING,
     {LUM_CLASS_PROTOCOL, LUM_CODE_BAD_CODING},
     ""},
    {"GzipCorrupt",
     "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 12\r\n\r\n"
     "\x1f\x8b\x08\x01\x01\x01\x01\x01\x02\x03\xff\xff", // block type 3
     false,
     LUM_RESULT_BAD_CODING,
     {LUM_CLASS_PROTOCOL, LUM_CODE_BAD_CODING},
     ""},
    {"CompressIsReturnedAsReceived",
     "HTTP/1.1 200 OK\r\nContent-Encoding: x-compress\r\nContent-Length: 3\r\n\r\n\x1f\x9d\x90",
     false,
     LUM_RESULT_OK,
     {LUM_CLASS_FETCHED, 0},
     "\x1f\x9d\x90"},
};

// gtest takes each row's name field as the test name, so names must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, ResponseTable, ::testing::ValuesIn(kResponses),
                         [](const ::testing::TestParamInfo<ResponseCase> &info) {
                             return std::string(info.param.name);
                         });

class Responses : public HttpHandleTest {};

TEST_F(Responses, FailureClearsTheMetadataButKeepsTheWord)
{
    // The 404 also carries an Etag and a Last-Modified date, so the test can see that they are not
    // kept.
    ScriptedServer server(ScriptedServer::Reply(
        "HTTP/1.1 404 Not Found\r\nEtag: \"e\"\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
        "Content-Length: 4\r\n\r\nnope"));
    EXPECT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_REFUSED);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_PROTOCOL, LUM_CODE_HTTP_STATUS + 404}));
    // Every response field checked here reads zero after the refusal, even though the server sent
    // values for them. Only StatusWord still tells why the request failed.
    EXPECT_EQ(http.response.status, 0);
    EXPECT_EQ(http.response.content_length, 0);
    EXPECT_EQ(http.response.modified, 0);
    EXPECT_EQ(http.response.last_modified, 0);
    EXPECT_EQ(http.response.etag.length, 0);
    EXPECT_EQ(http.response.last_modified_text.length, 0);
}

TEST_F(Responses, ServerErrorRefusedWhenNotAccepted)
{
    ScriptedServer server(ScriptedServer::Reply("HTTP/1.1 503 Busy\r\n\r\nbusy"));
    // With this fixture the ServerErrorAccepted row fetches a 503 body. Clearing this option turns
    // the same status into a refusal coded LUM_CODE_HTTP_STATUS + 503.
    http.option.accept_server_error = 0;
    EXPECT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_REFUSED);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_PROTOCOL, LUM_CODE_HTTP_STATUS + 503}));
}

TEST_F(Responses, StalledPeerTimesOutAfterTheReceiveTimeOut)
{
    // One server stops after 3 of 10 announced body bytes and the other in the middle of a header.
    // Both hold the connection, so only the receive time-out can end either read.
    ScriptedServer stalled_in_body(
        ReplyAndHold("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"));
    ScriptedServer stalled_in_headers(ReplyAndHold("HTTP/1.1 200 OK\r\nContent-"));
    for (ScriptedServer *peer : {&stalled_in_body, &stalled_in_headers}) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(lum_http_get(&http, peer->Url().c_str(), &body), LUM_RESULT_TIMEOUT);
        EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_PROTOCOL, LUM_CODE_TIMEOUT}));
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start);
        // At least 0.9 s shows the client really waited for the 1 s time-out. Under 5 s shows it
        // then gave up rather than hanging, with slack for slow machines.
        EXPECT_GE(seconds.count(), 0.9);
        EXPECT_LT(seconds.count(), 5.0);
    }
}

TEST_F(Responses, ResponseArrivingInSmallPiecesIsReassembled)
{
    std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nX-A: 1\r\n\r\n"
                           "4\r\nWiki\r\n5;x=y\r\npedia\r\n0\r\n\r\n";
    ScriptedServer server([response](ScriptedServer &server, Peer &peer, int) {
        server.Record(peer.ReadRequest());
        // The response goes out in several writes, so the status line, headers, size lines and
        // data are divided at places the reader cannot predict and must be joined again.
        peer.SendInPieces(response, 3, 5);
        peer.AwaitClose();
    });
    ASSERT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(Body(), "Wikipedia");
    // The chunked flag records that the body was read as chunks.
    EXPECT_EQ(http.response.chunked, 1);
    invalidate_persistent(&http);
}

TEST_F(Responses, LargeBodyWithAndWithoutLength)
{
    std::string large;
    // This builds a text of at least 300000 bytes from numbers and commas, far more than one read
    // returns.
    for (int i = 0; large.size() < 300000; ++i)
        large += std::to_string(i) + ",";
    // The first reply is length-delimited and the second has no length, so its body runs until the
    // server closes.
    ScriptedServer server(
        ScriptedServer::Replies({"HTTP/1.1 200 OK\r\nContent-Length: " +
                                     std::to_string(large.size()) + "\r\n\r\n" + large,
                                 "HTTP/1.0 200 OK\r\n\r\n" + large}),
        2);
    ASSERT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(Body(), large);
    // Writing "stale" into body before the second request shows that the close-delimited read
    // replaces the buffer instead of leaving the first result in place.
    nox_string_copy(&body, "stale", -1);
    ASSERT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(Body(), large);
}

// Each case pairs the Content-Encoding text the server sends with the zlib window-bits choice used
// to compress the body.
struct CodingCase {
    const char *name;
    const char *coding;
    int window_bits;
};

class ContentCoding : public HttpHandleTest, public ::testing::WithParamInterface<CodingCase> {};

TEST_P(ContentCoding, DecodesToTheOriginal)
{
    // Larger than one 64 KiB output block, and not too regular.
    std::string original;
    // Multiplying by 7919 modulo 10007 scatters the numbers, so the text stays above 200000 bytes
    // even after some compression instead of collapsing into a tiny stream.
    for (int i = 0; original.size() < 200000; ++i)
        original += "line " + std::to_string(i * 7919 % 10007) + " of the text\n";
    std::string coded = zlib_runtime::Compress(original, GetParam().window_bits);
    ScriptedServer server(ScriptedServer::Reply(
        std::string("HTTP/1.1 200 OK\r\nContent-Encoding: ") + GetParam().coding +
        "\r\nContent-Length: " + std::to_string(coded.size()) + "\r\n\r\n" + coded));
    ASSERT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_FETCHED, 0}));
    EXPECT_EQ(Body(), original);
}

// The rows show that coding names match without regard to case ("X-Gzip", "Deflate"). They also
// show that "gzip" also decodes zlib-wrapped data and "deflate" decodes both zlib-wrapped and raw
// streams.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentCoding,
    ::testing::Values(CodingCase{"Gzip", "gzip", zlib_runtime::kGzip},
                      CodingCase{"XGzip", "X-Gzip", zlib_runtime::kGzip},
                      CodingCase{"GzipOfZlibData", "gzip", zlib_runtime::kZlib},
                      CodingCase{"Deflate", "deflate", zlib_runtime::kZlib},
                      CodingCase{"RawDeflate", "Deflate", zlib_runtime::kRawDeflate}),
    [](const ::testing::TestParamInfo<CodingCase> &info) { return std::string(info.param.name); });

TEST_F(Responses, ChunkedGzipBodyIsDechunkedThenDecoded)
{
    std::string coded = zlib_runtime::Compress("compressed and chunked", zlib_runtime::kGzip);
    std::string chunks;
    // This cuts the gzip stream into 7-byte chunks, the last one possibly shorter. Decoding can
    // then only succeed after the chunks have been joined back into one body.
    for (size_t at = 0; at < coded.size(); at += 7) {
        std::string piece = coded.substr(at, 7);
        char size[16];
        // %zx writes the piece size in lowercase hex, the form chunked size lines use, for example
        // "7\r\n".
        snprintf(size, sizeof size, "%zx\r\n", piece.size());
        chunks += size + piece + "\r\n";
    }
    ScriptedServer server(ReplyAndHold(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Encoding: gzip\r\n\r\n" + chunks +
        "0\r\n\r\n"));
    ASSERT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(Body(), "compressed and chunked");
    invalidate_persistent(&http);
}

TEST_F(Responses, RedirectBecomesARefreshPage)
{
    ScriptedServer server(ScriptedServer::Reply(
        "HTTP/1.1 302 Found\r\nLocation: /next?a=1&b=2\r\nContent-Type: text/plain\r\n"
        "Content-Length: 4\r\n\r\nmove"));
    // A 302 is expected to succeed, with its "move" body replaced.
    ASSERT_EQ(lum_http_get(&http, server.Url("/old").c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_FETCHED, 0}));
    // The generated page points a zero-delay meta refresh at the Location value exactly as
    // received, with its "&" left unescaped.
    EXPECT_EQ(Body(), "<HTML><HEAD><TITLE>url redirect</TITLE>\r\n"
                      "<meta http-equiv=\"refresh\" content=\"0;url=/next?a=1&b=2\">\r\n"
                      "</HEAD><BODY></BODY></HTML>\r\n");
    // The content type becomes text/html for the generated page, overriding the text/plain the
    // server sent, while location keeps the raw header value.
    EXPECT_EQ(Text(http.response.content_type), "text/html");
    EXPECT_EQ(Text(http.response.location), "/next?a=1&b=2");
}

TEST_F(Responses, HeadReadsOnlyTheHeaderBlock)
{
    // There are four replies, one per HEAD call below, in order: a normal 200, a 404, a 200 with
    // an oversized header and a status of 700.
    ScriptedServer server(ScriptedServer::Replies(
                              {"HTTP/1.1 200 OK\r\nContent-Length: 1234\r\nLocation: /x\r\n\r\n",
                               "HTTP/1.1 404 Not Found\r\n\r\n",
                               "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(20000, 'p') + "\r\n\r\n",
                               "HTTP/1.1 700 Odd\r\n\r\n"}),
                          4);
    ASSERT_EQ(lum_http_head(&http, server.Url().c_str()), LUM_RESULT_OK);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_FETCHED, 0}));
    // Content-Length is taken from the headers even though HEAD reads no body.
    EXPECT_EQ(http.response.content_length, 1234);
    EXPECT_EQ(Text(http.response.location), "/x");
    // Any status 100-599 is a success for HEAD.
    EXPECT_EQ(lum_http_head(&http, server.Url().c_str()), LUM_RESULT_OK);
    EXPECT_EQ(http.response.status, 404);
    // HEAD refuses this header block of about 20000 bytes, well under the 70000 bytes the 64 KiB
    // rows send.
    EXPECT_EQ(lum_http_head(&http, server.Url().c_str()), LUM_RESULT_HEADER_TOO_LONG);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_PROTOCOL, LUM_CODE_HEADER_TOO_LONG}));
    // A status of 700 is outside 100-599, so even HEAD refuses it and status is reset to 0.
    EXPECT_EQ(lum_http_head(&http, server.Url().c_str()), LUM_RESULT_REFUSED);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_PROTOCOL, LUM_CODE_UNKNOWN_STATUS}));
    EXPECT_EQ(http.response.status, 0);
}

TEST_F(Responses, HeaderFieldsAreParsed)
{
    std::string last_modified = "Sun, 06 Nov 1994 08:49:37 GMT";
    // Content-Type appears twice. The first line wins and is lowercased with its quoted charset
    // unwrapped, while the second line is ignored. The Connection value is folded onto a
    // continuation line starting with blank and tab.
    ScriptedServer server(ScriptedServer::Reply(
        "HTTP/1.1 200 OK\r\n"
        "Content-Type: Text/HTML ; charset=\"UTF-8\"\r\n"
        "Content-Type: image/png; charset=latin1\r\n"
        "Content-Disposition: attachment; filename=\"report 1.pdf\"; size=3\r\n"
        "Etag: \"v1\"\r\n"
        "Last-Modified: " +
        last_modified +
        "\r\n"
        "Date: Mon, 07 Nov 1994 08:49:37 GMT\r\n"
        "WWW-Authenticate: basic realm=\"x\"\r\n"
        "Connection: close,\r\n"
        " \tkeep\r\n"
        "Content-Length: 2\r\n\r\nok"));
    ASSERT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_OK);
    const lum_http_response &r = http.response;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(Text(r.content_type), "text/html");
    EXPECT_EQ(Text(r.charset), "UTF-8");
    // The quoted filename parameter is unquoted, keeping its inner blank, and the following size
    // parameter is dropped.
    EXPECT_EQ(Text(r.file_name), "report 1.pdf");
    // Etag is kept with its quotes, unlike the charset and filename parameters.
    EXPECT_EQ(Text(r.etag), "\"v1\"");
    EXPECT_EQ(Text(r.challenge), "basic realm=\"x\"");
    EXPECT_EQ(Text(r.connection), "close, keep"); // folded lines join with one blank
    EXPECT_EQ(r.content_length, 2);
    EXPECT_EQ(r.declared_length, 2);
    int64_t parsed = lum_http_atotm(last_modified.c_str());
    ASSERT_NE(parsed, -1);
    EXPECT_EQ(r.last_modified, parsed);
    // modified is expected 28800 above the parsed Last-Modified, not equal to it. Since 28800 is
    // less than a day, the later Date header played no part here.
    EXPECT_EQ(r.modified, parsed + 28800);
    // The expected 12 equals every physical line sent, from the status line to the blank line,
    // with the folded continuation counted on its own.
    EXPECT_EQ(r.line_count, 12);
    // header keeps the raw block from the status line through the terminating blank line.
    EXPECT_EQ(Text(r.header).substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(Text(r.header).substr(r.header.length - 4), "\r\n\r\n");
}

TEST_F(Responses, DateStandsInForMissingLastModified)
{
    // The first reply has a Date but no Last-Modified. The second reply has a Date that cannot be
    // parsed.
    ScriptedServer server(
        ScriptedServer::Replies({"HTTP/1.1 200 OK\r\nDate: Mon, 07 Nov 1994 08:49:37 GMT\r\n"
                                 "Content-Type: text/plain; charset=none\r\n\r\n",
                                 "HTTP/1.1 200 OK\r\nDate: not a date\r\n\r\n"}),
        2);
    ASSERT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_OK);
    // With no Last-Modified, modified comes from Date plus the same 28800, while last_modified
    // stays 0.
    EXPECT_EQ(http.response.modified, lum_http_atotm("Mon, 07 Nov 1994 08:49:37 GMT") + 28800);
    EXPECT_EQ(http.response.last_modified, 0);
    // charset=none leaves charset empty.
    EXPECT_EQ(http.response.charset.length, 0);
    ASSERT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_OK);
    // An unparseable Date makes modified -1, the same value lum_http_atotm gives for a failed
    // parse.
    EXPECT_EQ(http.response.modified, -1);
}

TEST_F(Responses, HandleStaysUsableAfterFailures)
{
    // The first reply announces 9 bytes but sends 2, which fails like the ShortBody row. The
    // second reply is well-formed and must succeed on a new connection.
    ScriptedServer server(
        ScriptedServer::Replies({"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nab",
                                 "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}),
        2);
    EXPECT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_RECEIVE);
    EXPECT_EQ(http.socket->handle, -1); // closed after the failure
    ASSERT_EQ(lum_http_get(&http, server.Url().c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(Body(), "ok");
    // A success leaves the connection open until the next request.
    EXPECT_GE(http.socket->handle, 0);
    invalidate_persistent(&http);
    EXPECT_EQ(http.socket->handle, -1);
    // Calling it again on a closed handle and calling it with nullptr must both be tolerated.
    invalidate_persistent(&http);
    invalidate_persistent(nullptr);
}

} // namespace
