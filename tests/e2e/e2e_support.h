// Helpers for the end-to-end tests: running a program with input and a
// bounded wait, the hand-off section read back, the demo's sample servers
// started on loopback, plain HTTP GETs and JSON answers.
//
//   RunResult Run(argv, input, env)   stdin from input, stdout/stderr read
//                                     through pipes until both close
//   SectionBytes(name)                the whole section, or nullopt
//   PortServer(argv, port_file, log)  a server that announces its port
//   DemoServer(script, dir, extra)    python3 demo/servers/<script>
//   HttpGet(port, path)               the body of a 200 answer, or nullopt
//   Json                              an owned cJSON document
//   InstallHeadlessProgram(dir, name) Corvana in a folder of its own
#ifndef CORVANA_TESTS_E2E_SUPPORT_H
#define CORVANA_TESTS_E2E_SUPPORT_H

#include "temp_dir.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace e2e {

// Generous bound for every wait (shared, noisy machine).
constexpr int kWaitMs = 60000;

inline long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteFile(const std::string &path, const std::string &bytes, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    chmod(path.c_str(), mode);
}

inline std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Waits (bounded) until done() holds; false when the limit passed first.
template <typename Check> bool WaitFor(Check done, int limit_ms = kWaitMs)
{
    const long long deadline = NowMs() + limit_ms;
    while (!done()) {
        if (NowMs() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

struct RunResult {
    int exit_code = -1; // -1: killed by a signal or still running at the limit
    bool timed_out = false;
    size_t input_taken = 0; // bytes of the input the program read
    std::string out;
    std::string err;
};

// Runs argv with input on its standard input and env ("NAME=value") added to
// this process's environment. Output is read until both pipes close, so a
// child that leaves a process holding them shows as a time-out.
inline RunResult Run(const std::vector<std::string> &argv, const std::string &input = "",
                     const std::vector<std::string> &env = {}, int limit_ms = kWaitMs)
{
    RunResult result;
    signal(SIGPIPE, SIG_IGN); // a tool may stop reading its input early
    std::vector<std::string> environment;
    for (char **entry = environ; *entry; ++entry) {
        const std::string line = *entry;
        bool replaced = false;
        for (const std::string &extra : env)
            replaced = replaced ||
                       line.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
        if (!replaced)
            environment.push_back(line);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char *> args, envp;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    for (const std::string &line : environment)
        envp.push_back(const_cast<char *>(line.c_str()));
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (child < 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    fcntl(in[1], F_SETFL, O_NONBLOCK);
    size_t written = 0;
    int to_child = in[1];
    if (input.empty()) {
        close(to_child);
        to_child = -1;
    }
    int from_child[2] = {out[0], err[0]};
    std::string *into[2] = {&result.out, &result.err};
    const long long deadline = NowMs() + limit_ms;
    while (from_child[0] >= 0 || from_child[1] >= 0) {
        const long long left = deadline - NowMs();
        if (left <= 0) {
            result.timed_out = true;
            break;
        }
        pollfd watch[3] = {
            {to_child, POLLOUT, 0}, {from_child[0], POLLIN, 0}, {from_child[1], POLLIN, 0}};
        if (poll(watch, 3, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR)
            break;
        if (to_child >= 0 && (watch[0].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t put = write(to_child, input.data() + written, input.size() - written);
            if (put > 0) {
                written += static_cast<size_t>(put);
                result.input_taken = written;
            }
            if (put < 0 && errno != EAGAIN && errno != EINTR)
                written = input.size(); // the child stopped reading
            if (written == input.size()) {
                close(to_child);
                to_child = -1;
            }
        }
        for (int i = 0; i < 2; i++) {
            if (from_child[i] < 0 || !(watch[i + 1].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[65536];
            const ssize_t got = read(from_child[i], buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(from_child[i]);
                from_child[i] = -1;
            }
        }
    }
    for (int fd : {to_child, from_child[0], from_child[1]})
        if (fd >= 0)
            close(fd);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (NowMs() > deadline) {
            result.timed_out = true;
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The whole content of the shared-memory section, or nullopt when there is
// none.
inline std::optional<std::string> SectionBytes(const std::string &name)
{
    const int fd = shm_open(name.c_str(), O_RDONLY, 0);
    if (fd < 0)
        return std::nullopt;
    struct stat info;
    std::string bytes;
    if (fstat(fd, &info) == 0 && info.st_size > 0) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t got =
                pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (got <= 0)
                break;
            done += static_cast<size_t>(got);
        }
        bytes.resize(done);
    }
    close(fd);
    return bytes;
}

// What the hand-off puts in the section for text.
inline std::string SectionFor(const std::string &text)
{
    std::string bytes(4, '\0');
    const uint32_t length = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; i++)
        bytes[i] = static_cast<char>(length >> (8 * i));
    return bytes + text;
}

// A framed native message: 32-bit length in the machine's order, then text.
inline std::string Framed(const std::string &text)
{
    const uint32_t length = static_cast<uint32_t>(text.size());
    return std::string(reinterpret_cast<const char *>(&length), sizeof length) + text;
}

// The text of one framed answer, or nullopt when the framing is wrong.
inline std::optional<std::string> Unframed(const std::string &bytes)
{
    uint32_t length = 0;
    if (bytes.size() < sizeof length)
        return std::nullopt;
    memcpy(&length, bytes.data(), sizeof length);
    if (bytes.size() != sizeof length + length)
        return std::nullopt;
    return bytes.substr(sizeof length);
}

// An owned cJSON document.
class Json {
  public:
    explicit Json(const std::string &text) : root_(cJSON_ParseWithLength(text.data(), text.size()))
    {
    }
    bool ok() const { return root_ != nullptr; }
    const cJSON *root() const { return root_.get(); }

  private:
    struct Free {
        void operator()(cJSON *item) const { cJSON_Delete(item); }
    };
    std::unique_ptr<cJSON, Free> root_;
};

// A member's text ("" when absent or not a string).
inline std::string Text(const cJSON *object, const char *name)
{
    const cJSON *item = cJSON_GetObjectItemCaseSensitive(object, name);
    return cJSON_IsString(item) ? item->valuestring : "";
}

// A free loopback port (the system's pick, released again).
inline int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 0;
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    if (fd >= 0)
        close(fd);
    return port;
}

// GET path from 127.0.0.1:port; the body of a 200 answer, else nullopt.
inline std::optional<std::string> HttpGet(int port, const std::string &path)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return std::nullopt;
    timeval limit{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
        if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buffer[65536];
            ssize_t got;
            while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0 && answer.size() < (64u << 20))
                answer.append(buffer, static_cast<size_t>(got));
        }
    }
    close(fd);
    const size_t body = answer.find("\r\n\r\n");
    if (answer.compare(0, 12, "HTTP/1.0 200") != 0 && answer.compare(0, 12, "HTTP/1.1 200") != 0)
        return std::nullopt;
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
}

// A server program that announces its loopback port in a file: started with
// argv (its output to log), waited for (bounded) until the port is there or
// it ended; stopped (SIGTERM, then SIGKILL) when destroyed.
class PortServer {
  public:
    PortServer(const std::vector<std::string> &argv, const std::string &port_file,
               const std::string &log, int limit_ms = kWaitMs)
        : log_(log)
    {
        pid_ = fork();
        if (pid_ == 0) {
            const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int none = open("/dev/null", O_RDONLY);
            dup2(none, 0);
            dup2(out, 1);
            dup2(out, 2);
            std::vector<char *> args;
            for (const std::string &arg : argv)
                args.push_back(const_cast<char *>(arg.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        // Until the port is announced, or the server ended without one.
        WaitFor(
            [&] {
                port_ = atoi(ReadFile(port_file).c_str());
                if (port_ > 0 || pid_ <= 0)
                    return true;
                int status = 0;
                if (waitpid(pid_, &status, WNOHANG) != pid_)
                    return false;
                exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                pid_ = -1;
                return true;
            },
            limit_ms);
    }
    ~PortServer()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        if (!WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 20000)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    PortServer(const PortServer &) = delete;
    PortServer &operator=(const PortServer &) = delete;

    int port() const { return port_; }
    // The exit status of a server that ended before announcing its port.
    int exit_code() const { return exit_code_; }
    std::string log() const { return ReadFile(log_); }
    std::optional<std::string> Get(const std::string &path) const { return HttpGet(port_, path); }

  private:
    pid_t pid_ = -1;
    int port_ = 0;
    int exit_code_ = -1;
    std::string log_;
};

// One of the demo's sample servers, run with python3 on a loopback port it
// picks.
class DemoServer : public PortServer {
  public:
    DemoServer(const std::string &script, const TempDir &dir, std::vector<std::string> extra = {})
        : PortServer(Arguments(script, dir, std::move(extra)), dir.at(script + ".port"),
                     dir.at(script + ".log"))
    {
    }

  private:
    static std::vector<std::string> Arguments(const std::string &script, const TempDir &dir,
                                              std::vector<std::string> extra)
    {
        std::vector<std::string> argv = {PYTHON3_PATH, std::string(DEMO_DIR) + "/servers/" + script,
                                         "--port-file", dir.at(script + ".port")};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
};

#ifdef CORVANA_PATH
// A headless Corvana in a program folder of its own (the program, the
// hand-off tool and the error page), run with an instance place and a
// hand-off section of its own.
struct HeadlessProgram {
    std::string dir;              // the program folder
    std::string section;          // the hand-off section, unlinked first
    std::vector<std::string> env; // for Run of its corvana-handoff
};

inline HeadlessProgram InstallHeadlessProgram(const TempDir &temp, const std::string &name)
{
    namespace fs = std::filesystem;
    HeadlessProgram program;
    program.dir = temp.at("program");
    fs::create_directories(program.dir + "/template");
    fs::copy_file(CORVANA_PATH, program.dir + "/Corvana");
    fs::copy_file(CORVANA_HANDOFF, program.dir + "/corvana-handoff");
    fs::copy_file(std::string(TEMPLATE_DIR) + "/ErrMsg.htm", program.dir + "/template/ErrMsg.htm");
    const std::string runtime = temp.at("runtime");
    fs::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    program.section = "/" + name + "-" + std::to_string(getpid());
    shm_unlink(program.section.c_str());
    // A browser profile of its own: the editor's logins stay untouched.
    program.env = {"XDG_RUNTIME_DIR=" + runtime,
                   "XDG_DATA_HOME=" + temp.at("data"),
                   "XDG_CACHE_HOME=" + temp.at("cache"),
                   "CORVANA_TEST_HANDOFF_SECTION=" + program.section,
                   "QT_QPA_PLATFORM=offscreen",
                   "QTWEBENGINE_DISABLE_SANDBOX=1",
                   "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu",
                   "TZ=UTC"};
    return program;
}
#endif

} // namespace e2e

#endif
