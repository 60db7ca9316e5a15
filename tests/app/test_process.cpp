// The Corvana program as the browser extension meets it: the first argument,
// the single running instance, the hand-off section read on start and on
// every wake-up, and a stale socket left by a crashed instance. The requests
// the program queues are seen as fetches at a fake data service, in order.
#include "data_service.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

// Generous bound for every wait (shared, noisy machine).
constexpr int kWaitLimitMs = 60000;
// The program reads this section in place of the extension's, so that the
// tests never meet a real hand-off (nor each other's).
const std::string &Section()
{
    static const std::string name = "/corvana-test-handoff-" + std::to_string(getpid());
    return name;
}

// Writes the hand-off section the way the extension does: a 32-bit
// little-endian length, then the text.
void WriteSection(const std::string &text)
{
    const int fd = shm_open(Section().c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    const size_t size = 4 + text.size();
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(view, MAP_FAILED);
    auto *bytes = static_cast<unsigned char *>(view);
    const uint32_t length = static_cast<uint32_t>(text.size());
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(length >> (8 * i));
    memcpy(bytes + 4, text.data(), text.size());
    munmap(view, size);
    close(fd);
}

// A request for one article whose address carries token; the fake service
// refuses it, so the program shows an error tab and fetches nothing else.
std::string Request(const std::string &home, const std::string &token)
{
    return R"({"type":"REPRINT","data":{"core":{"home":")" + home +
           R"(","tid":"T1","api":{"rtt_url":"/rtt"}},"target":[{"url":"http://art.test/)" + token +
           R"("}],"cms":{"class":"0","editUrl":"about:blank"}}})";
}

// One run of the program.
class Program {
  public:
    explicit Program(const std::vector<std::string> &arguments)
    {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(CORVANA_PATH));
        for (const std::string &argument : arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, CORVANA_PATH, nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~Program()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;

    bool started() const { return pid_ > 0; }
    // Waits (bounded) for the end; its exit code, or -1 when it did not end
    // normally in time.
    int Wait()
    {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
        while (pid_ > 0) {
            int status = 0;
            const pid_t done = waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                pid_ = -1;
                if (WIFSIGNALED(status))
                    ADD_FAILURE() << "ended by signal " << WTERMSIG(status);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (std::chrono::steady_clock::now() > deadline)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    // Asks the program to end (as the session does) and waits for it.
    int Terminate()
    {
        if (pid_ > 0)
            kill(pid_, SIGTERM);
        return Wait();
    }

  private:
    pid_t pid_ = -1;
};

// Waits (bounded) until an instance listens on socket path.
bool WaitUntilListening(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitLimitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const bool connected =
            fd >= 0 && connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        if (fd >= 0)
            close(fd);
        if (connected)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int RunToEnd(const std::vector<std::string> &arguments)
{
    Program program(arguments);
    return program.started() ? program.Wait() : -1;
}

// Runs with a private instance folder and the headless browser settings.
class ProcessTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(runtime_.ok());
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        // The browser profile too stays in the test's folder.
        setenv("XDG_DATA_HOME", runtime_.at("data").c_str(), 1);
        setenv("XDG_CACHE_HOME", runtime_.at("cache").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
        setenv("CORVANA_TEST_HANDOFF_SECTION", Section().c_str(), 1);
        shm_unlink(Section().c_str());
    }
    void TearDown() override { shm_unlink(Section().c_str()); }

    // The tokens of the articles fetched so far, in order.
    std::vector<std::string> Fetched() const
    {
        std::vector<std::string> tokens;
        for (const data_service::Request &request : service_.Requests()) {
            const std::string marker = "art.test%2F";
            const size_t at = request.body.find(marker);
            if (at == std::string::npos) {
                tokens.push_back("?");
                continue;
            }
            const size_t begin = at + marker.size();
            tokens.push_back(request.body.substr(begin, request.body.find('&', begin) - begin));
        }
        return tokens;
    }
    std::string RequestFor(const std::string &token) const
    {
        return Request(service_.Home(), token);
    }
    bool WaitForFetches(int count) const { return service_.WaitForRequests(count, kWaitLimitMs); }

    TempDir runtime_{"corvana_instance"};
    data_service::FakeDataService service_{
        data_service::Reply::Json(R"({"retcode":7,"retmsg":"no such article"})")};
};

TEST(ProcessArguments, RefusedFirstArgumentEndsAtOnceLeavingNothing)
{
    TempDir runtime("corvana_instance");
    ASSERT_TRUE(runtime.ok());
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::vector<std::vector<std::string>> cases = {
        {}, {"-foo"}, {"CHROMEXT"}, {"-DEBUGX"}, {""}, {"-foo", "-CHROMEXT"}};
    for (const auto &arguments : cases) {
        SCOPED_TRACE(arguments.empty() ? "(none)" : arguments[0]);
        EXPECT_EQ(RunToEnd(arguments), 1);
    }
    // Neither lock nor socket: no instance was ever begun.
    EXPECT_TRUE(std::filesystem::is_empty(runtime.path()));
}

TEST_F(ProcessTest, ExtensionStartAndWakeUpsReadEachRequestOnceAndRemoveIt)
{
    auto section_exists = [] {
        const int fd = shm_open(Section().c_str(), O_RDONLY, 0);
        if (fd >= 0)
            close(fd);
        return fd >= 0;
    };
    WriteSection(RequestFor("first"));
    Program instance({"-CHROMEXT"});
    ASSERT_TRUE(instance.started());
    ASSERT_TRUE(WaitForFetches(1));
    // The request, account values and all, goes once it is read.
    EXPECT_FALSE(section_exists());

    // A second wake-up without a new request finds nothing to read again;
    // the argument's case does not matter.
    WriteSection(RequestFor("second"));
    EXPECT_EQ(RunToEnd({"-chromext"}), 0);
    EXPECT_FALSE(section_exists());
    EXPECT_EQ(RunToEnd({"-ChromExt"}), 0);
    WriteSection(RequestFor("third"));
    EXPECT_EQ(RunToEnd({"-CHROMEXT"}), 0);
    ASSERT_TRUE(WaitForFetches(3));
    EXPECT_EQ(Fetched(), (std::vector<std::string>{"first", "second", "third"}));

    EXPECT_EQ(instance.Terminate(), 0);
}

TEST_F(ProcessTest, DebugStartAndDebugSecondProcessReadNothing)
{
    WriteSection(RequestFor("unread"));
    Program instance({"-DEBUG"});
    ASSERT_TRUE(instance.started());
    ASSERT_TRUE(WaitUntilListening(runtime_.at("VEKOrlenda")));
    // A second -DEBUG and a refused argument end without waking the
    // instance; the wake-ups that follow are the only reads.
    EXPECT_EQ(RunToEnd({"-DEBUG"}), 0);
    EXPECT_EQ(RunToEnd({"-foo"}), 1);
    WriteSection(RequestFor("woken"));
    EXPECT_EQ(RunToEnd({"-CHROMEXT"}), 0);
    WriteSection(RequestFor("again"));
    EXPECT_EQ(RunToEnd({"-CHROMEXT"}), 0);
    ASSERT_TRUE(WaitForFetches(2));
    EXPECT_EQ(Fetched(), (std::vector<std::string>{"woken", "again"}));

    EXPECT_EQ(instance.Terminate(), 0);
}

TEST_F(ProcessTest, SocketLeftByCrashedInstanceIsTakenOver)
{
    // A socket file nobody listens on, as a killed instance leaves it.
    const std::string path = runtime_.at("VEKOrlenda");
    const int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(stale);
    ASSERT_TRUE(std::filesystem::exists(path));

    WriteSection(RequestFor("started"));
    Program instance({"-CHROMEXT"});
    ASSERT_TRUE(instance.started());
    ASSERT_TRUE(WaitForFetches(1));
    WriteSection(RequestFor("woken"));
    EXPECT_EQ(RunToEnd({"-CHROMEXT"}), 0);
    ASSERT_TRUE(WaitForFetches(2));
    EXPECT_EQ(Fetched(), (std::vector<std::string>{"started", "woken"}));

    EXPECT_EQ(instance.Terminate(), 0);
}

TEST_F(ProcessTest, MissingSectionLeavesTheInstanceServing)
{
    // No section at start nor at the first wake-up: both reads fail (a
    // message for the user) and the program goes on reading the next ones.
    Program instance({"-CHROMEXT"});
    ASSERT_TRUE(instance.started());
    ASSERT_TRUE(WaitUntilListening(runtime_.at("VEKOrlenda")));
    EXPECT_EQ(RunToEnd({"-CHROMEXT"}), 0);
    WriteSection(RequestFor("later"));
    EXPECT_EQ(RunToEnd({"-CHROMEXT"}), 0);
    WriteSection(RequestFor("last"));
    EXPECT_EQ(RunToEnd({"-CHROMEXT"}), 0);
    ASSERT_TRUE(WaitForFetches(2));
    EXPECT_EQ(Fetched(), (std::vector<std::string>{"later", "last"}));

    EXPECT_EQ(instance.Terminate(), 0);
}

} // namespace
