// The HTTP client through a real tinyproxy on 127.0.0.1 in front of nginx:
// plain requests in absolute form and HTTPS through a CONNECT tunnel.
#include "lum_inet.h"
#include "real_servers.h"

#include "nox_socket.h"
#include "nox_string.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using real_servers::NginxServer;
using real_servers::RequireServerOrSkip;
using real_servers::TinyproxyServer;

class HttpEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        nox_socket_initialize();
        // Any failure here aborts the environment's setup, so no test in the program runs without
        // TLS.
        ASSERT_EQ(lum_http_ssl_init(), 1);
    }
    void TearDown() override
    {
        lum_http_ssl_term();
        nox_socket_finalize();
    }
};
// Each test file registers its own environment object; it is defined in an anonymous namespace, so
// the names do not clash across files.
const auto *const http_environment = ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

class ProxyTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
        // Both binaries are needed; if either is missing, both pointers stay null and SetUp skips.
        if (real_servers::FindBinary("nginx").empty() ||
            real_servers::FindBinary("tinyproxy").empty())
            return;
        nginx_ = new NginxServer();
        if (nginx_->ok())
            proxy_ = new TinyproxyServer(nginx_->https_port());
    }
    static void TearDownTestSuite()
    {
        // The proxy is deleted before the nginx it forwards to.
        delete proxy_;
        delete nginx_;
        proxy_ = nullptr;
        nginx_ = nullptr;
    }
    void SetUp() override
    {
        if (!RequireServerOrSkip("nginx") || !RequireServerOrSkip("tinyproxy"))
            return;
        ASSERT_TRUE(nginx_->ok()) << nginx_->error();
        // proxy_ is null when nginx failed, but that case has already failed the assertion above.
        ASSERT_NE(proxy_, nullptr);
        ASSERT_TRUE(proxy_->ok()) << proxy_->error();
        // The test CA is made the default trust store so the tunnelled HTTPS request can verify
        // nginx.
        setenv("SSL_CERT_FILE", nginx_->ca_file().c_str(), 1);

        lum_http_init(&http_);
        http_.socket->connect_timeout = 2;
        http_.socket->send_timeout = 5;
        http_.socket->recv_timeout = 5;
        // Setting proxy_host and proxy_port sends every request through tinyproxy instead of
        // straight to nginx.
        nox_string_copy(&http_.option.proxy_host, "127.0.0.1", -1);
        http_.option.proxy_port = proxy_->port();
        nox_string_init(&body_);
        // ready_ is set only after the handle and body exist, so TearDown cleans up only what
        // SetUp actually built.
        ready_ = true;
    }
    void TearDown() override
    {
        // A skip or failed assertion in SetUp leaves http_ and body_ uninitialised, and
        // terminating them would be wrong.
        if (!ready_)
            return;
        nox_string_term(&body_);
        lum_http_term(&http_);
        unsetenv("SSL_CERT_FILE");
    }

    std::string body() const { return std::string(body_.text ? body_.text : "", body_.length); }
    std::string header() const
    {
        const nox_string &text = http_.response.header;
        return std::string(text.text ? text.text : "", text.length);
    }

    static NginxServer *nginx_;
    static TinyproxyServer *proxy_;
    lum_http http_;
    nox_string body_;
    bool ready_ = false;
};
NginxServer *ProxyTest::nginx_ = nullptr;
TinyproxyServer *ProxyTest::proxy_ = nullptr;

TEST_F(ProxyTest, PlainGetUsesTheAbsoluteTarget)
{
    std::string url = nginx_->url("/small.bin");
    ASSERT_EQ(lum_http_get(&http_, url.c_str(), &body_), LUM_RESULT_OK) << header();
    EXPECT_EQ(body(), nginx_->file("small.bin"));
    // The proxy adds a header naming itself, which shows the answer really passed through it.
    EXPECT_NE(header().find("tinyproxy"), std::string::npos) << header(); // its Via header
    // Through a plain HTTP proxy the request line carries the full URL, and HTTP/1.0 is the
    // default version.
    EXPECT_NE(proxy_->log().find("GET " + url + " HTTP/1.0"), std::string::npos) << proxy_->log();
}

TEST_F(ProxyTest, HttpsGoesThroughConnect)
{
    http_.option.verify_mode = SSL_VERIFY_PEER;
    http_.option.verify_host = 1;
    // The IP form of the URL matches the certificate's IP address entry, so the host check can
    // pass through the tunnel.
    std::string url = nginx_->https_url("127.0.0.1", "/small.bin");
    ASSERT_EQ(lum_http_get(&http_, url.c_str(), &body_), LUM_RESULT_OK) << header();
    EXPECT_EQ(body(), nginx_->file("small.bin"));
    EXPECT_EQ(http_.response.status_word, LUM_STATUS_WORD(1, 0));
    // The tunnel request names host and port, which shows TLS ran inside a CONNECT tunnel.
    std::string tunnel = "CONNECT 127.0.0.1:" + std::to_string(nginx_->https_port()) + " HTTP/1.0";
    EXPECT_NE(proxy_->log().find(tunnel), std::string::npos) << proxy_->log();
}

TEST_F(ProxyTest, RefusedConnectFails)
{
    // The proxy allows CONNECT to the TLS port only.
    std::string url = "https://127.0.0.1:" + std::to_string(nginx_->http_port()) + "/";
    // A refused tunnel is reported as a handshake failure, with LUM_CODE_PROXY as the status code.
    EXPECT_EQ(lum_http_get(&http_, url.c_str(), &body_), LUM_RESULT_HANDSHAKE);
    EXPECT_EQ(http_.response.status_word, LUM_STATUS_WORD(LUM_CLASS_CONNECTION, LUM_CODE_PROXY));
    // Nothing from the proxy's refusal is left in the body.
    EXPECT_EQ(body(), "");
}

} // namespace
