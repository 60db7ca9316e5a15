// Article retrieval: the form on the wire, coded replies, every way a fetch
// fails and what it leaves in the target, the reading of reply data into the
// article, and field lookup by name.
#include "article_fetch.h"
#include "assist_records.h"
#include "data_service.h"

#include "lum_inet.h"
#include "nox_socket.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using data_service::Coding;
using data_service::FakeDataService;
using data_service::Reply;

class SocketEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { nox_socket_initialize(); }
    void TearDown() override { nox_socket_finalize(); }
};
// Registering the environment at static initialisation makes gtest call nox_socket_initialize
// before the first test and nox_socket_finalize after the last, so every fetch in this file runs
// with the socket layer up.
const auto *const socket_environment = ::testing::AddGlobalTestEnvironment(new SocketEnvironment);

std::string Text(const nox_string &text)
{
    // A null text gives an empty string rather than constructing from a null pointer; the length
    // is taken from the record, not from a terminator, so bytes after length are ignored.
    return text.text ? std::string(text.text, static_cast<size_t>(text.length)) : std::string();
}

void Set(nox_string *text, const std::string &value)
{
    // The explicit size copies exactly value's bytes, so an empty std::string sets an empty but
    // defined text.
    nox_string_copy(text, value.c_str(), static_cast<int32_t>(value.size()));
}

constexpr char kPath[] = "/api/rtt.do";
constexpr char kArticleReply[] =
    R"({"retcode":1,"data":[{"content":"<p>body</p>","authors":"Li Lei"}]})";

// A handle, an endpoint and one target with the request's fields; the
// target starts with a recognisable error code and text so that a test can
// tell what a fetch changed.
class FetchTest : public ::testing::Test {
  protected:
    // Each test starts from a fresh handle, endpoint and target; TearDown releases them in reverse
    // order of creation.
    void SetUp() override
    {
        lum_http_init(&http);
        // A single connect attempt keeps the refused-connection test from retrying, and the small
        // timeouts bound how long a failed exchange can hold a test.
        http.socket->connect_attempts = 1;
        http.socket->connect_timeout = 5;
        http.socket->send_timeout = 5;
        http.socket->recv_timeout = 5;
        service_endpoint_init(&endpoint);
        reprint_target_init(&target);
        target.id = 1;
        target.state = kTargetToFetch;
        // 77 and "earlier" are sentinels: a test that finds them unchanged knows the fetch did not
        // touch the error fields.
        target.error_code = 77;
        Set(&target.error_text, "earlier");
        Set(&endpoint.tid, "T100");
        Set(&target.article.urlname, "http://news.example/a?id=1");
        Set(&target.article.urltitle, "Title");
        Set(&target.article.hkey, "h1");
    }
    void TearDown() override
    {
        reprint_target_term(&target);
        service_endpoint_term(&endpoint);
        lum_http_term(&http);
    }

    // Points the endpoint at the fake service's home with kPath appended and runs one real fetch
    // over the socket, returning fetch_article's result unchanged.
    int32_t Fetch(const FakeDataService &service)
    {
        Set(&endpoint.home, service.Home());
        Set(&endpoint.rtt_url, kPath);
        return fetch_article(&endpoint, &target, &http);
    }

    lum_http http;
    ServiceEndpoint endpoint;
    ReprintTarget target;
};

struct FormCase {
    const char *name;
    const char *tid;
    const char *urlname;
    const char *urltitle;
    const char *hkey;
    const char *body;
};

class FormOnTheWire : public FetchTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormOnTheWire, BodyAndHeadersAreExact)
{
    const FormCase &form = GetParam();
    Set(&endpoint.tid, form.tid);
    Set(&target.article.urlname, form.urlname);
    Set(&target.article.urltitle, form.urltitle);
    Set(&target.article.hkey, form.hkey);

    nox_string built;
    nox_string_init(&built);
    // The form is built directly from the same inputs, so the test checks both that
    // build_article_form gives the expected body and that the fetch sends that same body on the
    // wire.
    build_article_form(form.tid, &target.article, &built);
    EXPECT_EQ(Text(built), form.body);
    nox_string_term(&built);

    FakeDataService service(Reply::Json(kArticleReply));
    // One reply and exactly one request: the fetch makes no second attempt once an answer arrives.
    ASSERT_EQ(Fetch(service), 0);
    ASSERT_EQ(service.RequestCount(), 1);
    data_service::Request request = service.LastRequest();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, kPath);
    EXPECT_EQ(request.body, form.body);
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(request.HasHeaderLine("Accept-Encoding: gzip, deflate")) << request.raw;
    // Only copies were encoded: the request's fields are as they came.
    EXPECT_EQ(Text(target.article.urlname), form.urlname);
    EXPECT_EQ(Text(target.article.urltitle), form.urltitle);
}

// Field order is ctype, tid, urlname, hkey, urltitle, automerge. tid and urlname appear even when
// empty, while an empty hkey or urltitle drops its pair entirely. A space becomes %20, not "+",
// and "&", "=", "/" and "+" are percent-encoded in every value.
INSTANTIATE_TEST_SUITE_P(
    Table, FormOnTheWire,
    ::testing::Values(
        FormCase{"AllFields", "T100", "http://news.example/a?id=1&p=2", "Big news", "h1",
                 "ctype=2&tid=T100&urlname=http%3A%2F%2Fnews.example%2Fa%3Fid%3D1%26p%3D2"
                 "&hkey=h1&urltitle=Big%20news&automerge=1"},
        FormCase{"NoHkeyNoTitle", "T100", "http://news.example/a", "", "",
                 "ctype=2&tid=T100&urlname=http%3A%2F%2Fnews.example%2Fa&automerge=1"},
        FormCase{"TitleWithoutHkey", "T100", "x", "t", "",
                 "ctype=2&tid=T100&urlname=x&urltitle=t"
                 "&automerge=1"},
        FormCase{"HkeyWithoutTitle", "T100", "x", "", "k",
                 "ctype=2&tid=T100&urlname=x&hkey=k"
                 "&automerge=1"},
        // UTF-8 bytes each become %XX; tid and hkey are encoded like the rest.
        FormCase{"ChineseAddress", "t/1", "http://例子.cn/新闻", "标题", "a+b",
                 "ctype=2&tid=t%2F1&urlname=http%3A%2F%2F%E4%BE%8B%E5%AD%90.cn%2F%E6%96%B0%E9%97%BB"
                 "&hkey=a%2Bb&urltitle=%E6%A0%87%E9%A2%98&automerge=1"},
        // A tid or hkey cannot add fields of its own.
        FormCase{"FieldsInTidAndHkey", "k&tid=stolen", "x", "", "5f&urlname=y",
                 "ctype=2&tid=k%26tid%3Dstolen&urlname=x&hkey=5f%26urlname%3Dy&automerge=1"},
        FormCase{"EmptyAddress", "", "", "", "", "ctype=2&tid=&urlname=&automerge=1"}),
    [](const ::testing::TestParamInfo<FormCase> &info) { return std::string(info.param.name); });

// Three fetches on one handle must not stack the Accept-Encoding header: the handle ends with one
// user header, and each request carries it once.
TEST_F(FetchTest, RepeatedFetchesSendTheEncodingHeaderOnceWithoutGrowingTheHandle)
{
    FakeDataService service(Reply::Json(kArticleReply));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Fetch(service), 0);
    ASSERT_EQ(service.RequestCount(), 3);
    for (const data_service::Request &request : service.Requests()) {
        int lines = 0;
        for (const std::string &line : request.headers)
            lines += data_service::Lower(line).rfind("accept-encoding:", 0) == 0;
        EXPECT_EQ(lines, 1) << request.raw;
    }
    // Had each fetch appended its header to the handle, this count would be 3 after the loop.
    EXPECT_EQ(http.option.user_headers.count, 1);
}

TEST_F(FetchTest, UrlIsHomeFollowedByPathAndNullArgumentsAreRefused)
{
    // home + rtt_url is plain concatenation: no "/" is added in between.
    FakeDataService service(Reply::Json(kArticleReply));
    // With home ending in "/api" and rtt_url "/rtt", the request path is "/api/rtt", which shows
    // the two parts are joined as they stand.
    Set(&endpoint.home, service.Home() + "/api");
    Set(&endpoint.rtt_url, "/rtt");
    ASSERT_EQ(fetch_article(&endpoint, &target, &http), 0);
    EXPECT_EQ(service.LastRequest().path, "/api/rtt");
    // Each null argument is refused with -1 before any request is made; the target is not passed
    // on to a fetch.
    EXPECT_EQ(fetch_article(nullptr, &target, &http), -1);
    EXPECT_EQ(fetch_article(&endpoint, nullptr, &http), -1);
    EXPECT_EQ(fetch_article(&endpoint, &target, nullptr), -1);
}

class CodedReply : public FetchTest, public ::testing::WithParamInterface<Coding> {};

TEST_P(CodedReply, IsDecodedAndRead)
{
    // 5000 bytes of content check that the whole decoded body reaches the article, not only a
    // first part of it.
    std::string content(5000, 'x');
    FakeDataService service(
        Reply::Json(R"({"retcode":1,"data":[{"content":")" + content + R"("}]})", GetParam()));
    ASSERT_EQ(Fetch(service), 0);
    EXPECT_EQ(target.state, kTargetFetched);
    EXPECT_EQ(Text(target.article.content), content);
    // Success leaves the error fields alone.
    EXPECT_EQ(target.error_code, 77);
    EXPECT_EQ(Text(target.error_text), "earlier");
}

// Each coding runs the same test, so the identity reply and both compressed forms must yield
// identical content.
INSTANTIATE_TEST_SUITE_P(Codings, CodedReply,
                         ::testing::Values(Coding::Identity, Coding::Gzip, Coding::Deflate));

// One row of the failure table: what the service answers and what the
// target holds afterwards.
struct OutcomeCase {
    const char *name;
    Reply reply;
    // The value fetch_article returns, compared with EXPECT_EQ.
    int32_t result;
    // The target's state after the fetch: fetched, HTTP failure or refused.
    int32_t state;
    // The target's error_code afterwards; 77 means it was left as SetUp set it.
    int32_t code;
    // The target's error_text afterwards; "earlier" means it was left alone.
    const char *text;
    const char *content; // the article's content afterwards
};

class FetchOutcome : public FetchTest, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(FetchOutcome, TargetRecordsTheOutcome)
{
    const OutcomeCase &row = GetParam();
    // "old" content lets each row tell whether the fetch replaced the article's content or left
    // it.
    Set(&target.article.content, "old");
    FakeDataService service(row.reply);
    EXPECT_EQ(Fetch(service), row.result);
    EXPECT_EQ(target.state, row.state);
    EXPECT_EQ(target.error_code, row.code);
    EXPECT_EQ(Text(target.error_text), row.text);
    EXPECT_EQ(Text(target.article.content), row.content);
    // Every outcome, success or failure, comes from exactly one request.
    EXPECT_EQ(service.RequestCount(), 1);
}

const std::string kNotJson = kReplyNotJson;
const std::string kBadFormat = kReplyBadFormat;

// Transport failures (404, dropped connection) mark the target HTTP-failed and set only the code,
// keeping the old text. Unparseable or malformed replies give -1 with a fixed message. Any other
// retcode is returned and stored as the code, with retmsg taken only when it is a string. Retcodes
// beyond int32 are clamped, e.g. 1e300 to INT32_MAX. Keys match in any case. Content changes only
// on a fetched reply carrying data.
INSTANTIATE_TEST_SUITE_P(
    Table, FetchOutcome,
    ::testing::Values(
        OutcomeCase{"Success", Reply::Json(R"({"retcode":1,"data":[{"content":"new"}]})"), 0,
                    kTargetFetched, 77, "earlier", "new"},
        OutcomeCase{"NotFound", Reply::Status(404, "missing"), LUM_RESULT_REFUSED,
                    kTargetHttpFailed, LUM_CODE_HTTP_STATUS + 404, "earlier", "old"},
        OutcomeCase{"ClosedWithoutAnswer", Reply::Drop(), LUM_RESULT_CLOSED, kTargetHttpFailed,
                    LUM_CODE_CLOSED, "earlier", "old"},
        OutcomeCase{"NotJson", Reply::Json("<html>busy</html>"), -1, kTargetRefused, -1,
                    kReplyNotJson, "old"},
        OutcomeCase{"EmptyBody", Reply::Json(""), -1, kTargetRefused, -1, kReplyNotJson, "old"},
        OutcomeCase{"NoRetcode", Reply::Json(R"({"data":[{"content":"new"}]})"), -1, kTargetRefused,
                    -1, kReplyBadFormat, "old"},
        OutcomeCase{"TopLevelArray", Reply::Json(R"([{"retcode":1}])"), -1, kTargetRefused, -1,
                    kReplyBadFormat, "old"},
        OutcomeCase{"RetcodeWithMessage",
                    Reply::Json(R"({"retcode":3,"retmsg":"tid过期","data":[{"content":"new"}]})"),
                    3, kTargetRefused, 3, "tid过期", "old"},
        OutcomeCase{"RetcodeWithoutMessage", Reply::Json(R"({"retcode":3})"), 3, kTargetRefused, 3,
                    "", "old"},
        OutcomeCase{"RetcodeWithNumberMessage", Reply::Json(R"({"retcode":-7,"retmsg":5})"), -7,
                    kTargetRefused, -7, "", "old"},
        OutcomeCase{"HugeRetcodeIsClamped", Reply::Json(R"({"retcode":1e300,"retmsg":"m"})"),
                    INT32_MAX, kTargetRefused, INT32_MAX, "m", "old"},
        OutcomeCase{"InfiniteRetcodeIsClamped", Reply::Json(R"({"retcode":-1e999})"), INT32_MIN,
                    kTargetRefused, INT32_MIN, "", "old"},
        OutcomeCase{"FractionOfOneCountsAsOne",
                    Reply::Json(R"({"retcode":1.75,"data":[{"content":"new"}]})"), 0,
                    kTargetFetched, 77, "earlier", "new"},
        // Retcode 0 ends the exchange with result 0: fetched, nothing taken.
        OutcomeCase{"RetcodeZero",
                    Reply::Json(R"({"retcode":0,"retmsg":"m","data":[{"content":"new"}]})"), 0,
                    kTargetFetched, 77, "earlier", "old"},
        OutcomeCase{"StringRetcodeCountsAsOne",
                    Reply::Json(R"({"retcode":"3","data":[{"content":"new"}]})"), 0, kTargetFetched,
                    77, "earlier", "new"},
        OutcomeCase{"NoData", Reply::Json(R"({"retcode":1})"), -1, kTargetRefused, -1,
                    kReplyBadFormat, "old"},
        OutcomeCase{"EmptyData", Reply::Json(R"({"retcode":1,"data":[]})"), -1, kTargetRefused, -1,
                    "", "old"},
        OutcomeCase{"DataNotArray", Reply::Json(R"({"retcode":1,"data":{"content":"new"}})"), -1,
                    kTargetRefused, -1, "", "old"},
        OutcomeCase{"DataElementNotObject", Reply::Json(R"({"retcode":1,"data":["new"]})"), -1,
                    kTargetRefused, -1, kReplyBadFormat, "old"},
        OutcomeCase{"KeysInAnyCase", Reply::Json(R"({"RetCode":1,"DATA":[{"Content":"new"}]})"), 0,
                    kTargetFetched, 77, "earlier", "new"}),
    [](const ::testing::TestParamInfo<OutcomeCase> &info) { return std::string(info.param.name); });

TEST_F(FetchTest, RefusedConnectionRecordsAConnectionCode)
{
    // A loopback port nobody listens on: bound, read back and released.
    int handle = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    // Binding to port 0 with an unset sin_port lets the kernel pick a free loopback port;
    // getsockname then reads the chosen port back into address.
    ASSERT_EQ(::bind(handle, reinterpret_cast<sockaddr *>(&address), size), 0);
    ASSERT_EQ(::getsockname(handle, reinterpret_cast<sockaddr *>(&address), &size), 0);
    ::close(handle);

    // The socket is already closed, so a connect to this port is expected to be refused rather
    // than to time out.
    Set(&endpoint.home, "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));
    Set(&endpoint.rtt_url, kPath);
    EXPECT_NE(fetch_article(&endpoint, &target, &http), 0);
    EXPECT_EQ(target.state, kTargetHttpFailed);
    // Only the code's class is checked, since the exact connection code is not fixed by this test;
    // the error text stays "earlier" as with the other transport failures.
    EXPECT_EQ(LUM_CODE_CLASS(target.error_code), LUM_CLASS_CONNECTION);
    EXPECT_EQ(Text(target.error_text), "earlier");
}

TEST_F(FetchTest, ARetryAfterAFailureRecordsTheNewOutcome)
{
    // The first reply refuses with retcode 9, which is returned and puts the target in the refused
    // state.
    FakeDataService service(Reply::Json(R"({"retcode":9,"retmsg":"busy"})"));
    EXPECT_EQ(Fetch(service), 9);
    EXPECT_EQ(target.state, kTargetRefused);
    // The same service answers the next request with a success; a refused target can be fetched
    // again and moves to fetched with the new content.
    service.SetReply(Reply::Json(R"({"retcode":1,"data":[{"content":"second"}]})"));
    EXPECT_EQ(Fetch(service), 0);
    EXPECT_EQ(target.state, kTargetFetched);
    EXPECT_EQ(Text(target.article.content), "second");
}

// read_reply on a parsed document: which members land in which fields.
class ReplyData : public ::testing::Test {
  protected:
    // The request fields are set beforehand so that tests can see which of them a reply overwrites
    // and which it leaves.
    void SetUp() override
    {
        article_record_init(&article);
        nox_string_init(&message);
        Set(&article.urlname, "http://from.request/");
        Set(&article.hkey, "request-hkey");
    }
    void TearDown() override
    {
        nox_string_term(&message);
        article_record_term(&article);
    }
    // Parses data_members as the members of data[0] of a success reply.
    int32_t Read(const std::string &data_members)
    {
        // The members are wrapped as data[0] of a reply with retcode 1, so read_reply reaches the
        // data and returns 0 when it accepts it.
        cJSON *document = cJSON_Parse((R"({"retcode":1,"data":[{)" + data_members + "}]}").c_str());
        EXPECT_NE(document, nullptr) << data_members;
        return read_reply(document, &article, &message);
    }
    // Reads a field through the public lookup and fails the test if the name is unknown, so a
    // wrong name cannot pass as an empty field.
    std::string Field(const char *lookup_name)
    {
        nox_string out;
        nox_string_init(&out);
        EXPECT_EQ(lookup_article_field(&article, lookup_name, &out), 1) << lookup_name;
        std::string text = Text(out);
        nox_string_term(&out);
        return text;
    }

    ArticleRecord article;
    nox_string message;
};

TEST_F(ReplyData, OnlyTheFirstOccurrenceOfAKeyCounts)
{
    // Matching is by first key in any case: "content":"a" takes the field, and the later "b" and
    // "CONTENT" are ignored.
    ASSERT_EQ(Read(R"("content":"a","content":"b","CONTENT":"c","authors":"x")"), 0);
    EXPECT_EQ(Field("content"), "a");
    EXPECT_EQ(Field("authors"), "x");
    // A successful read leaves the message empty.
    EXPECT_EQ(Text(message), "");
}

TEST_F(ReplyData, SkippedMembersDoNotTakeTheirField)
{
    // Members that are neither strings nor numbers are skipped before the
    // field is looked up, so a later string of the same key still counts.
    ASSERT_EQ(Read(R"("content":null,"content":["x"],"content":{"a":1},"content":true,)"
                   R"("content":"text")"),
              0);
    // Null, array, object and boolean members are all passed over, so the fifth "content" member,
    // the first string, fills the field.
    EXPECT_EQ(Field("content"), "text");
}

TEST_F(ReplyData, TimesInMillisecondsBecomeSecondsAndOtherNumbersStayWhole)
{
    // urltime is a time key, so 1493600000000 is divided by 1000 and stored as 1493600000;
    // pagecount, pageno and imageflag are stored as whole numbers, keeping the sign of -3.
    ASSERT_EQ(Read(R"("urltime":1493600000000,"pagecount":12,"pageno":-3,"imageflag":0)"), 0);
    EXPECT_EQ(Field("urltime"), "1493600000");
    EXPECT_EQ(Field("pagecount"), "12");
    EXPECT_EQ(Field("pageno"), "-3");
    EXPECT_EQ(Field("imageflag"), "0");
}

TEST_F(ReplyData, TimeAsTextIsStoredAsItStands)
{
    ASSERT_EQ(Read(R"("UrlTime":"1493600000000")"), 0);
    // Only numeric times are divided: the string is kept digit for digit, and the key matches in
    // mixed case.
    EXPECT_EQ(Field("urltime"), "1493600000000");
}

TEST_F(ReplyData, TimeKeyInAnyCaseIsDivided)
{
    // 1493600000999.0 divided by 1000 gives 1493600000.999, stored as 1493600001, so the quotient
    // is rounded to the nearest whole number rather than truncated. lasttime is among the keys
    // that are dropped.
    ASSERT_EQ(Read(R"("URLTIME":1493600000999.0,"lasttime":5000)"), 0);
    EXPECT_EQ(Field("urltime"), "1493600001");
}

TEST_F(ReplyData, NumbersWithoutASensibleTextAreSkipped)
{
    // 1e300 has 301 digits, more than the number buffer holds; an infinite
    // value has no digits at all. Neither is stored nor takes the field.
    // 2^209 has 63 digits, the most that fit.
    const std::string two_to_209 =
        "822752278660603021077484591278675252491367932816789931674304512";
    // The first pagecount is skipped as a number without text, so the later string "7" still takes
    // the field, as at the skipped members above.
    ASSERT_EQ(
        Read(R"("pagecount":1e300,"pagecount":"7","catalog":1e999,"tableflag":)" + two_to_209), 0);
    EXPECT_EQ(Field("pagecount"), "7");
    // 1e999 parses as infinite and is skipped, leaving the catalog field empty.
    EXPECT_EQ(Field("catalog"), "");
    EXPECT_EQ(Field("tableflag"), two_to_209);
}

// Reply keys can differ from field names: quotetitle fills citetitle and abstract_content fills
// abstract, while citetitle, abstract, urlcontent, lasttime and other are not reply keys and are
// dropped.
TEST_F(ReplyData, ReplyOverwritesRequestFieldsAndDropsUnknownKeys)
{
    ASSERT_EQ(Read(R"("URLNAME":"http://from.reply/","quotetitle":"q","abstract_content":"ab",)"
                   R"("citetitle":"no","abstract":"no","urlcontent":"no","lasttime":"no",)"
                   R"("other":"no")"),
              0);
    EXPECT_EQ(Field("urlname"), "http://from.reply/");
    // hkey is absent from the reply, so the value set from the request survives.
    EXPECT_EQ(Field("hkey"), "request-hkey");
    EXPECT_EQ(Field("citetitle"), "q");
    EXPECT_EQ(Field("abstract"), "ab");
    EXPECT_EQ(Field("urlcontent"), "");
}

// The member list is built from kArticleFieldNames itself, so each entry with a reply key gets a
// distinct value "v-" plus its lookup name.
TEST_F(ReplyData, EveryReplyKeyFillsItsField)
{
    std::string members;
    for (const ArticleFieldName &name :
         std::vector<ArticleFieldName>(kArticleFieldNames, kArticleFieldNames + kArticleFieldCount))
        if (name.reply_key)
            members += std::string(members.empty() ? "" : ",") + "\"" + name.reply_key + "\":\"v-" +
                       name.lookup_name + "\"";
    ASSERT_EQ(Read(members), 0);
    for (int i = 0; i < kArticleFieldCount; ++i) {
        const ArticleFieldName &name = kArticleFieldNames[i];
        // article_fields returns the fields in the same order as kArticleFieldNames, so index i
        // checks entry i; fields with no reply key stay empty.
        EXPECT_EQ(Text(article_fields(&article)[i]),
                  name.reply_key ? std::string("v-") + name.lookup_name : std::string())
            << name.lookup_name;
    }
}

TEST_F(ReplyData, MessageIsEmptiedAndNullDocumentIsBadFormat)
{
    Set(&message, "stale");
    // An empty data array returns -1 and clears the stale message to empty rather than setting a
    // text.
    EXPECT_EQ(read_reply(cJSON_Parse(R"({"retcode":1,"data":[]})"), &article, &message), -1);
    EXPECT_EQ(Text(message), "");
    // A null document counts as a reply in a bad format and sets kReplyBadFormat.
    EXPECT_EQ(read_reply(nullptr, &article, &message), -1);
    EXPECT_EQ(Text(message), kReplyBadFormat);
    // Without a message record the result is the same.
    EXPECT_EQ(read_reply(cJSON_Parse(R"({"retcode":4})"), &article, nullptr), 4);
}

TEST(ArticleLookup, EveryLookupNameInAnyCaseFindsItsField)
{
    ArticleRecord article;
    article_record_init(&article);
    // Each field gets a distinct value "value i" so a lookup that lands on the wrong field is
    // caught.
    for (int i = 0; i < kArticleFieldCount; ++i)
        Set(&article_fields(&article)[i], "value " + std::to_string(i));
    nox_string out;
    nox_string_init(&out);
    for (int i = 0; i < kArticleFieldCount; ++i) {
        std::string name = kArticleFieldNames[i].lookup_name;
        std::string upper = name;
        for (char &c : upper)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        // Both the table spelling and its upper-case form must find field i, and out is
        // overwritten from "stale" each time.
        for (const std::string &spelling : {name, upper}) {
            Set(&out, "stale");
            EXPECT_EQ(lookup_article_field(&article, spelling.c_str(), &out), 1) << spelling;
            EXPECT_EQ(Text(out), "value " + std::to_string(i)) << spelling;
        }
    }
    // Field index 2 is the quotetitle member, which its lookup name reaches, though the key
    // "quotetitle" itself is not found below.
    EXPECT_EQ(Text(article.quotetitle), "value 2");
    // Reply keys that differ from the lookup names, and other names, are
    // unknown; out is emptied all the same.
    for (const char *name : {"quotetitle", "abstract_content", "lasttime", "", "content "}) {
        Set(&out, "stale");
        EXPECT_EQ(lookup_article_field(&article, name, &out), 0) << name;
        EXPECT_EQ(Text(out), "") << name;
    }
    Set(&out, "stale");
    // A null name is unknown and still empties out; a null out gives 0 without a place to write.
    EXPECT_EQ(lookup_article_field(&article, nullptr, &out), 0);
    EXPECT_EQ(Text(out), "");
    EXPECT_EQ(lookup_article_field(&article, "content", nullptr), 0);
    nox_string_term(&out);
    article_record_term(&article);
}

TEST(ArticleLookup, EmptyFieldIsKnownAndGivesEmptyText)
{
    ArticleRecord article;
    article_record_init(&article);
    nox_string out;
    nox_string_init(&out);
    Set(&out, "stale");
    // urlcontent is never filled here, yet the lookup returns 1: a known name with an empty field
    // differs from an unknown one only in the result.
    EXPECT_EQ(lookup_article_field(&article, "urlcontent", &out), 1);
    EXPECT_EQ(Text(out), "");
    nox_string_term(&out);
    article_record_term(&article);
}

} // namespace
