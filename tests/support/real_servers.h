// Real servers on loopback for integration tests and benchmarks: nginx (plain
// HTTP and TLS) and tinyproxy, each started from a temporary configuration in
// its own mkdtemp folder, on 127.0.0.1 ports picked free at start, and stopped
// and cleaned up by the destructor.
//
// Test use: call RequireServerOrSkip("nginx") in SetUp (or
// `if (!RequireServerOrSkip("nginx")) return;` in a body); a missing binary
// skips the test, or fails it when CORVANA_REQUIRE_SERVERS=1 (as in CI).
// Code built without GoogleTest (the benchmarks) defines
// REAL_SERVERS_WITHOUT_GTEST before including this header.
#ifndef CORVANA_TESTS_SUPPORT_REAL_SERVERS_H
#define CORVANA_TESTS_SUPPORT_REAL_SERVERS_H

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef REAL_SERVERS_WITHOUT_GTEST
#include <gtest/gtest.h>
#endif

namespace real_servers {

// Full path of an executable found on PATH or in the sbin folders (nginx
// lives in /usr/sbin, which a non-root PATH may lack); empty when missing.
inline std::string FindBinary(const std::string &name)
{
    std::string search = "/usr/local/sbin:/usr/sbin:/sbin";
    if (const char *path = std::getenv("PATH"))
        search = std::string(path) + ":" + search;
    std::stringstream folders(search);
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty())
            continue;
        std::string candidate = folder + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

inline bool ServersRequired()
{
    const char *value = std::getenv("CORVANA_REQUIRE_SERVERS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

// Folder of the test certificates, found beside this header.
inline std::string DefaultCertsDir()
{
    std::filesystem::path here = std::filesystem::absolute(__FILE__);
    return (here.parent_path().parent_path() / "inet" / "certs").lexically_normal().string();
}

inline bool WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// A port of 127.0.0.1 that was free a moment ago (bound to port 0, read back
// and released); the caller retries when a server then fails to bind it.
inline int PickFreePort()
{
    int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (bind(handle, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 &&
        getsockname(handle, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(handle);
    return port;
}

inline bool CanConnect(int port)
{
    int handle = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (handle < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool connected = connect(handle, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    close(handle);
    return connected;
}

// One server process: spawned with its output in a log file, stopped with
// SIGTERM (SIGKILL after a grace period) and always waited on.
class ServerProcess {
  public:
    ServerProcess() = default;
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;
    ~ServerProcess() { Stop(); }

    // Runs the program (arguments[0], a full path) with stdin from /dev/null
    // and stdout and stderr appended to the log. The server is also sent
    // SIGTERM when the thread that started it ends, so a crashed test leaves
    // no server behind: start servers from the main thread.
    bool Start(const std::vector<std::string> &arguments, const std::string &log_path)
    {
        std::vector<char *> argv;
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (log < 0 || input < 0) {
            close(log);
            close(input);
            return false;
        }
        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid == 0) {
            // Only async-signal-safe calls until exec.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            dup2(input, 0);
            dup2(log, 1);
            dup2(log, 2);
            // Keep the test's own sockets out of the server.
            syscall(SYS_close_range, 3u, ~0u, 0u);
            // The test process ignores SIGPIPE; the server gets default signals.
            for (int signal_number = 1; signal_number < NSIG; ++signal_number)
                signal(signal_number, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(log);
        close(input);
        if (pid < 0)
            return false;
        pid_ = pid;
        return true;
    }

    // False once the process has ended (it is then reaped).
    bool Running()
    {
        if (pid_ <= 0)
            return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    // Waits for the process to end; its exit status, or -1.
    int Wait()
    {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }

  private:
    pid_t pid_ = -1;
};

// A temporary folder, removed with its contents by the destructor.
class TempFolder {
  public:
    explicit TempFolder(const char *prefix)
    {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr)
            path_ = buffer.data();
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    ~TempFolder()
    {
        std::error_code ignored;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ignored);
    }
    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// Starts a server on freshly picked ports until it answers on all of them;
// another process may take a picked port before the server binds it, so a
// start that ends early is retried with new ports.
template <typename Launch>
bool StartOnFreePorts(ServerProcess &process, std::vector<int> &ports, size_t port_count,
                      Launch launch, std::string &error)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        ports.assign(port_count, 0);
        for (int &port : ports)
            port = PickFreePort();
        if (!launch(ports)) {
            error = "could not spawn the server";
            return false;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (process.Running() && std::chrono::steady_clock::now() < deadline) {
            bool ready = true;
            for (int port : ports)
                ready = ready && CanConnect(port);
            if (ready)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        process.Stop();
        error = "the server did not come up";
    }
    return false;
}

// Deterministic file contents shared by the tests and the benchmark.
namespace content {

// Text lines of a counter and pseudo-random letters: compressible about as
// well as ordinary text, never trivially.
inline std::string TextOfSize(size_t size, uint32_t seed)
{
    constexpr size_t kSlack = 80; // more than one line: "%08u ", 63 letters, "\n"
    std::string text(size + kSlack, '\0');
    char *out = &text[0];
    uint32_t state = seed;
    for (uint32_t line = 0; static_cast<size_t>(out - &text[0]) < size; ++line) {
        std::snprintf(out, 10, "%08u ", line);
        out += 9;
        for (int i = 0; i < 63; ++i) {
            state = state * 1664525u + 1013904223u;
            *out++ = static_cast<char>('a' + (state >> 24) % 26);
        }
        *out++ = '\n';
    }
    text.resize(size);
    return text;
}

// Every byte value, zero included.
inline std::string Binary(size_t size)
{
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return bytes;
}

} // namespace content

// nginx on 127.0.0.1 with a plain HTTP listener and a TLS listener.
//
// TLS: without server name indication (a request to 127.0.0.1) the server
// shows ipaddr.pem (IP:127.0.0.1, CN=localhost); for the name "localhost" it
// shows localhost.pem (DNS:localhost). Both are signed by ca.pem.
//
// Served paths (the same on both listeners):
//   /small.bin      1000 bytes of every byte value (application/octet-stream)
//   /text.txt       64 KiB of text; gzip-coded when the client accepts gzip
//   /1k.txt         1 KiB of text;  /big.txt  10 MiB of text (gzip-coded
//                   from big.txt.gz when Options::precompress_big is set)
//   /chunked.txt    server-side include: length unknown, so HTTP/1.1 answers
//                   are chunked (HTTP/1.0 answers end when the server closes)
//   /redirect       302 to /target.html
//   /cookie/set     two Set-Cookie headers; /cookie/echo returns the Cookie
//   /protocol       the request's protocol ("HTTP/1.0" or "HTTP/1.1")
//   /post           returns the request body (an urlencoded form)
//   anything else   404
class NginxServer {
  public:
    static constexpr const char *kEchoModule = "/usr/lib/nginx/modules/ngx_http_echo_module.so";
    static constexpr size_t kBigSize = 10 * 1024 * 1024;

    struct Options {
        std::string certs_dir = DefaultCertsDir();
        // Also store big.txt gzip-coded (needs the gzip program), so that
        // clients accepting gzip get it from disk with its length instead
        // of having nginx code 10 MiB for every request.
        bool precompress_big = false;
        // More nginx location blocks, served on both listeners (for example
        // a fixed answer to a POST: `location = /x { return 200 '...'; }`).
        std::string extra_locations;
    };

    NginxServer() : NginxServer(Options()) {}
    explicit NginxServer(Options options)
        : folder_("corvana-nginx-"), certs_(std::move(options.certs_dir)),
          extra_locations_(std::move(options.extra_locations))
    {
        binary_ = FindBinary("nginx");
        if (binary_.empty()) {
            error_ = "nginx is not installed";
            return;
        }
        if (folder_.path().empty()) {
            error_ = "mkdtemp failed";
            return;
        }
        echo_module_ = access(kEchoModule, R_OK) == 0;
        if (!WriteContent()) {
            error_ = "could not write the served files";
            return;
        }
        if (options.precompress_big && !Precompress("big.txt")) {
            error_ = "gzip could not code big.txt";
            return;
        }
        std::vector<int> ports;
        ok_ = StartOnFreePorts(
            process_, ports, 2,
            [this](const std::vector<int> &picked) {
                if (!WriteFile(folder_ / "nginx.conf", Config(picked[0], picked[1])))
                    return false;
                return process_.Start({binary_, "-p", folder_.path() + "/", "-c",
                                       folder_ / "nginx.conf", "-g",
                                       "daemon off; error_log stderr;"},
                                      folder_ / "server.log");
            },
            error_);
        if (ok_) {
            http_port_ = ports[0];
            https_port_ = ports[1];
        } else {
            error_ += "; nginx log:\n" + log();
        }
    }

    bool ok() const { return ok_; }
    const std::string &error() const { return error_; }
    int http_port() const { return http_port_; }
    int https_port() const { return https_port_; }
    bool has_echo_module() const { return echo_module_; }
    const std::string &folder() const { return folder_.path(); }
    std::string log() const { return ReadFile(folder_ / "server.log"); }
    std::string ca_file() const { return certs_ + "/ca.pem"; }

    // "http://127.0.0.1:<port><path>"
    std::string url(const std::string &path) const
    {
        return "http://127.0.0.1:" + std::to_string(http_port_) + path;
    }
    // "https://<host>:<port><path>"; the host must lead to 127.0.0.1.
    std::string https_url(const std::string &host, const std::string &path) const
    {
        return "https://" + host + ":" + std::to_string(https_port_) + path;
    }
    // The bytes of a served file.
    std::string file(const std::string &name) const { return ReadFile(folder_ / name); }
    // The body /chunked.txt produces.
    std::string chunked_body() const
    {
        return "head\n" + file("text.txt") + "\nmiddle\n" + file("small.bin") + "\ntail\n";
    }

  private:
    bool WriteContent()
    {
        return WriteFile(folder_ / "small.bin", content::Binary(1000)) &&
               WriteFile(folder_ / "text.txt", content::TextOfSize(64 * 1024, 1)) &&
               WriteFile(folder_ / "1k.txt", content::TextOfSize(1024, 2)) &&
               WriteFile(folder_ / "big.txt", content::TextOfSize(kBigSize, 3)) &&
               WriteFile(folder_ / "target.html", "<html><body>target</body></html>\n") &&
               WriteFile(folder_ / "chunked.txt",
                         "head\n<!--# include virtual=\"/text.txt\" -->\nmiddle\n"
                         "<!--# include virtual=\"/small.bin\" -->\ntail\n");
    }

    bool Precompress(const std::string &name)
    {
        std::string gzip = FindBinary("gzip");
        ServerProcess run;
        return !gzip.empty() &&
               run.Start({gzip, "-k", "-n", "-f", folder_ / name}, folder_ / "gzip.log") &&
               run.Wait() == 0;
    }

    // Locations shared by the plain and the TLS servers.
    std::string Locations(int http_port) const
    {
        std::string post;
        if (echo_module_) {
            post = "location = /post { echo_read_request_body; echo -n $request_body; }\n";
        } else {
            // Without the echo module: the body read for a proxied request is
            // handed to an inner location in a header, which returns it. Good
            // for single-line bodies such as urlencoded forms.
            post = "location = /post {\n"
                   "  proxy_pass http://127.0.0.1:" +
                   std::to_string(http_port) +
                   "/post-sink;\n"
                   "  proxy_set_header X-Body $request_body;\n"
                   "  proxy_set_header Content-Length \"\";\n"
                   "  proxy_pass_request_body off;\n"
                   "}\n"
                   "location = /post-sink { return 200 $http_x_body; }\n";
        }
        return "root " + folder_.path() +
               ";\n"
               "client_body_buffer_size 1m;\n"
               "client_body_in_single_buffer on;\n"
               "client_max_body_size 16m;\n"
               "large_client_header_buffers 4 256k;\n"
               "location = /chunked.txt { ssi on; ssi_types text/plain; gzip off; }\n"
               "location = /big.txt { gzip_static on; }\n"
               "location = /redirect { return 302 /target.html; }\n"
               "location = /cookie/set {\n"
               "  add_header Set-Cookie \"corvana_id=abc123; Path=/\";\n"
               "  add_header Set-Cookie \"theme=dark; Max-Age=3600; Path=/cookie\";\n"
               "  return 200 \"set\\n\";\n"
               "}\n"
               "location = /cookie/echo { return 200 \"$http_cookie\"; }\n"
               "location = /protocol { return 200 \"$server_protocol\"; }\n" +
               post + extra_locations_;
    }

    std::string Config(int http_port, int https_port) const
    {
        const std::string &dir = folder_.path();
        std::string listen = "127.0.0.1:" + std::to_string(https_port) + " ssl";
        std::string config;
        if (echo_module_)
            config += std::string("load_module ") + kEchoModule + ";\n";
        // One process: nothing to change user for (the folder is private to
        // the test's user) and nothing left behind if it has to be killed.
        config += "master_process off;\n"
                  "worker_processes 1;\n"
                  "pid " +
                  dir + "/nginx.pid;\nlock_file " + dir +
                  "/nginx.lock;\n"
                  "events { worker_connections 512; }\n"
                  "http {\n"
                  "access_log off;\n"
                  "sendfile on;\n"
                  "keepalive_timeout 10;\n"
                  "client_body_temp_path " +
                  dir + "/body;\nproxy_temp_path " + dir + "/proxy;\nfastcgi_temp_path " + dir +
                  "/fastcgi;\nuwsgi_temp_path " + dir + "/uwsgi;\nscgi_temp_path " + dir +
                  "/scgi;\n"
                  "types { text/plain txt; text/html html; application/octet-stream bin; }\n"
                  "default_type application/octet-stream;\n"
                  // HTTP/1.0 requests are coded too (the client's default).
                  "gzip on;\ngzip_types text/plain;\ngzip_min_length 0;\n"
                  "gzip_http_version 1.0;\n"
                  "server {\nlisten 127.0.0.1:" +
                  std::to_string(http_port) + ";\n" + Locations(http_port) +
                  "}\n"
                  "server {\nlisten " +
                  listen + " default_server;\nssl_certificate " + certs_ +
                  "/ipaddr.pem;\nssl_certificate_key " + certs_ + "/ipaddr.key;\n" +
                  Locations(http_port) +
                  "}\n"
                  "server {\nlisten " +
                  listen + ";\nserver_name localhost;\nssl_certificate " + certs_ +
                  "/localhost.pem;\nssl_certificate_key " + certs_ + "/localhost.key;\n" +
                  Locations(http_port) + "}\n}\n";
        return config;
    }

    TempFolder folder_;
    std::string certs_;
    std::string extra_locations_;
    std::string binary_;
    ServerProcess process_;
    bool ok_ = false;
    bool echo_module_ = false;
    int http_port_ = 0;
    int https_port_ = 0;
    std::string error_;
};

// tinyproxy on 127.0.0.1, allowing clients from 127.0.0.1 and CONNECT only to
// the given port; its log (level Connect) records every request line.
class TinyproxyServer {
  public:
    explicit TinyproxyServer(int connect_port) : folder_("corvana-tinyproxy-")
    {
        binary_ = FindBinary("tinyproxy");
        if (binary_.empty()) {
            error_ = "tinyproxy is not installed";
            return;
        }
        if (folder_.path().empty()) {
            error_ = "mkdtemp failed";
            return;
        }
        std::vector<int> ports;
        ok_ = StartOnFreePorts(
            process_, ports, 1,
            [this, connect_port](const std::vector<int> &picked) {
                std::string config = "Port " + std::to_string(picked[0]) +
                                     "\n"
                                     "Listen 127.0.0.1\n"
                                     "Allow 127.0.0.1\n"
                                     "ConnectPort " +
                                     std::to_string(connect_port) +
                                     "\n"
                                     "Timeout 10\n"
                                     "MaxClients 64\n"
                                     "LogLevel Connect\n"
                                     "LogFile \"" +
                                     folder_ / "tinyproxy.log" +
                                     "\"\n"
                                     "PidFile \"" +
                                     folder_ / "tinyproxy.pid" + "\"\n";
                if (!WriteFile(folder_ / "tinyproxy.conf", config))
                    return false;
                return process_.Start({binary_, "-d", "-c", folder_ / "tinyproxy.conf"},
                                      folder_ / "server.log");
            },
            error_);
        if (ok_)
            port_ = ports[0];
        else
            error_ += "; tinyproxy output:\n" + ReadFile(folder_ / "server.log") + log();
    }

    bool ok() const { return ok_; }
    const std::string &error() const { return error_; }
    int port() const { return port_; }
    // The proxy's log: one "Request (...): <request line>" entry per request.
    std::string log() const { return ReadFile(folder_ / "tinyproxy.log"); }

  private:
    TempFolder folder_;
    std::string binary_;
    ServerProcess process_;
    bool ok_ = false;
    int port_ = 0;
    std::string error_;
};

#ifndef REAL_SERVERS_WITHOUT_GTEST
// Skips the running test when the server binary is missing, or fails it when
// CORVANA_REQUIRE_SERVERS=1. Returns whether the binary is there. Called from
// SetUp, a skip or failure also keeps the test body from running.
inline bool RequireServerOrSkip(const std::string &binary)
{
    if (!FindBinary(binary).empty())
        return true;
    std::string message = binary + " is not installed (scripts/deps installs it)";
    if (ServersRequired()) {
        [&] { FAIL() << message << "; CORVANA_REQUIRE_SERVERS=1 makes this a failure"; }();
        return false;
    }
    [&] { GTEST_SKIP() << message; }();
    return false;
}
#endif

} // namespace real_servers

#endif
