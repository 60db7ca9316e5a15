// Fetch-and-prepare of one target, the message that reports it, and the data
// service handle's certificate and host-name checks against a real nginx.
#include "assist_messages.h"
#include "assist_records.h"
#include "data_service.h"
#include "real_servers.h"
#include "target_processing.h"

#include "lum_inet.h"
#include "nox_socket.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <string>

namespace {

using data_service::FakeDataService;
using data_service::Reply;
using real_servers::NginxServer;
using real_servers::RequireServerOrSkip;

// Sets up sockets and the TLS layer once before all tests and tears them down after. Setup fails
// unless lum_http_ssl_init returns 1.
class NetworkEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        nox_socket_initialize();
        ASSERT_EQ(lum_http_ssl_init(), 1);
    }
    void TearDown() override
    {
        lum_http_ssl_term();
        nox_socket_finalize();
    }
};
// Registered during static initialisation, so the environment exists before gtest runs any test;
// gtest owns and deletes it.
const auto *const network_environment = ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);

std::string Text(const nox_string &text)
{
    return text.text ? std::string(text.text, static_cast<size_t>(text.length)) : std::string();
}

// Copies with the explicit size, so every byte of value is kept.
void Set(nox_string *text, const std::string &value)
{
    nox_string_copy(text, value.c_str(), static_cast<int32_t>(value.size()));
}

// One table row: the CMS class text, the fetch result, the retry flag and the message expected.
struct MessageCase {
    const char *cms_class;
    int32_t fetch_result;
    bool retry;
    int32_t message;
};

class ResultMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ResultMessage, FollowsClassResultAndRetry)
{
    CmsSettings cms;
    cms_settings_init(&cms);
    Set(&cms.cms_class, GetParam().cms_class);
    EXPECT_EQ(result_message(&cms, GetParam().fetch_result, GetParam().retry), GetParam().message);
    cms_settings_term(&cms);
}

// Only a class of exactly "1" gives the post messages; "", "11" and "1 " fall to the edit ones.
// Any nonzero fetch result, negative or positive, gives a failed message. retry selects the RETRY_
// variant of each.
INSTANTIATE_TEST_SUITE_P(Table, ResultMessage,
                         ::testing::Values(MessageCase{"1", 0, false, WM_ASSIST_POST_READY},
                                           MessageCase{"2", 0, false, WM_ASSIST_EDIT_READY},
                                           MessageCase{"", 0, false, WM_ASSIST_EDIT_READY},
                                           MessageCase{"11", 0, false, WM_ASSIST_EDIT_READY},
                                           MessageCase{"1 ", 0, false, WM_ASSIST_EDIT_READY},
                                           MessageCase{"1", -1, false, WM_ASSIST_FAILED},
                                           MessageCase{"2", 23, false, WM_ASSIST_FAILED},
                                           MessageCase{"1", 0, true, WM_ASSIST_RETRY_POST_READY},
                                           MessageCase{"2", 0, true, WM_ASSIST_RETRY_EDIT_READY},
                                           MessageCase{"1", 3, true, WM_ASSIST_RETRY_FAILED},
                                           MessageCase{"2", -1, true, WM_ASSIST_RETRY_FAILED}));

// A null CMS is treated like any class other than "1".
TEST(ResultMessageWithoutCms, CountsAsNotClassOne)
{
    EXPECT_EQ(result_message(nullptr, 0, false), WM_ASSIST_EDIT_READY);
    EXPECT_EQ(result_message(nullptr, 0, true), WM_ASSIST_RETRY_EDIT_READY);
}

// A target, its endpoint and content options, and a handle.
class TargetTest : public ::testing::Test {
  protected:
    // One connect attempt and timeouts of 5 keep a failing server from stalling the tests. The
    // target starts in kTargetToFetch with a tid, an rtt path and an article URL for
    // fetch_and_prepare to send.
    void SetUp() override
    {
        lum_http_init(&http);
        http.socket->connect_attempts = 1;
        http.socket->connect_timeout = 5;
        http.socket->send_timeout = 5;
        http.socket->recv_timeout = 5;
        service_endpoint_init(&endpoint);
        content_options_init(&options);
        reprint_target_init(&target);
        target.state = kTargetToFetch;
        Set(&endpoint.tid, "T1");
        Set(&endpoint.rtt_url, "/rtt.do");
        Set(&target.article.urlname, "http://news.example/a");
    }
    // Terms the objects in reverse order of their init.
    void TearDown() override
    {
        reprint_target_term(&target);
        content_options_term(&options);
        service_endpoint_term(&endpoint);
        lum_http_term(&http);
    }

    lum_http http;
    ServiceEndpoint endpoint;
    ContentOptions options;
    ReprintTarget target;
};

TEST_F(TargetTest, SuccessfulFetchIsPrepared)
{
    // The fake service answers with retcode 1 and one article, which gives result 0, state
    // kTargetFetched and the content.
    FakeDataService service(
        Reply::Json(R"({"retcode":1,"data":[{"content":"text","keywords":"a;b"}]})"));
    Set(&endpoint.home, service.Home());
    options.keyword_limit = 20;
    EXPECT_EQ(fetch_and_prepare(&endpoint, &options, &target, &http), 0);
    EXPECT_EQ(target.state, kTargetFetched);
    EXPECT_EQ(Text(target.article.content), "text");
    // Preparation lowers the keyword limit to at most 8.
    EXPECT_EQ(options.keyword_limit, 8);
}

TEST_F(TargetTest, FailedFetchIsNotPrepared)
{
    // retcode 2 comes back as the result, and the state becomes kTargetRefused with retmsg as the
    // error text. The keyword limit is unchanged because preparation does not run.
    FakeDataService service(Reply::Json(R"({"retcode":2,"retmsg":"no"})"));
    Set(&endpoint.home, service.Home());
    options.keyword_limit = 20;
    EXPECT_EQ(fetch_and_prepare(&endpoint, &options, &target, &http), 2);
    EXPECT_EQ(target.state, kTargetRefused);
    EXPECT_EQ(Text(target.error_text), "no");
    EXPECT_EQ(options.keyword_limit, 20);
}

// nginx returns this body verbatim; it is placed inside single quotes in the nginx configuration
// below, so it must not contain one.
constexpr char kSecureReply[] = R"({"retcode":1,"data":[{"content":"secure text"}]})";

// The data service over TLS: nginx answers the article post with a fixed
// reply and a cookie, on a certificate signed by the test CA.
class ServiceOverTls : public TargetTest {
  protected:
    // Starts one nginx for the whole suite, and only if its binary is found. Otherwise server_
    // stays null and each SetUp skips.
    static void SetUpTestSuite()
    {
        if (real_servers::FindBinary("nginx").empty())
            return;
        NginxServer::Options settings;
        // An exact-match location for /rtt.do, the endpoint's rtt_url, that answers with a
        // Set-Cookie header, a JSON type and the fixed reply.
        settings.extra_locations = std::string("location = /rtt.do {\n"
                                               "  add_header Set-Cookie \"sid=s1; Path=/\";\n"
                                               "  default_type application/json;\n"
                                               "  return 200 '") +
                                   kSecureReply + "';\n}\n";
        server_ = new NginxServer(settings);
    }
    static void TearDownTestSuite()
    {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override
    {
        // Skips before the base SetUp runs when nginx is absent.
        if (!RequireServerOrSkip("nginx"))
            return;
        ASSERT_TRUE(server_->ok()) << server_->error();
        TargetTest::SetUp();
        lum_session_init(&session);
        // Points the default trust store at the test CA, so nginx's certificate verifies.
        setenv("SSL_CERT_FILE", server_->ca_file().c_str(), 1);
        // Only set once setup has finished, so TearDown never terms objects that were never
        // initialised.
        ready_ = true;
    }
    void TearDown() override
    {
        if (!ready_)
            return;
        unsetenv("SSL_CERT_FILE");
        lum_session_term(&session);
        TargetTest::TearDown();
    }

    // The endpoint at https://host:port; every host name leads to 127.0.0.1.
    void PointAt(lum_http *handle, const char *host)
    {
        // Maps the host name to loopback inside the handle, so no name lookup happens. The URL
        // keeps the name, and that name is what the certificate is checked against.
        lum_http_set_ipaddr(handle, host, htonl(INADDR_LOOPBACK));
        Set(&endpoint.home,
            "https://" + std::string(host) + ":" + std::to_string(server_->https_port()));
    }

    // Shared by every test in the suite; created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static NginxServer *server_;
    lum_session session;
    bool ready_ = false;
};
NginxServer *ServiceOverTls::server_ = nullptr;

TEST_F(ServiceOverTls, TrustedCertificateForTheHostIsAccepted)
{
    // configure_service_http attaches the session and turns on peer verification and the host-name
    // check, as the three checks below confirm.
    configure_service_http(&http, &session);
    EXPECT_EQ(http.session, &session);
    EXPECT_EQ(http.option.verify_mode, SSL_VERIFY_PEER);
    EXPECT_EQ(http.option.verify_host, 1);
    PointAt(&http, "localhost");
    // On failure the handle's status word is shown in hex.
    ASSERT_EQ(fetch_and_prepare(&endpoint, &options, &target, &http), 0)
        << std::hex << http.response.status_word;
    EXPECT_EQ(target.state, kTargetFetched);
    EXPECT_EQ(Text(target.article.content), "secure text");

    // The service's cookie went into the session.
    lum_http other;
    // A second handle sharing only the session finds the cookie for the same home URL, so the
    // cookie was stored in the session, not in the first handle.
    lum_http_init(&other);
    other.session = &session;
    nox_string cookie;
    nox_string_init(&cookie);
    lum_http_get_cookie(&other, Text(endpoint.home).c_str(), &cookie);
    EXPECT_EQ(Text(cookie), "sid=s1");
    nox_string_term(&cookie);
    lum_http_term(&other);
}

TEST_F(ServiceOverTls, CertificateForAnotherHostIsRefused)
{
    // The chain is valid; only the name does not match the certificate.
    configure_service_http(&http, &session);
    // The name is led to loopback just like localhost, but the certificate does not cover it. The
    // state is kTargetHttpFailed with LUM_CODE_CERTIFICATE and no content.
    PointAt(&http, "impostor.corvana.test");
    EXPECT_NE(fetch_and_prepare(&endpoint, &options, &target, &http), 0);
    EXPECT_EQ(target.state, kTargetHttpFailed);
    EXPECT_EQ(target.error_code, LUM_CODE_CERTIFICATE);
    EXPECT_EQ(Text(target.article.content), "");
}

TEST_F(ServiceOverTls, UntrustedCertificateIsRefused)
{
    // A trust store without the test CA.
    setenv("SSL_CERT_FILE", (real_servers::DefaultCertsDir() + "/client.pem").c_str(), 1);
    // Configured after the override, so this handle's trust store lacks the test CA.
    configure_service_http(&http, &session);
    PointAt(&http, "localhost");
    EXPECT_NE(fetch_and_prepare(&endpoint, &options, &target, &http), 0);
    EXPECT_EQ(target.state, kTargetHttpFailed);
    // The unknown issuer fails during the handshake, unlike the name mismatch, which gives
    // LUM_CODE_CERTIFICATE.
    EXPECT_EQ(target.error_code, LUM_CODE_TLS_HANDSHAKE);
    EXPECT_EQ(Text(target.article.content), "");

    // A handle without the checks would have taken the article from it.
    lum_http unchecked;
    // This handle is only initialised, with no configure_service_http, and it fetches from the
    // same server. The refusal above therefore comes from the configured checks.
    lum_http_init(&unchecked);
    PointAt(&unchecked, "localhost");
    EXPECT_EQ(fetch_and_prepare(&endpoint, &options, &target, &unchecked), 0);
    EXPECT_EQ(Text(target.article.content), "secure text");
    lum_http_term(&unchecked);
}

} // namespace
