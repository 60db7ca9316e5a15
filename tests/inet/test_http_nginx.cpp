// The HTTP client against a real nginx on 127.0.0.1: exact bodies, gzip,
// chunked answers, redirects, cookies through a session, refused statuses,
// a 10 MiB body, POST bodies, HTTPS with certificate and host checks, and
// the protocol version of the request line.
#include "lum_inet.h"
#include "real_servers.h"

#include "nox_socket.h"
#include "nox_string.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

using real_servers::NginxServer;
using real_servers::RequireServerOrSkip;

class HttpEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        // Sockets are initialised before TLS, and TearDown undoes the two in reverse order, so TLS
        // is closed while the socket layer still exists.
        nox_socket_initialize();
        ASSERT_EQ(lum_http_ssl_init(), 1);
    }
    void TearDown() override
    {
        lum_http_ssl_term();
        nox_socket_finalize();
    }
};
// The pointer is never read; defining it makes the registration run before main, and gtest takes
// ownership of the environment object.
const auto *const http_environment = ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

// A handle with short time-outs and a body string, released at scope end.
struct Client {
    // Each Client owns its own handle, so tests share no response state or user header lines.
    lum_http http;
    nox_string body;

    Client()
    {
        lum_http_init(&http);
        // Short time-outs make a stuck or missing server fail the test quickly instead of blocking
        // it.
        http.socket->connect_timeout = 2;
        http.socket->send_timeout = 5;
        http.socket->recv_timeout = 5;
        nox_string_init(&body);
    }
    ~Client()
    {
        nox_string_term(&body);
        lum_http_term(&http);
    }
    int32_t get(const std::string &url) { return lum_http_get(&http, url.c_str(), &body); }
    // A body that has never been written may have a null text pointer; "" with length 0 then gives
    // an empty string instead of undefined behaviour.
    std::string text() const { return std::string(body.text ? body.text : "", body.length); }
    // The status word packs a class and a code; these tests expect LUM_STATUS_WORD(1, 0) after a
    // successful exchange.
    uint32_t word() const { return http.response.status_word; }
    std::string header() const
    {
        return std::string(http.response.header.text ? http.response.header.text : "",
                           http.response.header.length);
    }
};

class NginxHttpTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // One nginx serves the whole suite; without the binary server_ stays null and each test is
        // skipped in SetUp.
        if (!real_servers::FindBinary("nginx").empty())
            server_ = new NginxServer();
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        // When this returns false, SetUp returns before dereferencing server_, which may be null.
        if (!RequireServerOrSkip("nginx"))
            return;
        // The binary can exist while the server still fails to start; its error text explains why.
        ASSERT_TRUE(server_->ok()) << server_->error();
    }

    static NginxServer *server_;
};
NginxServer *NginxHttpTest::server_ = nullptr;

TEST_F(NginxHttpTest, SmallBinaryFileArrivesExactly)
{
    Client client;
    // The raw response header is printed only on failure, to show what nginx actually sent.
    ASSERT_EQ(client.get(server_->url("/small.bin")), LUM_RESULT_OK) << client.header();
    EXPECT_EQ(client.text(), server_->file("small.bin"));
    EXPECT_EQ(client.word(), LUM_STATUS_WORD(1, 0));
    EXPECT_EQ(client.http.response.status, 200);
    // declared_length is the Content-Length the server sent, here the 1000 bytes of small.bin.
    EXPECT_EQ(client.http.response.declared_length, 1000);
    EXPECT_EQ(client.http.response.coding, LUM_CODING_IDENTITY);
    EXPECT_STREQ(client.http.response.content_type.text, "application/octet-stream");
}

// nginx codes text on the fly: without a length, so HTTP/1.0 answers end
// when the server closes and HTTP/1.1 answers are chunked as well.
class NginxGzipTest : public NginxHttpTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(NginxGzipTest, GzipBodyIsDecoded)
{
    Client client;
    // The parameter is used as the http11 flag, so 0 asks for HTTP/1.0 and 1 for HTTP/1.1.
    client.http.option.http11 = GetParam();
    // Without this Accept-Encoding line nginx would send the text uncompressed, and the gzip path
    // would not run.
    ASSERT_EQ(lum_http_set_user_header(&client.http, "Accept-Encoding:gzip, deflate"), 1);
    ASSERT_EQ(client.get(server_->url("/text.txt")), LUM_RESULT_OK) << client.header();
    EXPECT_EQ(client.http.response.coding, LUM_CODING_GZIP);
    // Chunked coding is expected only for HTTP/1.1; an HTTP/1.0 answer has no length and ends at
    // close.
    EXPECT_EQ(client.http.response.chunked, GetParam() ? 1 : 0);
    // -1 means the server declared no Content-Length.
    EXPECT_EQ(client.http.response.declared_length, -1);
    // Matching the file shows that the body was both de-chunked and decompressed.
    EXPECT_EQ(client.text(), server_->file("text.txt"));
}

INSTANTIATE_TEST_SUITE_P(Http10And11, NginxGzipTest, ::testing::Values(0, 1));

TEST_F(NginxHttpTest, ChunkedBodyIsReassembled)
{
    Client client;
    // Chunked transfer only appears on HTTP/1.1 requests, so the flag is required for this test.
    client.http.option.http11 = 1;
    ASSERT_EQ(client.get(server_->url("/chunked.txt")), LUM_RESULT_OK) << client.header();
    EXPECT_EQ(client.http.response.chunked, 1);
    EXPECT_EQ(client.http.response.declared_length, -1);
    EXPECT_EQ(client.text(), server_->chunked_body());
}

TEST_F(NginxHttpTest, RedirectBecomesRefreshPage)
{
    Client client;
    // A 302 still gives LUM_RESULT_OK: the client does not follow the redirect but builds a
    // refresh page in the body.
    ASSERT_EQ(client.get(server_->url("/redirect")), LUM_RESULT_OK) << client.header();
    EXPECT_EQ(client.http.response.status, 302);
    std::string location = server_->url("/target.html");
    // The location is compared with the absolute URL the server fixture builds for /target.html.
    EXPECT_STREQ(client.http.response.location.text, location.c_str());
    // The body is generated by the client with CRLF line ends, and the Location value is placed in
    // the refresh URL.
    EXPECT_EQ(client.text(), "<HTML><HEAD><TITLE>url redirect</TITLE>\r\n"
                             "<meta http-equiv=\"refresh\" content=\"0;url=" +
                                 location + "\">\r\n</HEAD><BODY></BODY></HTML>\r\n");
    EXPECT_STREQ(client.http.response.content_type.text, "text/html");
}

// Splits a Cookie line on "; " and sorts the pairs, so the test does not depend on cookie order.
// For example "theme=dark; corvana_id=abc123" gives {"corvana_id=abc123", "theme=dark"}, and an
// empty line gives an empty vector.
std::vector<std::string> split_cookies(const std::string &header)
{
    std::vector<std::string> pairs;
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find("; ", start);
        if (end == std::string::npos)
            end = header.size();
        pairs.push_back(header.substr(start, end - start));
        // Skipping two bytes steps over "; "; after the last pair, start goes past size() and the
        // loop ends.
        start = end + 2;
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

TEST_F(NginxHttpTest, SetCookieIsKeptAndSentBack)
{
    lum_session session;
    // The session outlives the first client, which points at it, and is released only after that
    // client is gone.
    lum_session_init(&session);
    {
        Client client;
        // Cookies from Set-Cookie are stored in the session, and later requests on this handle
        // send them back.
        client.http.session = &session;
        ASSERT_EQ(client.get(server_->url("/cookie/set")), LUM_RESULT_OK) << client.header();
        ASSERT_EQ(client.get(server_->url("/cookie/echo")), LUM_RESULT_OK) << client.header();
        EXPECT_EQ(split_cookies(client.text()),
                  (std::vector<std::string>{"corvana_id=abc123", "theme=dark"}));
        // Path=/cookie keeps "theme" away from other paths.
        nox_string sent;
        nox_string_init(&sent);
        // lum_http_get_cookie builds the Cookie value a URL would get without sending a request,
        // so the Path rule can be checked directly.
        lum_http_get_cookie(&client.http, server_->url("/other").c_str(), &sent);
        EXPECT_STREQ(sent.text, "corvana_id=abc123");
        nox_string_term(&sent);
    }
    {
        // Without a session nothing is sent.
        Client client;
        // A fresh handle with no session sends no Cookie line, so the echo is empty.
        ASSERT_EQ(client.get(server_->url("/cookie/echo")), LUM_RESULT_OK);
        EXPECT_EQ(client.text(), "");
    }
    lum_session_term(&session);
}

TEST_F(NginxHttpTest, MissingFileIsRefusedWith5404)
{
    Client client;
    // A 404 is not OK but REFUSED; the HTTP status is carried in the code as LUM_CODE_HTTP_STATUS
    // plus the status number.
    EXPECT_EQ(client.get(server_->url("/missing.txt")), LUM_RESULT_REFUSED);
    EXPECT_EQ(LUM_STATUS_CLASS(client.word()), uint32_t{LUM_CLASS_PROTOCOL});
    EXPECT_EQ(LUM_STATUS_CODE(client.word()), uint32_t{LUM_CODE_HTTP_STATUS + 404});
}

TEST_F(NginxHttpTest, TenMegabyteFileArrivesByteForByte)
{
    Client client;
    ASSERT_EQ(client.get(server_->url("/big.txt")), LUM_RESULT_OK) << client.header();
    // declared_length is signed 32-bit, so the expected size is cast to match.
    ASSERT_EQ(client.http.response.declared_length, static_cast<int32_t>(NginxServer::kBigSize));
    std::string expected = server_->file("big.txt");
    // Comparing sizes first gives a short message on a truncated body instead of a 10 MiB
    // comparison.
    ASSERT_EQ(static_cast<size_t>(client.body.length), expected.size());
    // EXPECT_TRUE with == keeps gtest from printing both 10 MiB strings on a mismatch.
    EXPECT_TRUE(client.text() == expected) << "10 MiB body differs from the file";
}

TEST_F(NginxHttpTest, PostBodyRoundTrips)
{
    std::string form = "title=" + real_servers::content::TextOfSize(20000, 9);
    // Line breaks in the generated text become '+', so the form has no raw newlines.
    std::replace(form.begin(), form.end(), '\n', '+');
    // Percent escapes and an empty last value must come back unchanged, which shows the client
    // sends the form without re-encoding it.
    form += "&tags=a%20b%26c&empty=";
    Client client;
    ASSERT_EQ(
        lum_http_post(&client.http, server_->url("/post").c_str(), form.c_str(), &client.body),
        LUM_RESULT_OK)
        << client.header();
    EXPECT_EQ(client.text(), form);
    // After the call the handle no longer holds the caller's body pointer.
    EXPECT_EQ(client.http.option.request_body, nullptr);
}

struct ProtocolCase {
    int32_t http11;
    const char *expected;
};

// Gives gtest a short readable name for each case instead of a dump of the struct's bytes.
std::ostream &operator<<(std::ostream &out, const ProtocolCase &c)
{
    return out << "flag " << c.http11;
}

class NginxProtocolTest : public NginxHttpTest,
                          public ::testing::WithParamInterface<ProtocolCase> {};

TEST_P(NginxProtocolTest, RequestLineCarriesTheVersion)
{
    Client client;
    client.http.option.http11 = GetParam().http11;
    ASSERT_EQ(client.get(server_->url("/protocol")), LUM_RESULT_OK) << client.header();
    EXPECT_EQ(client.text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Flag, NginxProtocolTest,
                         ::testing::Values(ProtocolCase{0, "HTTP/1.0"}, ProtocolCase{1, "HTTP/1.1"},
                                           ProtocolCase{7, "HTTP/1.1"}));

// HTTPS with peer verification against the test CA (the default trust store
// through SSL_CERT_FILE) and the host-name check on.
class NginxHttpsTest : public NginxHttpTest {
  protected:
    void SetUp() override
    {
        NginxHttpTest::SetUp();
        // When the base SetUp skipped or failed, server_ may be null or unusable, so the trust
        // store is not set.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The last argument 1 overwrites any SSL_CERT_FILE inherited from the environment.
        setenv("SSL_CERT_FILE", server_->ca_file().c_str(), 1);
    }
    // Clearing the variable keeps this test CA from applying to other suites in the same process.
    void TearDown() override { unsetenv("SSL_CERT_FILE"); }

    // Verification on; "localhost" and any other name lead to 127.0.0.1.
    static void Secure(Client &client, const char *host)
    {
        // SSL_VERIFY_PEER is the OpenSSL mode that makes the handshake fail when the server chain
        // is not trusted.
        client.http.option.verify_mode = SSL_VERIFY_PEER;
        client.http.option.verify_host = 1;
        // The host is mapped to loopback on the handle, so names such as "localhost" or
        // "wrong.corvana.test" need no resolver; htonl puts INADDR_LOOPBACK in network byte order.
        lum_http_set_ipaddr(&client.http, host, htonl(INADDR_LOOPBACK));
    }
};

// "localhost" gets its own certificate by name indication; "127.0.0.1" (no
// name indication) the one with the IP address entry.
class NginxHttpsHostTest : public NginxHttpsTest,
                           public ::testing::WithParamInterface<const char *> {};

TEST_P(NginxHttpsHostTest, VerifiedGetReturnsTheFile)
{
    Client client;
    // The same parameter is used for the address mapping and for the URL, so the name checked is
    // the name in the URL.
    Secure(client, GetParam());
    ASSERT_EQ(client.get(server_->https_url(GetParam(), "/small.bin")), LUM_RESULT_OK)
        << client.header() << std::hex << client.word();
    EXPECT_EQ(client.text(), server_->file("small.bin"));
    EXPECT_EQ(client.word(), LUM_STATUS_WORD(1, 0));
}

INSTANTIATE_TEST_SUITE_P(Hosts, NginxHttpsHostTest, ::testing::Values("localhost", "127.0.0.1"));

TEST_F(NginxHttpsTest, LargeAndChunkedBodiesOverTls)
{
    Client client;
    // Name indication for "localhost" selects the certificate that carries that name.
    Secure(client, "localhost");
    ASSERT_EQ(client.get(server_->https_url("localhost", "/big.txt")), LUM_RESULT_OK)
        << client.header();
    EXPECT_TRUE(client.text() == server_->file("big.txt")) << "10 MiB body differs over TLS";
    // The same handle is reused for a second request, now over HTTP/1.1 so that nginx answers in
    // chunks.
    client.http.option.http11 = 1;
    ASSERT_EQ(lum_http_set_user_header(&client.http, "Accept-Encoding:gzip, deflate"), 1);
    ASSERT_EQ(client.get(server_->https_url("localhost", "/text.txt")), LUM_RESULT_OK)
        << client.header();
    EXPECT_EQ(client.http.response.coding, LUM_CODING_GZIP);
    EXPECT_EQ(client.http.response.chunked, 1);
    EXPECT_EQ(client.text(), server_->file("text.txt"));
}

TEST_F(NginxHttpsTest, WrongHostNameFailsTheHostCheck)
{
    // The certificate shown without a matching name says CN=localhost and
    // IP:127.0.0.1; the chain is valid, so only the name check fails.
    Client client;
    Secure(client, "wrong.corvana.test");
    // A valid chain with the wrong name gives LUM_RESULT_CERTIFICATE, not a handshake failure.
    EXPECT_EQ(client.get(server_->https_url("wrong.corvana.test", "/small.bin")),
              LUM_RESULT_CERTIFICATE);
    EXPECT_EQ(client.word(), LUM_STATUS_WORD(LUM_CLASS_CONNECTION, LUM_CODE_CERTIFICATE));
    // Nothing is read into the body once the certificate is rejected.
    EXPECT_EQ(client.text(), "");
    // The same name passes with the check off.
    Client lenient;
    Secure(lenient, "wrong.corvana.test");
    // This is the only change from the first client, so the host check alone caused the failure.
    lenient.http.option.verify_host = 0;
    EXPECT_EQ(lenient.get(server_->https_url("wrong.corvana.test", "/small.bin")), LUM_RESULT_OK);
}

TEST_F(NginxHttpsTest, UntrustedCertificateFailsTheHandshake)
{
    // A trust store without the test CA: peer verification stops the
    // handshake.
    setenv("SSL_CERT_FILE", (real_servers::DefaultCertsDir() + "/client.pem").c_str(), 1);
    Client client;
    Secure(client, "localhost");
    EXPECT_EQ(client.get(server_->https_url("localhost", "/small.bin")), LUM_RESULT_HANDSHAKE);
    // With an untrusted chain the failure is reported as a TLS handshake error, not a certificate
    // error.
    EXPECT_EQ(client.word(), LUM_STATUS_WORD(LUM_CLASS_CONNECTION, LUM_CODE_TLS_HANDSHAKE));
}

} // namespace
