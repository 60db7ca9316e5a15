// The request worker against a data service that fails the way network
// peers do (closing early, stalling, answering garbage, bodies without end):
// every target ends recorded with its error, its message is posted, and the
// worker goes on to serve the next request and the retries.
#include "request_worker.h"

#include "article_fetch.h"
#include "faulty_data_service.h"
#include "lum_http.h"
#include "lum_http_status.h"
#include "nox_socket.h"
#include "process_memory.h"
#include "target_processing.h"
#include "temp_dir.h"
#include "worker_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using faulty_service::Answer;
using worker_messages::Posted;
using worker_messages::TargetOf;
using worker_messages::TaskOf;

// Generous bound for every wait on the worker (shared, noisy machine).
constexpr int kWaitLimitMs = 60000;
// Receive time-out of the worker's handle in these tests, in seconds.
constexpr int32_t kReceiveTimeout = 1;
// Deadline of one fetch in these tests, and the pause of a trickling service
// between bytes: well inside the receive time-out.
constexpr int32_t kFetchDeadlineMs = 4000;
constexpr int kTrickleIntervalMs = 200;
// Most the peak resident memory may rise while one fault is served: well
// above the reply limit (and a sanitizer's shadow of it), far below the
// gigabytes an unbounded body would take.
constexpr int64_t kPeakGrowthLimit = int64_t{512} << 20;

std::string Text(const nox_string &string)
{
    return string.text ? std::string(string.text, static_cast<size_t>(string.length)) : "";
}

std::string Article(const std::string &urlname)
{
    return R"({"retcode":1,"data":[{"content":"body of )" + urlname + R"("}]})";
}

Answer GoodAnswer(const std::string &urlname)
{
    return Answer::Good(data_service::Reply::Json(Article(urlname)));
}

// A status line "200 OK" and the given header lines, through the blank line.
std::string Head(const std::string &headers)
{
    return "HTTP/1.1 200 OK\r\n" + headers + "\r\n";
}

const std::string &GzipBomb()
{
    static const std::string bomb = faulty_service::GzipOfZeros(uint64_t{1} << 30);
    return bomb;
}

// One way the service fails, and what the target must record: the state,
// the error code (status-word code for -1, reply code for -2) and, where
// the program sets one, the error text.

struct FaultCase {
    const char *name;
    Answer (*answer)();
    int32_t state;
    int32_t code;
    const char *text; // nullptr: left as it was (empty)
};

const FaultCase kFaults[] = {
    // The connection ends early.
    {"CloseAtOnce", [] { return Answer::Bytes(""); }, kTargetHttpFailed, LUM_CODE_CLOSED, nullptr},
    {"CloseInStatusLine", [] { return Answer::Bytes("HTTP/1.1 20"); }, kTargetHttpFailed,
     LUM_CODE_CLOSED, nullptr},
    {"CloseInHeaders", [] { return Answer::Bytes("HTTP/1.1 200 OK\r\nContent-Ty"); },
     kTargetHttpFailed, LUM_CODE_CLOSED, nullptr},
    {"CloseInBodyWithLength",
     [] { return Answer::Bytes(Head("Content-Length: 100\r\n") + R"({"retcode":1,)"); },
     kTargetHttpFailed, LUM_CODE_BODY_SHORT, nullptr},
    {"LengthLargerThanBody",
     [] { return Answer::Bytes(Head("Content-Length: 1000\r\n") + Article("x")); },
     kTargetHttpFailed, LUM_CODE_BODY_SHORT, nullptr},
    // Without a length the close ends the body: what came is not JSON.
    {"CloseInBodyWithoutLength", [] { return Answer::Bytes(Head("") + R"({"retcode":1,"da)"); },
     kTargetRefused, -1, kReplyNotJson},
    {"ChunkedCutShort",
     [] { return Answer::Bytes(Head("Transfer-Encoding: chunked\r\n") + "20\r\n{\"ret"); },
     kTargetHttpFailed, LUM_CODE_BAD_CHUNK, nullptr},
    {"ResetAfterRequest", [] { return Answer::Reset(""); }, kTargetHttpFailed, LUM_CODE_RECEIVE,
     nullptr},
    {"ResetInBody", [] { return Answer::Reset(Head("Content-Length: 100\r\n") + "{\"re"); },
     kTargetHttpFailed, LUM_CODE_RECEIVE, nullptr},
    // The service stalls past the receive time-out.
    {"StallSilent", [] { return Answer::Stall(""); }, kTargetHttpFailed, LUM_CODE_TIMEOUT, nullptr},
    {"StallAfterHeaders", [] { return Answer::Stall(Head("Content-Length: 100\r\n")); },
     kTargetHttpFailed, LUM_CODE_TIMEOUT, nullptr},
    {"StallInBody", [] { return Answer::Stall(Head("Content-Length: 100\r\n") + "{\"ret"); },
     kTargetHttpFailed, LUM_CODE_TIMEOUT, nullptr},
    // Garbage on the wire.
    {"NotHttp", [] { return Answer::Bytes("SSH-2.0-OpenSSH_9.2\r\n\r\n{}"); }, kTargetHttpFailed,
     LUM_CODE_CLOSED, nullptr},
    {"NotHttpWithoutEnd", [] { return Answer::Stream("", "garbage, garbage\r\n"); },
     kTargetHttpFailed, LUM_CODE_HEADER_TOO_LONG, nullptr},
    {"HeadersWithoutEnd",
     [] { return Answer::Stream("HTTP/1.1 200 OK\r\n", "X-Filler: 0123456789\r\n"); },
     kTargetHttpFailed, LUM_CODE_HEADER_TOO_LONG, nullptr},
    // A status line without a status, or a status no protocol has: codes of
    // their own.
    {"BadStatusLine",
     [] { return Answer::Bytes("HTTP/1.1 2x0 OK\r\nContent-Length: 2\r\n\r\n{}"); },
     kTargetHttpFailed, LUM_CODE_BAD_STATUS_LINE, nullptr},
    {"UnknownStatus",
     [] { return Answer::Bytes("HTTP/1.1 999 Odd\r\nContent-Length: 2\r\n\r\n{}"); },
     kTargetHttpFailed, LUM_CODE_UNKNOWN_STATUS, nullptr},
    {"BadChunkSize",
     [] { return Answer::Bytes(Head("Transfer-Encoding: chunked\r\n") + "zz\r\n{}\r\n0\r\n\r\n"); },
     kTargetHttpFailed, LUM_CODE_BAD_CHUNK, nullptr},
    {"ChunkSizeTooLong",
     [] {
         return Answer::Bytes(Head("Transfer-Encoding: chunked\r\n") + "10000000000000002\r\n{}");
     },
     kTargetHttpFailed, LUM_CODE_BAD_CHUNK, nullptr},
    // Decoding fails after a good transfer: a code of its own.
    {"CorruptGzip",
     [] {
         return Answer::Bytes(Head("Content-Encoding: gzip\r\nContent-Length: 8\r\n") + "not gzip");
     },
     kTargetHttpFailed, LUM_CODE_BAD_CODING, nullptr},
    // Every receive comes within the receive time-out, the whole answer never.
    {"TrickledHeaders",
     [] { return Answer::Trickle("HTTP/1.1 200 OK\r\n", "X-Slow: 1\r\n", kTrickleIntervalMs); },
     kTargetHttpFailed, LUM_CODE_DEADLINE, nullptr},
    {"TrickledBody",
     [] { return Answer::Trickle(Head("Content-Length: 100\r\n"), "{", kTrickleIntervalMs); },
     kTargetHttpFailed, LUM_CODE_DEADLINE, nullptr},
    // Replies that are not the agreed JSON.
    {"ServerErrorPage",
     [] { return Answer::Good(data_service::Reply::Status(500, "<html>oops</html>")); },
     kTargetRefused, -1, kReplyNotJson},
    {"EmptyBody", [] { return Answer::Good(data_service::Reply::Json("")); }, kTargetRefused, -1,
     kReplyNotJson},
    {"InvalidJson", [] { return Answer::Good(data_service::Reply::Json(R"({"retcode":1,)")); },
     kTargetRefused, -1, kReplyNotJson},
    {"JsonArray", [] { return Answer::Good(data_service::Reply::Json("[1,2]")); }, kTargetRefused,
     -1, kReplyBadFormat},
    {"DataNotAnArray",
     [] { return Answer::Good(data_service::Reply::Json(R"({"retcode":1,"data":{"a":"b"}})")); },
     kTargetRefused, -1, ""},
    {"DataOfStrings",
     [] { return Answer::Good(data_service::Reply::Json(R"({"retcode":1,"data":["x"]})")); },
     kTargetRefused, -1, kReplyBadFormat},
    // Bodies past any sane article are refused as over the size limit.
    {"GzipBomb",
     [] {
         return Answer::Bytes(Head("Content-Type: application/json\r\nContent-Encoding: gzip\r\n"
                                   "Content-Length: " +
                                   std::to_string(GzipBomb().size()) + "\r\n") +
                              GzipBomb());
     },
     kTargetHttpFailed, LUM_CODE_TOO_BIG, nullptr},
    {"HugeContentLength",
     [] { return Answer::Bytes(Head("Content-Length: 1500000000\r\n") + Article("x")); },
     kTargetHttpFailed, LUM_CODE_TOO_BIG, nullptr},
    {"EndlessBody", [] { return Answer::Stream(Head(""), std::string(65536, ' ')); },
     kTargetHttpFailed, LUM_CODE_TOO_BIG, nullptr},
    {"EndlessChunks",
     [] {
         return Answer::Stream(Head("Transfer-Encoding: chunked\r\n"),
                               "8000\r\n" + std::string(0x8000, ' ') + "\r\n");
     },
     kTargetHttpFailed, LUM_CODE_TOO_BIG, nullptr},
};

// The worker with a short receive time-out and no pause between passes,
// against a service that answers "fault" targets with the case's answer (or
// every target named in faulty_ with its case) and the rest with articles.
class WorkerFaultTest : public worker_messages::WorkerFixture {
  protected:
    static void SetUpTestSuite()
    {
        WorkerFixture::SetUpTestSuite();
        GzipBomb(); // made now: made while serving it would outlast the time-out
    }

    void SetUp() override
    {
        ASSERT_TRUE(service_.ok());
        WorkerFixture::SetUp();
    }
    void Tune(AssistContext *context) override
    {
        context->worker_pause_ms = 1;
        context->service_receive_timeout = kReceiveTimeout;
        context->service_deadline_ms = kFetchDeadlineMs;
    }

    // A valid request naming the service; one target per address.
    std::string Request(const std::vector<std::string> &urls)
    {
        std::string list;
        for (const std::string &url : urls)
            list += (list.empty() ? "" : ",") + (R"({"url":")" + url + R"("})");
        return R"({"type":"REPRINT","data":{"core":{"home":")" + service_.Home() +
               R"(","tid":"T1","api":{"rtt_url":"/rtt"}},"target":[)" + list +
               R"(],"cms":{"class":"0","editUrl":"http://cms.test/edit"}}})";
    }
    void Enqueue(const std::vector<std::string> &urls)
    {
        std::string text = Request(urls);
        ASSERT_EQ(assist_enqueue_request(context_, text.data(), static_cast<int32_t>(text.size())),
                  1);
    }

    // Expects the target to hold the fault's record. Call under the task lock.
    static void ExpectRecorded(const ReprintTarget *target, const FaultCase &fault)
    {
        EXPECT_EQ(target->state, fault.state) << fault.name;
        EXPECT_EQ(target->error_code, fault.code) << fault.name;
        EXPECT_EQ(Text(target->error_text), fault.text ? fault.text : "") << fault.name;
        EXPECT_EQ(Text(target->article.content), "") << fault.name;
    }
    // Expects a target served with its article. Call under the task lock.
    static void ExpectServed(const ReprintTarget *target, const std::string &url)
    {
        EXPECT_EQ(target->state, kTargetFetched) << url;
        EXPECT_EQ(Text(target->article.content), "body of " + url);
    }

    faulty_service::FaultyDataService service_{[](const data_service::Request &request) {
        return GoodAnswer(request.FormField("urlname"));
    }};
};

class EachFault : public WorkerFaultTest, public ::testing::WithParamInterface<FaultCase> {};

// The faulty target fails and is recorded, the target after it in the same
// request and the next request are served, and a retry that meets the fault
// again records it again.
TEST_P(EachFault, IsRecordedAndTheWorkerGoesOn)
{
    const FaultCase &fault = GetParam();
    const int64_t resident = process_memory::Resident();
    const bool peak_known = process_memory::ResetPeak();
    service_.SetHandler([&fault](const data_service::Request &request) {
        std::string url = request.FormField("urlname");
        return url == "fault" ? fault.answer() : GoodAnswer(url);
    });
    Enqueue({"fault", "after"});
    Enqueue({"next"});
    ASSERT_TRUE(recorder_.WaitFor(3, kWaitLimitMs));
    std::vector<Posted> posted = recorder_.Messages();
    ASSERT_EQ(posted.size(), 3u);
    EXPECT_EQ(posted[0].message, WM_ASSIST_FAILED);
    EXPECT_EQ(posted[1].message, WM_ASSIST_EDIT_READY);
    EXPECT_EQ(posted[2].message, WM_ASSIST_EDIT_READY);
    int32_t task_id;
    {
        AssistTaskLock lock(context_);
        task_id = TaskOf(posted[0])->id;
        EXPECT_EQ(TargetOf(posted[0])->id, 1);
        ExpectRecorded(TargetOf(posted[0]), fault);
        EXPECT_EQ(TaskOf(posted[1]), TaskOf(posted[0]));
        ExpectServed(TargetOf(posted[1]), "after");
        EXPECT_EQ(TaskOf(posted[2])->id, task_id + 1);
        ExpectServed(TargetOf(posted[2]), "next");
    }
    EXPECT_EQ(service_.RequestCount(), 3);

    // The error view asks for a retry, which meets the fault again.
    ASSERT_EQ(assist_register_view(context_, 5, task_id, 1), 1);
    assist_enqueue_retry(context_, task_id, 1, 5);
    ASSERT_TRUE(recorder_.WaitFor(4, kWaitLimitMs));
    EXPECT_EQ(recorder_.At(3).message, WM_ASSIST_RETRY_FAILED);
    EXPECT_EQ(recorder_.At(3).wparam, 5u);
    {
        AssistTaskLock lock(context_);
        ExpectRecorded(TargetOf(posted[0]), fault);
    }
    if (peak_known) {
        EXPECT_LT(process_memory::Peak() - resident, kPeakGrowthLimit);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, EachFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase> &info) {
                             return std::string(info.param.name);
                         });

// One handle meets every fault in a row; once the service recovers, every
// error view's retry brings its article, and closing the views releases
// the task.
TEST_F(WorkerFaultTest, EveryFaultInOneRequestThenRetriesRecover)
{
    constexpr size_t kCount = sizeof kFaults / sizeof kFaults[0];
    std::atomic<bool> faulty{true};
    service_.SetHandler([&faulty](const data_service::Request &request) {
        std::string url = request.FormField("urlname");
        size_t index = static_cast<size_t>(strtoul(url.c_str() + 1, nullptr, 10));
        if (faulty && url[0] == 'f' && index < kCount)
            return kFaults[index].answer();
        return GoodAnswer(url);
    });
    std::vector<std::string> urls;
    for (size_t i = 0; i < kCount; i++)
        urls.push_back("f" + std::to_string(i));
    Enqueue(urls);
    ASSERT_TRUE(recorder_.WaitFor(kCount, kWaitLimitMs));
    std::vector<Posted> posted = recorder_.Messages();
    ASSERT_EQ(posted.size(), kCount);
    const int32_t task_id = 1;
    for (size_t i = 0; i < kCount; i++) {
        EXPECT_EQ(posted[i].message, WM_ASSIST_FAILED) << kFaults[i].name;
        AssistTaskLock lock(context_);
        EXPECT_EQ(TaskOf(posted[i])->id, task_id);
        EXPECT_EQ(TargetOf(posted[i])->id, static_cast<int32_t>(i) + 1);
        ExpectRecorded(TargetOf(posted[i]), kFaults[i]);
    }

    faulty = false;
    for (size_t i = 0; i < kCount; i++) {
        const int32_t target_id = static_cast<int32_t>(i) + 1;
        ASSERT_EQ(assist_register_view(context_, 100 + target_id, task_id, target_id), 1);
        assist_enqueue_retry(context_, task_id, target_id, 100 + target_id);
    }
    ASSERT_TRUE(recorder_.WaitFor(2 * kCount, kWaitLimitMs));
    posted = recorder_.Messages();
    for (size_t i = 0; i < kCount; i++) {
        const Posted &answer = posted[kCount + i];
        EXPECT_EQ(answer.message, WM_ASSIST_RETRY_EDIT_READY) << kFaults[i].name;
        EXPECT_EQ(answer.wparam, 101 + i);
        AssistTaskLock lock(context_);
        ExpectServed(TargetOf(posted[i]), urls[i]);
    }

    for (size_t i = 0; i < kCount; i++) {
        const int32_t target_id = static_cast<int32_t>(i) + 1;
        ASSERT_EQ(assist_unregister_view(context_, 100 + target_id, task_id, target_id), 1);
    }
    AssistTaskLock lock(context_);
    EXPECT_EQ(context_->tasks.count, 0);
}

} // namespace
