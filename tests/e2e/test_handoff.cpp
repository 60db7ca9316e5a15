// corvana-handoff run as a program: the section it writes (exact bytes,
// resized to every request, private), the requests it refuses without
// touching anything, the native-messaging framing, and how it runs the
// program beside it (detached, woken instance, failures).
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/un.h>
#include <vector>

namespace {

using e2e::Framed;
using e2e::Json;
using e2e::RunResult;
using e2e::SectionBytes;
using e2e::SectionFor;
using e2e::Text;
using e2e::Unframed;

constexpr size_t kLimit = 16 * 1024 * 1024;

// A request document of exactly size bytes.
std::string RequestOfSize(size_t size)
{
    const std::string head = R"({"type":"REPRINT","pad":")";
    const std::string tail = "\"}";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

class HandoffTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        static int serial = 0;
        section_ =
            "/corvana-handoff-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        runtime_ = dir_.at("runtime");
        std::filesystem::create_directory(runtime_);
        chmod(runtime_.c_str(), 0700);
        shm_unlink(section_.c_str());
    }
    void TearDown() override { shm_unlink(section_.c_str()); }

    // Runs the tool; by default it runs no program.
    RunResult Tool(const std::vector<std::string> &args, const std::string &input = "",
                   const std::string &program = "none", const std::string &tool = CORVANA_HANDOFF)
    {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env = {"CORVANA_TEST_HANDOFF_SECTION=" + section_,
                                        "XDG_RUNTIME_DIR=" + runtime_};
        if (!program.empty())
            env.push_back("CORVANA_PROGRAM=" + program);
        return e2e::Run(argv, input, env);
    }
    void Prefill(const std::string &bytes)
    {
        const int fd = shm_open(section_.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    std::string Script(const std::string &name, const std::string &body)
    {
        const std::string path = dir_.at(name);
        e2e::WriteFile(path, "#!/bin/sh\n" + body + "\n", 0755);
        return path;
    }

    TempDir dir_{"corvana_handoff"};
    std::string section_;
    std::string runtime_;
};

TEST_F(HandoffTest, FileAndStandardInputGiveTheExactSection)
{
    const std::string request = "{\"type\":\"REPRINT\",\"data\":{\"title\":\"春日的城市花园\"}}\n";
    const std::string path = dir_.at("request.json");
    e2e::WriteFile(path, request);
    const std::vector<std::vector<std::string>> ways = {{path}, {"-"}, {}};
    for (const auto &args : ways) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        shm_unlink(section_.c_str());
        const RunResult run = Tool(args, args.size() == 1 && args[0] == path ? "" : request);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find("written to " + section_), std::string::npos) << run.out;
        EXPECT_EQ(SectionBytes(section_), SectionFor(request));
    }
    // New and private.
    struct stat info;
    const int fd = shm_open(section_.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HandoffTest, SectionIsResizedToEveryRequestUpToTheLimit)
{
    // Larger, smaller, the largest allowed, then small again: always 4 + N.
    for (size_t size : {size_t{100000}, size_t{40}, kLimit, size_t{200}}) {
        SCOPED_TRACE(size);
        const std::string request = RequestOfSize(size);
        const RunResult run = Tool({"-"}, request);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto bytes = SectionBytes(section_);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), 4 + size);
        EXPECT_TRUE(*bytes == SectionFor(request));
    }
}

TEST_F(HandoffTest, RefusedRequestsChangeNothing)
{
    struct Case {
        const char *what;
        std::string request;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"over the limit", RequestOfSize(kLimit + 1)},
        {"white space only", " \n"},
        {"not JSON", "reprint please"},
        {"cut short", "{\"type\":\"REPRINT\""},
        {"not an object", "[{\"type\":\"REPRINT\"}]"},
        {"text after the object", "{\"type\":\"REPRINT\"} {}"},
        {"zero byte after the object", std::string("{\"type\":\"REPRINT\"}\0", 19)},
    };
    const std::string before = SectionFor("{\"earlier\":1}");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // From a file and from standard input, onto an existing section.
        const std::string path = dir_.at("request.json");
        e2e::WriteFile(path, c.request);
        Prefill(before);
        for (const RunResult &run : {Tool({path}), Tool({"-"}, c.request)}) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_NE(run.err.find("nothing handed off"), std::string::npos) << run.err;
            EXPECT_EQ(SectionBytes(section_), before);
        }
        // And no section is created.
        shm_unlink(section_.c_str());
        EXPECT_EQ(Tool({path}).exit_code, 1);
        EXPECT_FALSE(SectionBytes(section_));
    }
}

TEST_F(HandoffTest, UsageErrorsChangeNothing)
{
    const std::string path = dir_.at("request.json");
    e2e::WriteFile(path, "{}");
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"}, {path, path}, {"-", path}, {dir_.at("missing.json")}, {dir_.path()}};
    for (const auto &args : cases) {
        SCOPED_TRACE(args[0]);
        const RunResult run = Tool(args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_FALSE(run.err.empty());
        EXPECT_FALSE(SectionBytes(section_));
    }
}

TEST_F(HandoffTest, SectionOfOthersIsNotUsedAndOursIsMadePrivate)
{
    // A section of ours with wider permissions is closed down before use.
    Prefill("old");
    const int fd = shm_open(section_.c_str(), O_RDWR, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0644), 0);
    RunResult run = Tool({"-"}, "{}");
    EXPECT_EQ(run.exit_code, 0) << run.err;
    struct stat info;
    ASSERT_EQ(fstat(fd, &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(SectionBytes(section_), SectionFor("{}"));

    // Someone else's section (given away when the tests run as root) is left
    // as it is.
    if (geteuid() != 0) {
        close(fd);
        GTEST_SKIP() << "giving the section away needs root";
    }
    ASSERT_EQ(fchown(fd, 65534, 65534), 0);
    close(fd);
    run = Tool({"-"}, R"({"type":"REPRINT"})");
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.err.find("another user"), std::string::npos) << run.err;
    EXPECT_EQ(SectionBytes(section_), SectionFor("{}"));
}

TEST_F(HandoffTest, NativeMessageIsHandedOffAndAnsweredInFrame)
{
    const std::string request =
        R"({"type":"REPRINT","data":{"target":[{"url":"http://a.test/1"}]}})";
    // Chosen by the option, or by the caller's origin as the browser passes it.
    for (const char *first : {"--native-messaging", "chrome-extension://abcdefgh/"}) {
        SCOPED_TRACE(first);
        shm_unlink(section_.c_str());
        const RunResult run = Tool({first}, Framed(request));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const auto answer = Unframed(run.out);
        ASSERT_TRUE(answer) << run.out;
        Json json(*answer);
        ASSERT_TRUE(json.ok()) << *answer;
        EXPECT_EQ(Text(json.root(), "status"), "ok");
        EXPECT_EQ(Text(json.root(), "result"), "written");
        EXPECT_EQ(SectionBytes(section_), SectionFor(request));
    }
}

TEST_F(HandoffTest, BadNativeMessagesGetAFramedErrorAndChangeNothing)
{
    auto length = [](uint32_t value) {
        return std::string(reinterpret_cast<const char *>(&value), sizeof value);
    };
    struct Case {
        const char *what;
        std::string input;
    };
    const std::vector<Case> cases = {
        {"no input", ""},
        {"length cut short", length(10).substr(0, 2)},
        {"length 0", length(0)},
        {"message cut short", length(10) + "{\"a\":"},
        {"not JSON", Framed("reprint please")},
        {"not an object", Framed("\"REPRINT\"")},
        {"over the limit", length(static_cast<uint32_t>(kLimit + 1)) + "{\"type\":"},
        {"length far over the limit", length(0xFFFFFFFFu)},
    };
    const std::string before = SectionFor("{\"earlier\":1}");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Prefill(before);
        const RunResult run = Tool({"--native-messaging"}, c.input);
        EXPECT_FALSE(run.timed_out);
        EXPECT_NE(run.exit_code, 0);
        const auto answer = Unframed(run.out);
        ASSERT_TRUE(answer) << run.out;
        Json json(*answer);
        ASSERT_TRUE(json.ok()) << *answer;
        EXPECT_EQ(Text(json.root(), "status"), "error");
        EXPECT_NE(Text(json.root(), "message").find("nothing handed off"), std::string::npos);
        EXPECT_EQ(SectionBytes(section_), before);
    }
}

// A listener on the instance's wake-up socket, as a running program has.
class FakeInstance {
  public:
    explicit FakeInstance(const std::string &runtime)
    {
        const std::string path = runtime + "/VEKOrlenda";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        if (bind(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
            listen(fd_, 8) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~FakeInstance()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    FakeInstance(const FakeInstance &) = delete;
    FakeInstance &operator=(const FakeInstance &) = delete;
    bool ok() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

TEST_F(HandoffTest, ProgramBesideTheToolWakesTheRunningInstance)
{
    // The tool in a folder of its own with a stand-in "Corvana" beside it
    // that records its arguments and ends at once, as a second process does
    // once the running instance has read the request.
    const std::string tool = dir_.at("corvana-handoff");
    std::filesystem::copy_file(CORVANA_HANDOFF, tool);
    Script("Corvana", "echo \"$@\" > \"$(dirname \"$0\")/arguments\"\nexit 0");
    FakeInstance instance(runtime_);
    ASSERT_TRUE(instance.ok());

    RunResult run = Tool({"-"}, "{}", "", tool);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("handed to the running Corvana"), std::string::npos) << run.out;
    EXPECT_EQ(e2e::ReadFile(dir_.at("arguments")), "-CHROMEXT\n");
    EXPECT_EQ(SectionBytes(section_), SectionFor("{}"));

    run = Tool({"--native-messaging"}, Framed("{}"), "", tool);
    const auto answer = Unframed(run.out);
    ASSERT_TRUE(answer) << run.out;
    EXPECT_EQ(Text(Json(*answer).root(), "result"), "delivered");
}

TEST_F(HandoffTest, NewInstanceOutlivesTheToolInASessionOfItsOwn)
{
    // Reparented to this test when the tool ends, so it can be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string program =
        Script("instance", "echo \"$1\" > \"$(dirname \"$0\")/arguments\"\nexec sleep 60");
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native messaging" : "file");
        const RunResult run = native ? Tool({"--native-messaging"}, Framed("{}"), program)
                                     : Tool({"-"}, "{}", program);
        // The tool ended although the program runs on: it holds none of the
        // tool's pipes.
        ASSERT_FALSE(run.timed_out);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        long pid = 0;
        if (native) {
            const auto answer = Unframed(run.out);
            ASSERT_TRUE(answer) << run.out;
            Json json(*answer);
            EXPECT_EQ(Text(json.root(), "result"), "started");
            const cJSON *number = cJSON_GetObjectItemCaseSensitive(json.root(), "pid");
            pid = cJSON_IsNumber(number) ? static_cast<long>(number->valuedouble) : 0;
        } else {
            const size_t at = run.out.find("Corvana started (pid ");
            ASSERT_NE(at, std::string::npos) << run.out;
            pid = atol(run.out.c_str() + at + 21);
        }
        ASSERT_GT(pid, 0);
        EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0);
        EXPECT_EQ(getsid(static_cast<pid_t>(pid)), pid);
        EXPECT_TRUE(
            e2e::WaitFor([&] { return e2e::ReadFile(dir_.at("arguments")) == "-CHROMEXT\n"; }));
        std::filesystem::remove(dir_.at("arguments"));
        kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, 0), pid);
    }
}

TEST_F(HandoffTest, ProgramThatFailsOrIsMissingIsReported)
{
    struct Case {
        const char *what;
        std::string program;
        const char *said;
    };
    const std::vector<Case> cases = {
        {"ends with a failure", Script("failing", "exit 3"), "exit status 3"},
        {"killed", Script("killed", "kill -9 $$"), "signal 9"},
        {"missing", dir_.at("no-such-program"), "cannot run"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        shm_unlink(section_.c_str());
        RunResult run = Tool({"-"}, "{}", c.program);
        EXPECT_EQ(run.exit_code, 4);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // The request is in place for the next wake-up all the same.
        EXPECT_EQ(SectionBytes(section_), SectionFor("{}"));

        run = Tool({"--native-messaging"}, Framed("{}"), c.program);
        const auto answer = Unframed(run.out);
        ASSERT_TRUE(answer) << run.out;
        Json json(*answer);
        EXPECT_EQ(Text(json.root(), "status"), "error");
        EXPECT_NE(Text(json.root(), "message").find(c.said), std::string::npos) << *answer;
    }
}

} // namespace
