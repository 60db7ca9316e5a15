// Reading the hand-off section: queued texts, refused lengths and sections,
// the section removed once read, and a writer shrinking it during the read.
#include "handoff_reader.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A shared-memory object under a name of its own, unlinked at the end.
class Section {
  public:
    // Creates a new shared-memory object holding exactly the given bytes. O_EXCL makes creation
    // fail rather than reuse an object with the same name. A failure is reported with EXPECT
    // rather than ASSERT, so the constructor returns normally and the destructor still runs on the
    // name.
    explicit Section(const std::string &bytes)
    {
        static std::atomic<int> counter{0};
        // The process id plus a counter shared by every Section gives each object in this process
        // a distinct name. The parameterised cases and the 200 rounds of the shrink test therefore
        // never meet an object that another Section created.
        name_ = "/corvana-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        EXPECT_GE(fd, 0) << "shm_open errno " << errno;
        if (fd < 0)
            return;
        // Setting the size before writing makes the object exactly bytes.size() long. For the
        // empty case it stays at zero bytes, which the reader is expected to refuse.
        EXPECT_EQ(ftruncate(fd, static_cast<off_t>(bytes.size())), 0);
        EXPECT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    // Unlinking runs even when read_handoff has already removed the name; the result of the call
    // is ignored.
    ~Section() { shm_unlink(name_.c_str()); }
    Section(const Section &) = delete;
    Section &operator=(const Section &) = delete;

    const char *name() const { return name_.c_str(); }

    // Contents is how the tests check removal. A name that no longer opens gives "<missing>".
    // Otherwise it reads as many bytes as fstat reports, and a pread that returns fewer gives
    // "<short read>".
    std::string Contents() const
    {
        std::string bytes;
        int fd = shm_open(name_.c_str(), O_RDONLY, 0);
        if (fd < 0)
            return "<missing>";
        struct stat info;
        if (fstat(fd, &info) == 0) {
            bytes.resize(static_cast<size_t>(info.st_size));
            if (pread(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
                bytes = "<short read>";
        }
        close(fd);
        return bytes;
    }

  private:
    std::string name_;
};

// The 32-bit little-endian length field followed by payload.
std::string Framed(int32_t length, const std::string &payload)
{
    // The cast to uint32_t keeps the two's-complement bits, and the loop emits them low byte
    // first. For example, 5 becomes 05 00 00 00, -1 becomes FF FF FF FF and INT32_MIN becomes 00
    // 00 00 80.
    uint32_t n = static_cast<uint32_t>(length);
    std::string bytes;
    for (int i = 0; i < 4; i++)
        bytes.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    return bytes + payload;
}

std::string Text(const nox_string &s)
{
    // A null text maps to the empty string, so a message that was never filled compares equal to
    // "".
    return s.text ? std::string(s.text, s.length) : "";
}

class HandoffReader : public ::testing::Test {
  protected:
    // Each test gets its own context in a fresh temporary directory. The message is initialised
    // here so that TearDown can always terminate it.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.ok());
        context_ = assist_context_create(dir_.path().c_str());
        ASSERT_NE(context_, nullptr);
        nox_string_init(&message_);
    }
    void TearDown() override
    {
        assist_context_destroy(context_);
        nox_string_term(&message_);
    }

    // Walks the context's queued requests in order, checks that each has kind 1, and returns their
    // texts so a test can compare the whole queue at once.
    std::vector<std::string> Queued() const
    {
        std::vector<std::string> texts;
        for (QueuedRequest *request : RecordRange<QueuedRequest>(&context_->requests)) {
            EXPECT_EQ(request->kind, 1);
            texts.push_back(Text(request->text));
        }
        return texts;
    }

    TempDir dir_{"handoff"};
    AssistContext *context_ = nullptr;
    nox_string message_;
};

// One section content, with the return value, message text and queued texts that read_handoff must
// produce for it.
struct SectionCase {
    const char *label;
    std::string bytes;
    int32_t result;
    std::string message;
    std::vector<std::string> queued;
};

class HandoffSection : public HandoffReader, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(HandoffSection, ReadsOrRefusesTheLength)
{
    const SectionCase &c = GetParam();
    Section section(c.bytes);
    // Presetting "stale" makes each case show that read_handoff overwrites the message. The
    // success cases expect "" here, not the old text.
    nox_string_copy(&message_, "stale", 5);

    EXPECT_EQ(read_handoff(context_, section.name(), &message_), c.result);
    EXPECT_EQ(Text(message_), c.message);
    EXPECT_EQ(Queued(), c.queued);
    // Every case, refusals included, expects the name to be gone after the read.
    EXPECT_EQ(section.Contents(), "<missing>") << "the section is used up once read";
}

const std::string kRequest = R"({"type":"REPRINT","data":{}})";

// Lengths from 1 up to the payload size are accepted and queue exactly that many bytes. Zero and
// negative lengths return 1 but queue nothing. A length past the payload is refused with that
// length in brackets; for example, Framed(4, "xyz") carries 3 payload bytes, so the message ends
// in [4]. Objects shorter than the 4-byte field are refused with [0].
INSTANTIATE_TEST_SUITE_P(
    Cases, HandoffSection,
    ::testing::Values(
        SectionCase{"exact", Framed(int32_t(kRequest.size()), kRequest), 1, "", {kRequest}},
        // Bytes past N are not part of the request; an embedded zero is.
        SectionCase{"shorter_than_object",
                    Framed(5, std::string("ab\0cdTRAILING", 13)),
                    1,
                    "",
                    {std::string("ab\0cd", 5)}},
        SectionCase{"length_one_short_of_object", Framed(3, "xyz"), 1, "", {"xyz"}},
        SectionCase{"zero_length", Framed(0, kRequest), 1, "", {}},
        SectionCase{"negative_length", Framed(-1, kRequest), 1, "", {}},
        SectionCase{"most_negative_length", Framed(INT32_MIN, "x"), 1, "", {}},
        SectionCase{"length_past_end", Framed(4, "xyz"), 0, "共享内存数据长度无效[4]", {}},
        SectionCase{
            "huge_length", Framed(INT32_MAX, "xyz"), 0, "共享内存数据长度无效[2147483647]", {}},
        SectionCase{"only_length_field", Framed(1, ""), 0, "共享内存数据长度无效[1]", {}},
        SectionCase{"two_bytes", std::string("\x05\x00", 2), 0, "共享内存映射失败[0]", {}},
        SectionCase{"empty_object", "", 0, "共享内存映射失败[0]", {}}),
    [](const ::testing::TestParamInfo<SectionCase> &info) {
        // The label becomes the test's name, so labels must be unique and usable as identifiers.
        return std::string(info.param.label);
    });

TEST_F(HandoffReader, MissingSectionReportsTheSystemError)
{
    std::string name = "/corvana-test-" + std::to_string(getpid()) + "-missing";
    // Removing the name first ensures the read meets ENOENT even if an earlier run left an object
    // under this name.
    shm_unlink(name.c_str());
    EXPECT_EQ(read_handoff(context_, name.c_str(), &message_), 0);
    EXPECT_EQ(Text(message_), "打开共享内存失败[" + std::to_string(ENOENT) + "]");
    EXPECT_TRUE(Queued().empty());
}

TEST_F(HandoffReader, ReadRemovesTheSectionSoNoRequestIsReadTwice)
{
    Section section(Framed(int32_t(kRequest.size()), kRequest));
    EXPECT_EQ(read_handoff(context_, section.name(), &message_), 1);
    // The first read removed the section, so the second fails to open it with ENOENT, and the
    // queue still holds the request only once.
    EXPECT_EQ(read_handoff(context_, section.name(), &message_), 0);
    EXPECT_EQ(Text(message_), "打开共享内存失败[" + std::to_string(ENOENT) + "]");
    EXPECT_EQ(Queued(), std::vector<std::string>{kRequest});
}

TEST_F(HandoffReader, SectionShrunkWhileReadIsRefusedWholeNeverFaults)
{
    // A writer cuts the section down to its length field while the reader
    // copies it: the read gives the whole request or a refusal, and the
    // process never faults on a page that went away.
    const std::string request(300 * 1024, 'x');
    // A 300 KiB payload makes the copy long enough that the truncating thread often lands in the
    // middle of it; 200 rounds give both outcomes a chance to occur.
    const std::string bytes = Framed(int32_t(request.size()), request);
    int whole = 0;
    for (int round = 0; round < 200; round++) {
        Section section(bytes);
        // The test opens its own descriptor before the read starts, so the thread can still
        // truncate the object after read_handoff removes the name.
        const int fd = shm_open(section.name(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        // Cutting to 4 bytes leaves only the length field, which still declares 300 * 1024 bytes.
        std::thread shrink([fd] { EXPECT_EQ(ftruncate(fd, 4), 0); });
        const int32_t result = read_handoff(context_, section.name(), &message_);
        shrink.join();
        close(fd);
        if (result == 1) {
            whole++;
        } else {
            // A refusal must name the full declared length, the same message as a length that lies
            // past the end.
            EXPECT_EQ(Text(message_),
                      "共享内存数据长度无效[" + std::to_string(request.size()) + "]");
        }
    }
    const std::vector<std::string> queued = Queued();
    // Each successful round queued exactly one text, and each queued text is the whole request,
    // never a cut one.
    EXPECT_EQ(queued.size(), static_cast<size_t>(whole));
    for (const std::string &text : queued)
        EXPECT_TRUE(text == request);
}

TEST(HandoffReaderWithoutContext, ReadsAndDropsTheText)
{
    Section section(Framed(3, "abc"));
    nox_string message;
    nox_string_init(&message);
    // With a null context the read still succeeds and removes nothing from the message, which
    // stays empty.
    EXPECT_EQ(read_handoff(nullptr, section.name(), &message), 1);
    EXPECT_EQ(Text(message), "");
    // Without a message record the refusal is still reported by the result.
    Section bad(Framed(9, "abc"));
    // A null message pointer is accepted; the refusal then shows only in the return value of 0.
    EXPECT_EQ(read_handoff(nullptr, bad.name(), nullptr), 0);
    nox_string_term(&message);
}

} // namespace
