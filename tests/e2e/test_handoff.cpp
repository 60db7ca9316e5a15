// corvana-handoff run as a program: the section it writes (exact bytes, a
// new private object every time), the requests it refuses without touching
// anything, the native-messaging framing, how it runs the program beside it
// (detached, woken instance, failures, confirmation) and how hand-offs sent
// at once take turns.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/un.h>
#include <thread>
#include <vector>

namespace {

using e2e::Framed;
using e2e::Json;
using e2e::Replace;
using e2e::RunResult;
using e2e::SectionBytes;
using e2e::SectionFor;
using e2e::Text;
using e2e::Unframed;

// The largest request accepted: SectionIsSizedToEveryRequestUpToTheLimit hands off exactly kLimit
// bytes, while the refusal tests send kLimit + 1.
constexpr size_t kLimit = 16 * 1024 * 1024;

// The smallest request the program's worker takes: everything after the
// opening brace.
const std::string kReprintBody =
    R"("type":"REPRINT","data":{"core":{"home":"http://127.0.0.1:9","tid":"t",)"
    R"("api":{"rtt_url":"/a"}},"target":[{"url":"http://a.test/1"}],)"
    R"("cms":{"editUrl":"http://127.0.0.1:9/e"}}})";
// kReprintBody leaves out the opening brace so that other fields, such as a pad or a number, can
// be put in front of it. kReprint is the plain request.
const std::string kReprint = "{" + kReprintBody;

// A request document of exactly size bytes.
std::string RequestOfSize(size_t size)
{
    // The padding takes up whatever is left, so size must be at least head.size() + tail.size().
    // For size 400, the request is the 8 bytes of head, then 400 - 8 - tail.size() letters x, then
    // tail.
    const std::string head = R"({"pad":")";
    const std::string tail = "\"," + kReprintBody;
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

// Each test gets a shared-memory name and a runtime folder of its own. The tool is pointed at them
// through its environment.
class HandoffTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        // pid plus a per-process serial keeps the name apart from other test processes and from
        // earlier tests in this process.
        static int serial = 0;
        section_ =
            "/corvana-handoff-test-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
        runtime_ = dir_.at("runtime");
        std::filesystem::create_directory(runtime_);
        // Kept private, as the XDG base directory rules expect of XDG_RUNTIME_DIR.
        chmod(runtime_.c_str(), 0700);
        // Removes any object left under this name by an earlier run, so every test starts with no
        // section.
        shm_unlink(section_.c_str());
    }
    void TearDown() override { shm_unlink(section_.c_str()); }

    // Runs the tool; by default it runs no program.
    RunResult Tool(const std::vector<std::string> &args, const std::string &input = "",
                   const std::string &program = "none", const std::string &tool = CORVANA_HANDOFF)
    {
        std::vector<std::string> argv = {tool};
        argv.insert(argv.end(), args.begin(), args.end());
        // The tool sees only these variables, so its section and runtime folder are the test's.
        // With program empty, CORVANA_PROGRAM is left out and the tool runs the program beside
        // itself, as ProgramBesideTheToolWakesTheRunningInstance relies on.
        std::vector<std::string> env = {"CORVANA_TEST_HANDOFF_SECTION=" + section_,
                                        "XDG_RUNTIME_DIR=" + runtime_};
        if (!program.empty())
            env.push_back("CORVANA_PROGRAM=" + program);
        // Empty wait_ms_ leaves the tool's own waits. The failure tests shorten them so that a
        // program that never confirms is given up quickly.
        if (!wait_ms_.empty())
            env.push_back("CORVANA_TEST_HANDOFF_WAIT_MS=" + wait_ms_);
        return e2e::Run(argv, input, env);
    }
    void Prefill(const std::string &bytes)
    {
        // Creates the section, or reuses an existing one, and resizes it to exactly bytes. Refused
        // hand-offs must then leave these bytes as they were.
        const int fd = shm_open(section_.c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    std::string Script(const std::string &name, const std::string &body)
    {
        const std::string path = dir_.at(name);
        // Executable, so the tool can run it as a program.
        e2e::WriteFile(path, "#!/bin/sh\n" + body + "\n", 0755);
        return path;
    }

    TempDir dir_{"corvana_handoff"};
    std::string section_;
    std::string runtime_;
    std::string wait_ms_; // the hand-off's waits; empty: its own
};

TEST_F(HandoffTest, FileAndStandardInputGiveTheExactSection)
{
    const std::string request = R"({"title":"春日的城市花园",)" + kReprintBody + "\n";
    const std::string path = dir_.at("request.json");
    e2e::WriteFile(path, request);
    // A path argument, "-" and no argument at all; the last two read standard input.
    const std::vector<std::vector<std::string>> ways = {{path}, {"-"}, {}};
    for (const auto &args : ways) {
        SCOPED_TRACE(args.empty() ? "no argument" : args[0]);
        // Removed before each way, so each run creates the section itself.
        shm_unlink(section_.c_str());
        // Only the path way gets no input.
        const RunResult run = Tool(args, args.size() == 1 && args[0] == path ? "" : request);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find("written to " + section_), std::string::npos) << run.out;
        // SectionFor gives the expected bytes: four bytes in front of the request, as the size
        // check in the next test shows.
        EXPECT_EQ(SectionBytes(section_), SectionFor(request));
    }
    // New and private.
    struct stat info;
    // The section from the last way must be readable only by its owner.
    const int fd = shm_open(section_.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fstat(fd, &info), 0);
    close(fd);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HandoffTest, SectionIsSizedToEveryRequestUpToTheLimit)
{
    // Larger, smaller, the largest allowed, then small again: always 4 + N.
    for (size_t size : {size_t{100000}, size_t{400}, kLimit, size_t{300}}) {
        SCOPED_TRACE(size);
        const std::string request = RequestOfSize(size);
        const RunResult run = Tool({"-"}, request);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        const auto bytes = SectionBytes(section_);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size(), 4 + size);
        // Compared as a boolean so that a failure does not print strings of up to 16 MiB.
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
        // JSON objects the program's worker would drop.
        {"no reprint: empty object", "{}"},
        {"no reprint: other type", Replace(kReprint, "REPRINT", "OTHER")},
        {"no reprint: targets of the wrong type",
         Replace(kReprint, R"([{"url":"http://a.test/1"}])", "\"x\"")},
        {"no reprint: no editUrl", Replace(kReprint, "editUrl", "edit")},
    };
    // Any change to this earlier section would show that a refused request touched it.
    const std::string before = SectionFor("{\"earlier\":1}");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // From a file and from standard input, onto an existing section.
        const std::string path = dir_.at("request.json");
        e2e::WriteFile(path, c.request);
        // Refilled for every case, because a case that wrongly writes would otherwise hide the
        // later ones.
        Prefill(before);
        // Both the file and the standard-input hand-off must end with status 1 and leave the
        // section alone.
        for (const RunResult &run : {Tool({path}), Tool({"-"}, c.request)}) {
            EXPECT_EQ(run.exit_code, 1);
            EXPECT_NE(run.err.find("nothing handed off"), std::string::npos) << run.err;
            // These cases are well-formed JSON objects that the worker would drop, and they get
            // the more specific message.
            if (std::string(c.what).rfind("no reprint", 0) == 0) {
                EXPECT_NE(run.err.find("no reprint request: "), std::string::npos) << run.err;
            }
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
    e2e::WriteFile(path, kReprint);
    // An unknown option, two paths, "-" with a path, a missing file and a folder. Each is a usage
    // error with status 2 and leaves no section.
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

TEST_F(HandoffTest, SectionFoundThereIsReplacedNeverReused)
{
    // Left open to others and held open by someone: a new private object
    // takes the name, and the holder keeps only the old one.
    for (const bool given_away : {false, true}) {
        SCOPED_TRACE(given_away ? "another user's" : "ours, open to all");
        // GTEST_SKIP ends the whole test, which is why the given-away pass comes last.
        if (given_away && geteuid() != 0)
            GTEST_SKIP() << "giving the section away needs root";
        // An existing section, widened to 0666 and kept open through fd, as another process might
        // hold it.
        Prefill("old");
        const int fd = shm_open(section_.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchmod(fd, 0666), 0);
        if (given_away) {
            // Handing the object to another owner needs root.
            ASSERT_EQ(fchown(fd, 65534, 65534), 0);
        }
        const RunResult run = Tool({"-"}, kReprint);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(SectionBytes(section_), SectionFor(kReprint));
        // The old descriptor still reads only "old", so the tool wrote into a new object and not
        // into the one held open.
        char held[8] = {};
        EXPECT_EQ(pread(fd, held, sizeof held, 0), 3);
        EXPECT_STREQ(held, "old");
        struct stat old_info, new_info;
        ASSERT_EQ(fstat(fd, &old_info), 0);
        close(fd);
        // Under the name now: a different inode, mode 0600, owned by this user.
        const int now = shm_open(section_.c_str(), O_RDONLY, 0);
        ASSERT_GE(now, 0);
        ASSERT_EQ(fstat(now, &new_info), 0);
        close(now);
        EXPECT_NE(new_info.st_ino, old_info.st_ino);
        EXPECT_EQ(new_info.st_mode & 0777, 0600u);
        EXPECT_EQ(new_info.st_uid, geteuid());
    }
}

TEST_F(HandoffTest, NativeMessageIsHandedOffAndAnsweredInFrame)
{
    const std::string request = kReprint;
    // Chosen by the option, or by the arguments a browser passes: Chromium
    // the caller's origin, Firefox the manifest's path and the add-on's id.
    const std::vector<std::vector<std::string>> starts = {
        {"--native-messaging"},
        {"chrome-extension://abcdefgh/"},
        {"/home/editor/.mozilla/native-messaging-hosts/com.corvana.handoff.json",
         "extension@corvana.app"},
        {"/usr/lib/mozilla/native-messaging-hosts/com.corvana.handoff.json",
         "{9a5e3c1d-0b7e-4f44-a8e5-2d0c2f1b6e7a}"}};
    // Each way starts with no section. With the default program "none" the answer is "written".
    for (const std::vector<std::string> &arguments : starts) {
        SCOPED_TRACE(arguments.back());
        shm_unlink(section_.c_str());
        const RunResult run = Tool(arguments, Framed(request));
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
    // The 32-bit length in host byte order, as native-messaging frames use.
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
        {"over the limit, cut short", length(static_cast<uint32_t>(kLimit + 1)) + "{\"type\":"},
        {"length far over the limit", length(0xFFFFFFFFu)},
        // The whole message is read before the answer, so that the browser's
        // write succeeds and it reads our answer.
        {"20 MiB message", Framed(RequestOfSize(20 * 1024 * 1024))},
        {"no reprint", Framed("{}")},
    };
    const std::string before = SectionFor("{\"earlier\":1}");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Prefill(before);
        const RunResult run = Tool({"--native-messaging"}, c.input);
        EXPECT_FALSE(run.timed_out);
        // Every byte offered was consumed, even on error; this includes the 20 MiB case.
        EXPECT_EQ(run.input_taken, c.input.size());
        // Any non-zero status counts as a failure. The framed answer must still say error and
        // "nothing handed off".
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
        // The same socket name that TurnThatDoesNotCome uses as the stem of its lock file.
        const std::string path = runtime + "/VEKOrlenda";
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Copies the terminating zero too, so the runtime path must fit in sun_path.
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
        // If bind or listen fails, the socket is closed and ok() reports false.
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
    // Not copyable, so the socket is closed exactly once.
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
    // A copy of the tool in the temp folder, so that the program beside it is the script named
    // Corvana.
    std::filesystem::copy_file(CORVANA_HANDOFF, tool);
    Script("Corvana", "echo \"$@\" > \"$(dirname \"$0\")/arguments\"\nexit 0");
    FakeInstance instance(runtime_);
    ASSERT_TRUE(instance.ok());

    // An empty program leaves CORVANA_PROGRAM unset, so the tool runs the Corvana beside it. The
    // listening FakeInstance makes the answer "handed to the running Corvana".
    RunResult run = Tool({"-"}, kReprint, "", tool);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("handed to the running Corvana"), std::string::npos) << run.out;
    // The program is run with the single argument -CHROMEXT.
    EXPECT_EQ(e2e::ReadFile(dir_.at("arguments")), "-CHROMEXT\n");
    EXPECT_EQ(SectionBytes(section_), SectionFor(kReprint));

    // The same through native messaging, where the result is "delivered".
    run = Tool({"--native-messaging"}, Framed(kReprint), "", tool);
    const auto answer = Unframed(run.out);
    ASSERT_TRUE(answer) << run.out;
    EXPECT_EQ(Text(Json(*answer).root(), "result"), "delivered");
}

TEST_F(HandoffTest, NewInstanceOutlivesTheToolInASessionOfItsOwn)
{
    // Reparented to this test when the tool ends, so it can be waited for.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // It takes the request (removes the section, as the program's reader
    // does) and stays.
    const std::string program = Script("instance", "rm /dev/shm" + section_ +
                                                       "\necho \"$1\" > \"$(dirname \"$0\")/"
                                                       "arguments\"\nexec sleep 60");
    for (const bool native : {false, true}) {
        SCOPED_TRACE(native ? "native messaging" : "file");
        const RunResult run = native ? Tool({"--native-messaging"}, Framed(kReprint), program)
                                     : Tool({"-"}, kReprint, program);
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
            // 21 is the length of "Corvana started (pid ", so atol starts at the number.
            pid = atol(run.out.c_str() + at + 21);
        }
        ASSERT_GT(pid, 0);
        EXPECT_EQ(kill(static_cast<pid_t>(pid), 0), 0);
        // A session id equal to its own pid means the program leads a new session.
        EXPECT_EQ(getsid(static_cast<pid_t>(pid)), pid);
        EXPECT_TRUE(
            e2e::WaitFor([&] { return e2e::ReadFile(dir_.at("arguments")) == "-CHROMEXT\n"; }));
        std::filesystem::remove(dir_.at("arguments"));
        // Killed and reaped here, which is possible because the test became subreaper.
        kill(static_cast<pid_t>(pid), SIGKILL);
        EXPECT_EQ(waitpid(static_cast<pid_t>(pid), nullptr, 0), pid);
    }
}

TEST_F(HandoffTest, ProgramThatFailsOrDoesNotConfirmIsReportedAndNothingStays)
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
        {"never reads", Script("deaf", "exec sleep 5"), "did not take the request"},
    };
    // Short enough that the "never reads" program, which sleeps 5 s, is given up on quickly.
    wait_ms_ = "500";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RunResult run = Tool({"-"}, kReprint, c.program);
        EXPECT_EQ(run.exit_code, 4);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        // An error means the request will not arrive later either.
        EXPECT_FALSE(SectionBytes(section_));

        // The same cases through native messaging give a framed error with the same cause.
        run = Tool({"--native-messaging"}, Framed(kReprint), c.program);
        const auto answer = Unframed(run.out);
        ASSERT_TRUE(answer) << run.out;
        Json json(*answer);
        EXPECT_EQ(Text(json.root(), "status"), "error");
        EXPECT_NE(Text(json.root(), "message").find(c.said), std::string::npos) << *answer;
        EXPECT_FALSE(SectionBytes(section_));
    }
}

TEST_F(HandoffTest, TurnThatDoesNotComeIsAnErrorAndWritesNothing)
{
    // Another hand-off holds the turn for longer than this one waits.
    const int lock = open((runtime_ + "/VEKOrlenda.handoff.lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX), 0);
    const std::string before = SectionFor("{\"earlier\":1}");
    Prefill(before);
    wait_ms_ = "300";
    const RunResult run = Tool({"--native-messaging"}, Framed(kReprint));
    // Released only after the run, so the tool never gets the turn.
    close(lock);
    // Status 3 when the turn does not come, and the section stays as it was.
    EXPECT_EQ(run.exit_code, 3);
    const auto answer = Unframed(run.out);
    ASSERT_TRUE(answer) << run.out;
    EXPECT_NE(Text(Json(*answer).root(), "message").find("did not finish in time"),
              std::string::npos)
        << *answer;
    EXPECT_EQ(SectionBytes(section_), before);
}

// Requests of a few bytes up to 300 KiB.
std::vector<std::string> MixedRequests(int count)
{
    std::vector<std::string> requests;
    for (int i = 0; i < count; i++) {
        // Sizes cycle through 300 KiB, 40 KiB and none. The number n and the pad letter, 'a' + i %
        // 26, make every request different.
        const size_t size = i % 3 == 0 ? 300 * 1024 : i % 3 == 1 ? 40 * 1024 : 0;
        requests.push_back(R"({"n":)" + std::to_string(i) + R"(,"pad":")" +
                           std::string(size, 'a' + i % 26) + "\"," + kReprintBody);
    }
    return requests;
}

// The framed requests in a log of sections, in order; empty on a bad frame.
std::vector<std::string> SectionsIn(const std::string &log)
{
    // Each frame is a 4-byte little-endian length followed by that many bytes. For example, 02 00
    // 00 00 "{}" gives one section "{}".
    std::vector<std::string> sections;
    size_t at = 0;
    while (at + 4 <= log.size()) {
        uint32_t length = 0;
        for (int i = 0; i < 4; i++)
            length |= static_cast<uint32_t>(static_cast<unsigned char>(log[at + i])) << (8 * i);
        // A length that runs past the end means a cut frame, so the whole log counts as bad.
        if (at + 4 + length > log.size())
            return {};
        sections.push_back(log.substr(at + 4, length));
        at += 4 + length;
    }
    // Leftover bytes shorter than a length field also make the log bad.
    return at == log.size() ? sections : std::vector<std::string>{};
}

TEST_F(HandoffTest, HandOffsSentAtOnceTakeTurnsAndEachArrivesOnce)
{
    // A stand-in program that reads the section slowly (so that an
    // unserialised writer would overwrite or cut it) and takes it; it wakes
    // a running instance (ends) or becomes the new one (stays a while).
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const std::string log = dir_.at("read.log");
    // The shell expands $$ to the script's pid, so concurrent copies never share a file.
    const std::string copy = dir_.at("copy.$$");
    // The section is copied, the script waits 20 ms, the copy is appended to the log with its
    // length and then removed with the section. A writer that did not wait its turn would change
    // or cut the section during the pause.
    const std::string take = "cp /dev/shm" + section_ + " " + copy + " && sleep 0.02 && cat " +
                             copy + " >> " + log + " && rm " + copy + " /dev/shm" + section_;
    struct Case {
        const char *what;
        std::string program;
        const char *result;
    };
    const std::vector<Case> cases = {
        {"running instance", Script("wake", take + "\nexit 0"), "delivered"},
        {"cold start", Script("start", take + "\nexec sleep 2"), "started"},
    };
    const std::vector<std::string> requests = MixedRequests(20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Only the "delivered" case has a listener, so the tool treats the program as waking a
        // running instance. In the cold case each run starts the script, which stays for 2 s.
        std::optional<FakeInstance> instance;
        if (std::string(c.result) == "delivered") {
            instance.emplace(runtime_);
            ASSERT_TRUE(instance->ok());
        }
        // Cleared so that each case counts only its own reads.
        std::filesystem::remove(log);
        std::vector<RunResult> runs(requests.size());
        std::vector<std::thread> hosts;
        for (size_t i = 0; i < requests.size(); i++)
            hosts.emplace_back(
                [&, i] { runs[i] = Tool({"--native-messaging"}, Framed(requests[i]), c.program); });
        for (std::thread &host : hosts)
            host.join();
        for (const RunResult &run : runs) {
            EXPECT_EQ(run.exit_code, 0) << run.err; // -1 would be a signal
            const auto answer = Unframed(run.out);
            ASSERT_TRUE(answer) << run.out;
            EXPECT_EQ(Text(Json(*answer).root(), "result"), c.result) << *answer;
        }
        std::vector<std::string> read = SectionsIn(e2e::ReadFile(log));
        std::vector<std::string> sent = requests;
        // Turns come in no fixed order. Once both lists are sorted, equality means every request
        // was read whole exactly once.
        std::sort(read.begin(), read.end());
        std::sort(sent.begin(), sent.end());
        EXPECT_TRUE(read == sent) << read.size() << " of " << sent.size() << " read whole";
        // Reaps every program started in this case, since they were reparented to the test, before
        // the next case runs.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
    }
}

} // namespace
