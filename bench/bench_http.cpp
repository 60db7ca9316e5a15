// HTTP and HTTPS GET against a loopback nginx started by the benchmark, our
// client next to libcurl in the same run. Both make a fresh connection for
// every request (libcurl: FORBID_REUSE, FRESH_CONNECT, no TLS session cache),
// speak HTTP/1.1 with "Connection: close", verify the peer and its name over
// TLS, and check the length of every body. Plain identity-coded GETs also
// run a minimal socket client (connect, write, read to the close): the
// speed of the wire itself, the bound for any client.
#define REAL_SERVERS_WITHOUT_GTEST
#include "real_servers.h"

#include "lum_inet.h"
#include "nox_socket.h"
#include "nox_string.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using real_servers::NginxServer;

// One nginx for the whole run; stopped when the program ends. The 10 MiB
// file is also stored gzip-coded, so the gzip pair measures the clients'
// decoding rather than nginx coding 10 MiB for every request.
NginxServer &Server()
{
    static NginxServer server([] {
        NginxServer::Options options;
        options.precompress_big = true;
        return options;
    }());
    return server;
}

// Body sizes of the throughput series, identity-coded over plain HTTP; each is
// served from "/size_<bytes>.bin" (octet-stream, so nginx never codes it).
constexpr size_t kSeriesSizes[] = {
    1024, 4096, 16384, 65536, 262144, 1048576, NginxServer::kBigSize};

void GlobalSetUp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        nox_socket_initialize();
        lum_http_ssl_init();
        curl_global_init(CURL_GLOBAL_DEFAULT);
        // Our client finds the test CA through the default trust store.
        setenv("SSL_CERT_FILE", Server().ca_file().c_str(), 1);
        if (Server().ok())
            for (size_t size : kSeriesSizes)
                real_servers::WriteFile(Server().folder() + "/size_" + std::to_string(size) +
                                            ".bin",
                                        real_servers::content::Binary(size));
    });
}

struct Target {
    bool tls;
    std::string path;
    bool gzip;
    size_t size; // decoded body bytes
};

const Target k1KiB{false, "/1k.txt", false, 1024};
const Target k10MB{false, "/big.txt", false, NginxServer::kBigSize};
const Target k10MBGzip{false, "/big.txt", true, NginxServer::kBigSize};
const Target kTls1KiB{true, "/1k.txt", false, 1024};
const Target kTls10MB{true, "/big.txt", false, NginxServer::kBigSize};

std::string UrlOf(const Target &target)
{
    return target.tls ? Server().https_url("localhost", target.path) : Server().url(target.path);
}

bool ServerReady(benchmark::State &state)
{
    GlobalSetUp();
    if (!Server().ok()) {
        state.SkipWithError(("nginx: " + Server().error()).c_str());
        return false;
    }
    return true;
}

void GetNox(benchmark::State &state, const Target &target)
{
    if (!ServerReady(state))
        return;
    lum_http http;
    lum_http_init(&http);
    http.option.http11 = 1;
    if (target.gzip)
        lum_http_set_user_header(&http, "Accept-Encoding:gzip, deflate");
    if (target.tls) {
        http.option.verify_mode = SSL_VERIFY_PEER;
        http.option.verify_host = 1;
        lum_http_set_ipaddr(&http, "localhost", htonl(INADDR_LOOPBACK));
    }
    nox_string body;
    nox_string_init(&body);
    std::string url = UrlOf(target);
    for (auto _ : state) {
        int32_t result = lum_http_get(&http, url.c_str(), &body);
        if (result != 0 || static_cast<size_t>(body.length) != target.size) {
            state.SkipWithError(("lum_http_get failed: " + std::to_string(result)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * target.size));
    nox_string_term(&body);
    lum_http_term(&http);
}

size_t AppendBody(char *data, size_t size, size_t count, void *body)
{
    static_cast<std::string *>(body)->append(data, size * count);
    return size * count;
}

void GetLibcurl(benchmark::State &state, const Target &target)
{
    if (!ServerReady(state))
        return;
    CURL *curl = curl_easy_init();
    std::string body;
    std::string url = UrlOf(target);
    std::string resolve = "localhost:" + std::to_string(Server().https_port()) + ":127.0.0.1";
    curl_slist *resolves = curl_slist_append(nullptr, resolve.c_str());
    curl_slist *headers = curl_slist_append(nullptr, "Connection: close");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_RESOLVE, resolves);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (target.gzip)
        curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    if (target.tls) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, Server().ca_file().c_str());
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
        // Our client resumes no sessions either.
        curl_easy_setopt(curl, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    }
    for (auto _ : state) {
        body.clear();
        CURLcode code = curl_easy_perform(curl);
        if (code != CURLE_OK || body.size() != target.size) {
            state.SkipWithError((std::string("curl: ") + curl_easy_strerror(code)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * target.size));
    curl_slist_free_all(headers);
    curl_slist_free_all(resolves);
    curl_easy_cleanup(curl);
}

// One request the least a client can do it: a blocking socket, the request
// in one write, receives into a reused buffer until the peer closes. Returns
// the bytes after the header block, or -1.
int64_t GetRawOnce(const sockaddr_in &server, const std::string &request, std::string *response)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int64_t body = -1;
    if (connect(fd, reinterpret_cast<const sockaddr *>(&server), sizeof server) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
        response->clear();
        char buffer[262144];
        ssize_t n;
        while ((n = recv(fd, buffer, sizeof buffer, 0)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0)
                response->append(buffer, static_cast<size_t>(n));
        size_t end = response->find("\r\n\r\n");
        if (n == 0 && end != std::string::npos)
            body = static_cast<int64_t>(response->size() - end - 4);
    }
    close(fd);
    return body;
}

void GetRawSocket(benchmark::State &state, const Target &target)
{
    if (!ServerReady(state))
        return;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    server.sin_port = htons(static_cast<uint16_t>(Server().http_port()));
    std::string request =
        "GET " + target.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string response;
    for (auto _ : state) {
        if (GetRawOnce(server, request, &response) != static_cast<int64_t>(target.size)) {
            state.SkipWithError("socket client: wrong body length");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * target.size));
}

// Each side runs for min_time seconds (about a second for the main pairs); the
// time is wall-clock, the server's share included, which is the same for both.
void Register(const std::string &pair, const Target &target, double min_time = 1.0)
{
    benchmark::RegisterBenchmark((pair + "/nox").c_str(),
                                 [target](benchmark::State &state) { GetNox(state, target); })
        ->UseRealTime()
        ->MinTime(min_time)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((pair + "/libcurl").c_str(),
                                 [target](benchmark::State &state) { GetLibcurl(state, target); })
        ->UseRealTime()
        ->MinTime(min_time)
        ->Unit(benchmark::kMicrosecond);
    if (target.tls || target.gzip)
        return;
    benchmark::RegisterBenchmark((pair + "/socket").c_str(),
                                 [target](benchmark::State &state) { GetRawSocket(state, target); })
        ->UseRealTime()
        ->MinTime(min_time)
        ->Unit(benchmark::kMicrosecond);
}

[[maybe_unused]] const bool registered = [] {
    Register("http_get_1KiB", k1KiB);
    Register("http_get_10MB", k10MB);
    Register("http_get_10MB_gzip", k10MBGzip);
    Register("https_get_1KiB", kTls1KiB);
    Register("https_get_10MB", kTls10MB);
    // The throughput series: "http_get_size_<bytes>", bytes per second from
    // SetBytesProcessed.
    for (size_t size : kSeriesSizes)
        Register("http_get_size_" + std::to_string(size),
                 Target{false, "/size_" + std::to_string(size) + ".bin", false, size}, 0.5);
    return true;
}();

} // namespace
