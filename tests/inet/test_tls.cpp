// TLS client steps against a loopback TLS server running in a thread: the
// handshake with SNI and time-outs, reads and writes, the host-name check,
// verification against the test CA, client certificates and the context's
// protocol selector.
#include "lum_dns.h"
#include "lum_http.h"
#include "lum_tls.h"
#include "lum_tls_connection.h"

#include "nox_memory.h"
#include "nox_socket.h"
#include "nox_string.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Finds certificate files beside this source file. For example, /src/tests/inet/test_tls.cpp gives
// /src/tests/inet/certs/ca.pem.
std::string cert_path(const std::string &name)
{
    std::string file = __FILE__;
    return file.substr(0, file.rfind('/')) + "/certs/" + name;
}

const char kRequest[] = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
// The Content-Length of 22 equals the length of "hello over tls, world!". The whole response is 87
// bytes.
const char kResponse[] = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 22\r\n"
                         "\r\nhello over tls, world!";

// Sockets without SIGPIPE, the test CA as the default trust store (read by
// SSL_CTX_set_default_verify_paths when a context is made), TLS set-up.
class TlsEnvironment : public ::testing::Environment {
  public:
    void SetUp() override
    {
        nox_socket_initialize();
        // The overwrite flag 1 replaces any SSL_CERT_FILE already set, so only the test CA is
        // trusted by default.
        setenv("SSL_CERT_FILE", cert_path("ca.pem").c_str(), 1);
        ASSERT_EQ(lum_http_ssl_init(), 1);
    }
    void TearDown() override
    {
        lum_http_ssl_term();
        nox_socket_finalize();
    }
};
// Registering at static initialisation makes gtest run SetUp once before any test and TearDown
// after all of them. gtest owns the environment object.
const auto *const tls_environment = ::testing::AddGlobalTestEnvironment(new TlsEnvironment);

// With the default values the server speaks TLS with the localhost certificate, writes the
// response in one record and ends with close_notify.
struct ServerPlan {
    enum Kind { tls, plain, silent } kind = tls;
    std::string cert = "localhost"; // <cert>.pem and <cert>.key in certs/
    std::string response = kResponse;
    size_t piece = 0;              // > 0: response in records of this size
    bool close_notify = true;      // false: drop the connection without it
    bool answer = true;            // false: read the request, then say nothing
    bool want_client_cert = false; // ask for a client certificate (test CA)
};

// One-connection-at-a-time TLS (or plain, or silent) server on 127.0.0.1.
class LoopbackServer {
  public:
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. The
    // context is built before the thread starts, so run() always sees it.
    explicit LoopbackServer(ServerPlan plan) : plan_(std::move(plan))
    {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t size = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size);
        port_ = ntohs(address.sin_port);
        if (plan_.kind == ServerPlan::tls)
            context_ = make_context();
        thread_ = std::thread([this] { run(); });
    }
    ~LoopbackServer()
    {
        // wait_readable checks stop_ every 20 ms. The join therefore returns soon after the
        // current connection, if any, is done.
        stop_ = true;
        thread_.join();
        close(listener_);
        // For plain and silent servers context_ stays null, and SSL_CTX_free accepts null.
        SSL_CTX_free(context_);
    }
    uint16_t port() const { return port_; }
    // These accessors lock because the server thread writes the same strings.
    std::string sni()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return sni_;
    }
    std::string client_subject()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return client_subject_;
    }
    std::string request()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return request_;
    }

  private:
    SSL_CTX *make_context()
    {
        SSL_CTX *context = SSL_CTX_new(TLS_server_method());
        // The server refuses protocols older than TLS 1.2.
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_use_certificate_file(context, cert_path(plan_.cert + ".pem").c_str(),
                                     SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(context, cert_path(plan_.cert + ".key").c_str(),
                                    SSL_FILETYPE_PEM);
        if (plan_.want_client_cert) {
            SSL_CTX_load_verify_locations(context, cert_path("ca.pem").c_str(), nullptr);
            // SSL_VERIFY_PEER on a server asks the client for a certificate and checks it against
            // ca.pem. Without SSL_VERIFY_FAIL_IF_NO_PEER_CERT, a client that sends none is still
            // accepted.
            SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        }
        return context;
    }

    // Polls in 20 ms slices so a set stop_ is noticed. Returns false only once stop_ is set.
    bool wait_readable(int fd)
    {
        while (!stop_) {
            pollfd entry = {fd, POLLIN, 0};
            if (poll(&entry, 1, 20) > 0)
                return true;
        }
        return false;
    }

    // Serves one connection at a time. Each connection is closed before the next accept.
    void run()
    {
        while (wait_readable(listener_)) {
            int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            timeval limit = {5, 0}; // a broken client must not hang the test
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            // The silent kind reads and drops bytes and never sends any. A TLS client waiting for
            // the server's handshake reply therefore stalls until its own time-out, or until it
            // closes.
            if (plan_.kind == ServerPlan::tls)
                serve_tls(fd);
            else if (plan_.kind == ServerPlan::plain)
                serve_plain(fd);
            else
                while (wait_readable(fd) && recv_discard(fd) > 0) {
                }
            close(fd);
        }
    }

    static ssize_t recv_discard(int fd)
    {
        char buffer[4096];
        return recv(fd, buffer, sizeof buffer, 0);
    }

    // Sends plain HTTP text where a TLS client expects a handshake record, so the client's
    // handshake fails. MSG_NOSIGNAL stops a client that already closed from raising SIGPIPE here.
    void serve_plain(int fd)
    {
        if (wait_readable(fd))
            recv_discard(fd);
        send(fd, kResponse, sizeof kResponse - 1, MSG_NOSIGNAL);
    }

    void serve_tls(int fd)
    {
        SSL *ssl = SSL_new(context_);
        SSL_set_fd(ssl, fd);
        // If the handshake fails, nothing is recorded and no data is read or written.
        if (SSL_accept(ssl) == 1) {
            record_peer(ssl);
            if (read_request(ssl) && plan_.answer)
                write_response(ssl);
            else if (!plan_.answer)
                while (wait_readable(fd) && recv_discard(fd) > 0) {
                }
            if (plan_.close_notify)
                SSL_shutdown(ssl);
        }
        SSL_free(ssl);
        // Empties this thread's OpenSSL error queue, so a failure on one connection leaves nothing
        // behind for the next.
        ERR_clear_error();
    }

    void record_peer(SSL *ssl)
    {
        std::lock_guard<std::mutex> hold(lock_);
        const char *name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        sni_ = name ? name : "";
        // The get1 variant hands back a reference the caller owns, hence the X509_free. The
        // client's common name is kept in a 256-byte buffer.
        if (X509 *peer = SSL_get1_peer_certificate(ssl)) {
            char text[256] = "";
            X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, text,
                                      sizeof text);
            client_subject_ = text;
            X509_free(peer);
        }
    }

    // Reads until the blank line that ends the headers. A close, error or time-out (n <= 0)
    // returns false, and request_ is left as it was.
    bool read_request(SSL *ssl)
    {
        std::string got;
        char buffer[1024];
        while (got.find("\r\n\r\n") == std::string::npos) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            got.append(buffer, static_cast<size_t>(n));
        }
        std::lock_guard<std::mutex> hold(lock_);
        request_ = got;
        return true;
    }

    void write_response(SSL *ssl)
    {
        const std::string &text = plan_.response;
        // Worked example: with piece 7, the 87-byte kResponse goes out as 12 records of 7 bytes
        // and one of 3. Each SSL_write makes its own record, and a 2 ms pause spaces them out.
        size_t piece = plan_.piece ? plan_.piece : text.size();
        for (size_t at = 0; at < text.size(); at += piece) {
            int n = static_cast<int>(std::min(piece, text.size() - at));
            // A short or failed write ends the response early.
            if (SSL_write(ssl, text.data() + at, n) != n)
                return;
            if (plan_.piece)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    ServerPlan plan_;
    int listener_ = -1;
    uint16_t port_ = 0;
    SSL_CTX *context_ = nullptr;
    // stop_ is written by the test thread and read by the server thread.
    std::atomic<bool> stop_{false};
    // lock_ guards the three strings below; the record and read steps fill them under it.
    std::mutex lock_;
    std::string sni_, client_subject_, request_;
    std::thread thread_;
};

// A bare handle with a socket connected to the server; the request sequence
// would have done the same before the TLS step. Time-outs of 1 s.
class Client {
  public:
    // Fills a zeroed handle with only what the TLS calls read: a socket with 1 s time-outs, the
    // host used for SNI and the name check, and a protocol selector. Port 0 is used by tests that
    // never reach the network.
    Client(uint16_t port, const char *host)
    {
        memset(&http_, 0, sizeof http_);
        http_.socket = static_cast<nox_socket *>(nox_malloc(sizeof(nox_socket)));
        nox_socket_init(http_.socket);
        http_.socket->connect_timeout = 1;
        http_.socket->send_timeout = 1;
        http_.socket->recv_timeout = 1;
        // 3 is one of the two selectors the context accepts; see
        // RefusesSelectorsOtherThanZeroAndThree.
        http_.option.tls_protocol = 3;
        nox_string_copy(&http_.url.host, host, -1);
        http_.socket->address = htonl(INADDR_LOOPBACK);
        http_.socket->port = port;
        connected_ = reconnect();
    }
    // Closes the TLS connection and the socket and connects a new socket.
    bool reconnect()
    {
        // Closing the TLS connection first keeps the old SSL object from staying bound to the
        // socket being reopened. tls_context is left in place, as
        // LaterOptionChangesDoNotReachAnExistingContext relies on.
        lum_tls_close(&http_);
        nox_socket_open(http_.socket);
        return nox_socket_connect(http_.socket) == 1;
    }
    ~Client()
    {
        // Teardown order is connection, context, socket, then the socket's memory and the host
        // string.
        lum_tls_close(&http_);
        lum_tls_free_context(&http_);
        nox_socket_close(http_.socket);
        nox_free(http_.socket);
        nox_string_term(&http_.url.host);
    }
    lum_http &http() { return http_; }
    bool connected() const { return connected_; }
    // These helpers split the status word that the TLS calls set on failure into its code and its
    // class.
    uint32_t code() const { return LUM_STATUS_CODE(http_.response.status_word); }
    uint32_t cls() const { return LUM_STATUS_CLASS(http_.response.status_word); }

    // Sends the request and reads until the peer closes or a read fails;
    // last gets the final read result, reads the count of data reads.
    std::string exchange(int32_t *last, int *reads = nullptr)
    {
        std::string got;
        *last = lum_tls_send_all(&http_, kRequest, sizeof kRequest - 1);
        if (*last != 0)
            return got;
        nox_stream stream;
        nox_stream_init(&stream);
        int count = 0;
        for (;;) {
            *last = lum_tls_recv(&http_, 4096, &stream);
            // -2 asks for another read without ending the loop.
            if (*last == -2)
                continue;
            // 0 means the peer has closed. A negative value is a failure, such as -1002 on a read
            // time-out.
            if (*last <= 0)
                break;
            ++count;
            // The tests expect the stream to carry just the bytes of the latest read, so appending
            // rebuilds the whole response.
            got.append(reinterpret_cast<char *>(stream.data), static_cast<size_t>(stream.length));
        }
        nox_stream_term(&stream);
        if (reads)
            *reads = count;
        return got;
    }

  private:
    lum_http http_;
    bool connected_ = false;
};

TEST(TlsConnect, ExchangesARequestAndEndsAtTheCloseNotify)
{
    LoopbackServer server({});
    Client client(server.port(), "localhost");
    ASSERT_TRUE(client.connected());
    // A successful connect leaves both an SSL connection and a context on the handle.
    ASSERT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    ASSERT_NE(client.http().tls, nullptr);
    ASSERT_NE(client.http().tls_context, nullptr);
    // The default selector negotiates TLS 1.2 or later with a modern server.
    EXPECT_GE(SSL_version(static_cast<SSL *>(client.http().tls)), TLS1_2_VERSION);
    int32_t last = 0;
    EXPECT_EQ(client.exchange(&last), kResponse);
    // A 0 result means the read loop ended at the server's close_notify.
    EXPECT_EQ(last, 0);
    EXPECT_EQ(server.request(), kRequest);
    EXPECT_EQ(server.sni(), "localhost");
    // Closing drops only the connection. The context has its own lifetime and is freed separately
    // below.
    lum_tls_close(&client.http());
    EXPECT_EQ(client.http().tls, nullptr);
    lum_tls_free_context(&client.http());
    EXPECT_EQ(client.http().tls_context, nullptr);
}

TEST(TlsConnect, SendsNoServerNameForAnIpv4Literal)
{
    // The ipaddr certificate is used here. With an IPv4 literal as the host, the client sends no
    // SNI, so the server records an empty name.
    LoopbackServer server({ServerPlan::tls, "ipaddr"});
    Client client(server.port(), "127.0.0.1");
    ASSERT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    int32_t last = 0;
    EXPECT_EQ(client.exchange(&last), kResponse);
    EXPECT_EQ(server.sni(), "");
}

TEST(TlsRead, JoinsAResponseSplitAcrossManySmallRecords)
{
    ServerPlan plan;
    // Seven-byte records: the 87-byte response arrives in 13 records, and more than one read is
    // needed to join them.
    plan.piece = 7;
    LoopbackServer server(plan);
    Client client(server.port(), "localhost");
    ASSERT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    int32_t last = 0;
    int reads = 0;
    EXPECT_EQ(client.exchange(&last, &reads), kResponse);
    EXPECT_EQ(last, 0);
    EXPECT_GT(reads, 1);
}

TEST(TlsRead, APeerThatDropsTheConnectionWithoutCloseNotifyEndsLikeAClose)
{
    ServerPlan plan;
    plan.close_notify = false;
    plan.response = "HTTP/1.0 200 OK\r\n\r\nuntil the peer closes";
    LoopbackServer server(plan);
    Client client(server.port(), "localhost");
    ASSERT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    // last starts at -1, so a 0 can only have come from the read loop. Losing the TCP connection
    // without close_notify ends it the same way a clean close does.
    int32_t last = -1;
    EXPECT_EQ(client.exchange(&last), plan.response);
    EXPECT_EQ(last, 0);
}

TEST(TlsRead, TimesOutWhenThePeerSaysNothing)
{
    ServerPlan plan;
    // The server takes the request and never answers. The client's 1 s recv_timeout must end the
    // read with -1002, well before the server's own 5 s limit.
    plan.answer = false;
    LoopbackServer server(plan);
    Client client(server.port(), "localhost");
    ASSERT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    auto start = std::chrono::steady_clock::now();
    int32_t last = 0;
    EXPECT_EQ(client.exchange(&last), "");
    EXPECT_EQ(last, -1002);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(TlsConnect, FailsTheHandshakeWithAPlainHttpPeer)
{
    LoopbackServer server({ServerPlan::plain});
    Client client(server.port(), "localhost");
    ASSERT_TRUE(client.connected());
    // The handshake fails and the status word records a connection-class handshake failure.
    EXPECT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_HANDSHAKE);
    EXPECT_EQ(client.cls(), uint32_t{LUM_CLASS_CONNECTION});
    EXPECT_EQ(client.code(), uint32_t{LUM_CODE_TLS_HANDSHAKE});
    EXPECT_EQ(client.http().tls, nullptr);
    EXPECT_NE(client.http().tls_context, nullptr); // kept for the next request
}

TEST(TlsConnect, GivesUpTheHandshakeWithASilentPeerAfterTheConnectTimeout)
{
    // The silent server never completes the handshake. The 1 s time-outs must bound it to between
    // 0.9 s and the server's 5 s limit.
    LoopbackServer server({ServerPlan::silent});
    Client client(server.port(), "localhost");
    ASSERT_TRUE(client.connected());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_HANDSHAKE);
    auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(client.code(), uint32_t{LUM_CODE_TLS_HANDSHAKE});
    EXPECT_GE(waited, std::chrono::milliseconds(900));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(TlsContext, RefusesSelectorsOtherThanZeroAndThree)
{
    // These selectors fail while the context is being built, before any use of the socket, so the
    // port-0 client is enough.
    for (int32_t selector : {1, 2, 4, 7, -1}) {
        Client client(0, "localhost"); // no server needed: the context fails first
        client.http().option.tls_protocol = selector;
        EXPECT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_TLS_CONTEXT) << selector;
        EXPECT_EQ(client.cls(), uint32_t{LUM_CLASS_CONNECTION});
        EXPECT_EQ(client.code(), uint32_t{LUM_CODE_TLS_CONTEXT}) << selector;
        EXPECT_EQ(client.http().tls_context, nullptr);
    }
    // Selectors 0 and 3 both build a context and complete the handshake.
    for (int32_t selector : {0, 3}) {
        LoopbackServer server({});
        Client client(server.port(), "localhost");
        client.http().option.tls_protocol = selector;
        EXPECT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK) << selector;
    }
}

TEST(TlsContext, LaterOptionChangesDoNotReachAnExistingContext)
{
    LoopbackServer server({});
    Client client(server.port(), "localhost");
    ASSERT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    void *context = client.http().tls_context;
    // A new context built with selector 7 would be refused. The connect below succeeding with the
    // same pointer shows the context from the first connect is reused.
    client.http().option.tls_protocol = 7;
    ASSERT_TRUE(client.reconnect());
    EXPECT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    EXPECT_EQ(client.http().tls_context, context);
}

struct HostCase {
    const char *cert;
    const char *host;
    int32_t expected; // LUM_RESULT_OK or LUM_RESULT_CERTIFICATE
};

std::ostream &operator<<(std::ostream &out, const HostCase &c)
{
    return out << c.cert << " for " << c.host;
}

class TlsHostCheck : public ::testing::TestWithParam<HostCase> {};

// verify_host=1 turns on the name check. A mismatch gives LUM_RESULT_CERTIFICATE, with the
// connection class and certificate code in the status word.
TEST_P(TlsHostCheck, MatchesTheCertificateAgainstTheHost)
{
    const HostCase &c = GetParam();
    LoopbackServer server({ServerPlan::tls, c.cert});
    Client client(server.port(), c.host);
    client.http().option.verify_host = 1;
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(lum_tls_connect(&client.http()), c.expected);
    if (c.expected == LUM_RESULT_CERTIFICATE) {
        EXPECT_EQ(client.cls(), uint32_t{LUM_CLASS_CONNECTION});
        EXPECT_EQ(client.code(), uint32_t{LUM_CODE_CERTIFICATE});
    }
}

// Each case starts a server with the named certificate and connects with the given host.
// verify_mode stays at its zeroed value.
INSTANTIATE_TEST_SUITE_P(
    Names, TlsHostCheck,
    ::testing::Values(
        // DNS entry "localhost", common name cn.corvana.test.
        HostCase{"localhost", "localhost", LUM_RESULT_OK},
        HostCase{"localhost", "LocalHost", LUM_RESULT_OK},
        HostCase{"localhost", "cn.corvana.test",
                 LUM_RESULT_CERTIFICATE}, // DNS entries hide the common name
        HostCase{"localhost", "localhost.corvana.test", LUM_RESULT_CERTIFICATE},
        HostCase{"localhost", "localhos", LUM_RESULT_CERTIFICATE},
        // DNS entry "*.corvana.test": exactly one label in place of the "*".
        HostCase{"wildcard", "x.corvana.test", LUM_RESULT_OK},
        HostCase{"wildcard", "Web-1.Corvana.TEST", LUM_RESULT_OK},
        HostCase{"wildcard", "corvana.test", LUM_RESULT_CERTIFICATE},
        HostCase{"wildcard", "a.b.corvana.test", LUM_RESULT_CERTIFICATE},
        HostCase{"wildcard", "x.corvana.test.example", LUM_RESULT_CERTIFICATE},
        HostCase{"wildcard", "x.corvana.tes", LUM_RESULT_CERTIFICATE},
        // IP entry 127.0.0.1 only, common name localhost.
        HostCase{"ipaddr", "127.0.0.1", LUM_RESULT_OK},
        HostCase{"ipaddr", "127.0.0.2", LUM_RESULT_CERTIFICATE},
        HostCase{"ipaddr", "localhost", LUM_RESULT_OK}, // no DNS entry: the common name decides
        // No alternative names: common name localhost.
        HostCase{"cnonly", "localhost", LUM_RESULT_OK},
        HostCase{"cnonly", "LOCALHOST", LUM_RESULT_OK},
        HostCase{"cnonly", "127.0.0.1", LUM_RESULT_CERTIFICATE},
        HostCase{"cnonly", "other.corvana.test", LUM_RESULT_CERTIFICATE},
        // Patterns browsers refuse: "b*z.", "h.*.", "**llo", "xn--*.", "*.ello", "*".
        HostCase{"badwild", "baz.corvana.test", LUM_RESULT_CERTIFICATE},
        HostCase{"badwild", "h.x.corvana.test", LUM_RESULT_CERTIFICATE},
        HostCase{"badwild", "hello", LUM_RESULT_CERTIFICATE},
        HostCase{"badwild", "xn--caf-dma.corvana.test", LUM_RESULT_CERTIFICATE},
        HostCase{"badwild", "h.ello", LUM_RESULT_CERTIFICATE},
        HostCase{"badwild", "localhost", LUM_RESULT_CERTIFICATE},
        HostCase{"badwild", "badwild.corvana.test",
                 LUM_RESULT_CERTIFICATE}, // DNS entries hide the common name
        // A whole-label wildcard may stand for an A-label.
        HostCase{"idnwild", "xn--bcher-kva.xn--caf-dma.test", LUM_RESULT_OK},
        HostCase{"idnwild", "shop.xn--caf-dma.test", LUM_RESULT_OK},
        // An IP host matches IP entries only: not DNS entries, not a
        // wildcard common name.
        HostCase{"ipdns", "127.0.0.1", LUM_RESULT_CERTIFICATE},
        HostCase{"ipcn", "127.0.0.1", LUM_RESULT_CERTIFICATE},
        // Right name, but the certificate has expired: verification decides.
        HostCase{"expired", "localhost", LUM_RESULT_CERTIFICATE}));

TEST(TlsHostCheck, IsSkippedWithoutTheVerifyHostFlag)
{
    // The same certificate and host fail in the parameterised list above. Without verify_host the
    // name is never compared, so the handshake alone decides.
    LoopbackServer server({ServerPlan::tls, "wildcard"});
    Client client(server.port(), "a.b.corvana.test");
    EXPECT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
}

// The default store is the test CA named by SSL_CERT_FILE. An expired certificate fails inside the
// handshake under SSL_VERIFY_PEER, not as LUM_RESULT_CERTIFICATE.
TEST(TlsVerify, PeerVerificationTrustsTheDefaultStoreAndRefusesAnExpiredCertificate)
{
    {
        LoopbackServer server({});
        Client client(server.port(), "localhost");
        client.http().option.verify_mode = SSL_VERIFY_PEER;
        client.http().option.verify_host = 1;
        EXPECT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    }
    {
        LoopbackServer server({ServerPlan::tls, "expired"});
        Client client(server.port(), "localhost");
        client.http().option.verify_mode = SSL_VERIFY_PEER;
        EXPECT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_HANDSHAKE);
        EXPECT_EQ(client.code(), uint32_t{LUM_CODE_TLS_HANDSHAKE});
    }
}

// Returning 0 from the callback refuses every certificate in the chain.
int LUM_CDECL refuse_all(int, void *)
{
    return 0;
}

// The chain would pass against the default store, but the caller's callback refuses it, so the
// handshake fails.
TEST(TlsVerify, TheCallerCallbackDecides)
{
    LoopbackServer server({});
    Client client(server.port(), "localhost");
    client.http().option.verify_mode = SSL_VERIFY_PEER;
    client.http().option.verify_callback = refuse_all;
    EXPECT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_HANDSHAKE);
}

// The bundle holds both certificate and key. With key_file left null, the key is read from the
// certificate file and nothing is stored in option.
TEST(TlsClientCertificate, KeyDefaultsToTheCertificateFile)
{
    ServerPlan plan;
    plan.want_client_cert = true;
    LoopbackServer server(plan);
    Client client(server.port(), "localhost");
    std::string bundle = cert_path("client_bundle.pem");
    client.http().option.certificate_file = const_cast<char *>(bundle.c_str());
    ASSERT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    EXPECT_EQ(client.http().option.key_file, nullptr); // nothing to free later
    int32_t last = 0;
    EXPECT_EQ(client.exchange(&last), kResponse);
    EXPECT_EQ(server.client_subject(), "client.corvana.test");
}

struct KeyCase {
    const char *name;
    int32_t certificate_type;
    int32_t key_type;
    const char *passphrase;
    int32_t expected;
};

class TlsClientKey : public ::testing::TestWithParam<KeyCase> {};

// The client key file is encrypted. Only the matching pass phrase with both type fields at 0 loads
// it; any failure surfaces while the context is built, so no context is kept.
TEST_P(TlsClientKey, LoadsTheEncryptedKeyOnlyWithItsPassPhrase)
{
    const KeyCase &c = GetParam();
    ServerPlan plan;
    plan.want_client_cert = true;
    LoopbackServer server(plan);
    Client client(server.port(), "localhost");
    std::string certificate = cert_path("client.pem");
    std::string key = cert_path("client_key_secret.pem");
    lum_http_option &option = client.http().option;
    option.certificate_file = const_cast<char *>(certificate.c_str());
    option.key_file = const_cast<char *>(key.c_str());
    option.key_passphrase = const_cast<char *>(c.passphrase);
    option.certificate_type = c.certificate_type;
    option.key_type = c.key_type;
    EXPECT_EQ(lum_tls_connect(&client.http()), c.expected);
    if (c.expected == LUM_RESULT_TLS_CONTEXT) {
        EXPECT_EQ(client.code(), uint32_t{LUM_CODE_TLS_CONTEXT});
        EXPECT_EQ(client.http().tls_context, nullptr);
    } else {
        int32_t last = 0;
        EXPECT_EQ(client.exchange(&last), kResponse);
        EXPECT_EQ(server.client_subject(), "client.corvana.test");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, TlsClientKey,
    ::testing::Values(KeyCase{"right", 0, 0, "secret", LUM_RESULT_OK},
                      KeyCase{"wrong", 0, 0, "guess", LUM_RESULT_TLS_CONTEXT},
                      KeyCase{"none", 0, 0, nullptr, LUM_RESULT_TLS_CONTEXT},
                      KeyCase{"der_type", 1, 0, "secret", LUM_RESULT_TLS_CONTEXT},
                      KeyCase{"cert_type", 5, 0, "secret", LUM_RESULT_TLS_CONTEXT},
                      KeyCase{"key_type", 0, 2, "secret", LUM_RESULT_TLS_CONTEXT}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST(TlsArguments, CallsWithoutAConnectionAreHarmless)
{
    // Connect on a null handle reports a context failure. The close and free calls return without
    // effect.
    EXPECT_EQ(lum_tls_connect(nullptr), LUM_RESULT_TLS_CONTEXT);
    lum_tls_close(nullptr);
    lum_tls_free_context(nullptr);
    nox_stream stream;
    nox_stream_init(&stream);
    EXPECT_EQ(lum_tls_recv(nullptr, 10, &stream), -1);
    EXPECT_EQ(lum_tls_send_all(nullptr, "x", 1), -1);
    Client client(0, "localhost");
    // A handle with no TLS connection is refused with -1 for both reading and writing.
    EXPECT_EQ(lum_tls_recv(&client.http(), 10, &stream), -1);
    EXPECT_EQ(lum_tls_send_all(&client.http(), "x", 1), -1);
    lum_tls_close(&client.http());
    nox_stream_term(&stream);
}

TEST(TlsArguments, BadLengthsAreRefusedOnAnOpenConnection)
{
    LoopbackServer server({});
    Client client(server.port(), "localhost");
    ASSERT_EQ(lum_tls_connect(&client.http()), LUM_RESULT_OK);
    nox_stream stream;
    nox_stream_init(&stream);
    // A zero or negative read size, a null stream, a negative send length, and null data with a
    // non-zero length are all refused with -1.
    EXPECT_EQ(lum_tls_recv(&client.http(), 0, &stream), -1);
    EXPECT_EQ(lum_tls_recv(&client.http(), -5, &stream), -1);
    EXPECT_EQ(lum_tls_recv(&client.http(), 10, nullptr), -1);
    EXPECT_EQ(lum_tls_send_all(&client.http(), "x", -1), -1);
    EXPECT_EQ(lum_tls_send_all(&client.http(), nullptr, 3), -1);
    // Null data with length 0 has nothing to send and counts as success.
    EXPECT_EQ(lum_tls_send_all(&client.http(), nullptr, 0), 0);
    nox_stream_term(&stream);
    int32_t last = 0;
    EXPECT_EQ(client.exchange(&last), kResponse); // still usable
}

TEST(TlsProcess, SetUpTwiceAndTearDownAreSafe)
{
    // Init returns 1 on every call, and term may run more than once. The final init leaves TLS set
    // up for the remaining tests.
    EXPECT_EQ(lum_http_ssl_init(), 1);
    EXPECT_EQ(lum_http_ssl_init(), 1);
    lum_http_ssl_term();
    lum_http_ssl_term();
    EXPECT_EQ(lum_http_ssl_init(), 1); // the environment's tear-down follows
}

// Whole https requests through the request sequence of the HTTP client.
class HttpsGet : public ::testing::Test {
  protected:
    void SetUp() override
    {
        // lum_http_init provides the socket. The 1 s time-outs keep the failing cases below short.
        lum_http_init(&http_);
        http_.socket->connect_timeout = 1;
        http_.socket->send_timeout = 1;
        http_.socket->recv_timeout = 1;
        nox_string_init(&body_);
    }
    void TearDown() override
    {
        nox_string_term(&body_);
        lum_http_term(&http_);
    }
    int32_t get(const std::string &host, uint16_t port)
    {
        std::string url = "https://" + host + ":" + std::to_string(port) + "/";
        return lum_http_get(&http_, url.c_str(), &body_);
    }
    // Keeps a made-up name on loopback.
    void pin(const char *host) { lum_http_set_ipaddr(&http_, host, htonl(INADDR_LOOPBACK)); }
    std::string body() const { return std::string(body_.text ? body_.text : "", body_.length); }
    uint32_t cls() const { return LUM_STATUS_CLASS(http_.response.status_word); }
    uint32_t code() const { return LUM_STATUS_CODE(http_.response.status_word); }

    lum_http http_;
    nox_string body_;
};

TEST_F(HttpsGet, FetchesABodyOverTls)
{
    LoopbackServer server({});
    // The whole request sequence runs. body() holds only what follows the headers.
    EXPECT_EQ(get("localhost", server.port()), LUM_RESULT_OK);
    EXPECT_EQ(cls(), uint32_t{LUM_CLASS_FETCHED});
    EXPECT_EQ(body(), "hello over tls, world!");
    EXPECT_EQ(server.sni(), "localhost");
}

TEST_F(HttpsGet, ReadsABodySplitAcrossRecordsUntilThePeerDropsTheConnection)
{
    ServerPlan plan;
    plan.piece = 5;
    plan.close_notify = false;
    // There is no Content-Length, so the 303-byte body is read in 5-byte records until the server
    // drops the connection without close_notify.
    plan.response =
        "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + std::string(300, 'x') + "end";
    LoopbackServer server(plan);
    EXPECT_EQ(get("127.0.0.1", server.port()), LUM_RESULT_OK);
    EXPECT_EQ(body(), std::string(300, 'x') + "end");
}

TEST_F(HttpsGet, ChecksAWildcardCertificateForAPinnedName)
{
    LoopbackServer server({ServerPlan::tls, "wildcard"});
    http_.option.verify_host = 1;
    // Both made-up names resolve to loopback inside the handle, so only the certificate's wildcard
    // decides the outcome.
    pin("x.corvana.test");
    pin("a.b.corvana.test");
    EXPECT_EQ(get("x.corvana.test", server.port()), LUM_RESULT_OK);
    EXPECT_EQ(body(), "hello over tls, world!");
    EXPECT_EQ(get("a.b.corvana.test", server.port()), LUM_RESULT_CERTIFICATE);
    EXPECT_EQ(cls(), uint32_t{LUM_CLASS_CONNECTION});
    EXPECT_EQ(code(), uint32_t{LUM_CODE_CERTIFICATE});
    EXPECT_EQ(get("x.corvana.test", server.port()), LUM_RESULT_OK); // the handle stays usable
}

TEST_F(HttpsGet, ReportsContextHandshakeAndTimeOutFailures)
{
    {
        // Selector 2 is refused while the context is built. It is reset to 3 before the next
        // blocks so their failures come from the server.
        http_.option.tls_protocol = 2;
        LoopbackServer server({});
        EXPECT_EQ(get("localhost", server.port()), LUM_RESULT_TLS_CONTEXT);
        EXPECT_EQ(cls(), uint32_t{LUM_CLASS_CONNECTION});
        EXPECT_EQ(code(), uint32_t{LUM_CODE_TLS_CONTEXT});
        http_.option.tls_protocol = 3;
    }
    {
        LoopbackServer server({ServerPlan::plain});
        // A plain HTTP server makes the TLS handshake fail within the full request sequence too.
        EXPECT_EQ(get("localhost", server.port()), LUM_RESULT_HANDSHAKE);
        EXPECT_EQ(cls(), uint32_t{LUM_CLASS_CONNECTION});
        EXPECT_EQ(code(), uint32_t{LUM_CODE_TLS_HANDSHAKE});
    }
    {
        LoopbackServer server({ServerPlan::silent});
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(get("localhost", server.port()), LUM_RESULT_HANDSHAKE);
        EXPECT_EQ(code(), uint32_t{LUM_CODE_TLS_HANDSHAKE});
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    {
        LoopbackServer server({});
        // After the three failures the same handle still completes a request.
        EXPECT_EQ(get("localhost", server.port()), LUM_RESULT_OK); // and it still works
    }
}

} // namespace
