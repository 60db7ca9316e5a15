// corvana-cli run as a program against a fake data service: one JSON line
// per target, direct-post bodies, refused requests and exit codes.
#include "data_service.h"
#include "lum_http_status.h"
#include "temp_dir.h"
#include "utf8_text.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using data_service::FakeDataService;
using data_service::Reply;

// exit_code stays -1 when fork fails. Otherwise it is the exit status, or 128 plus the signal
// number for a killed tool, so a run killed at the deadline reads 137.
struct RunResult {
    int exit_code = -1;
    std::string out;
    std::string err;
    // ru_maxrss filled in by wait4; the bound in the picture-bomb test reads it as KiB.
    int64_t peak_resident_kib = 0; // the tool's peak resident memory
};

// Reads the whole file as bytes; a file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates the file; the temporary stream is flushed and closed at the end of the
// statement.
void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Runs the tool with args; stdin_text (when given) is its standard input.
// The run is bounded: a tool still running after a minute is killed.
RunResult RunCli(const TempDir &dir, const std::vector<std::string> &args,
                 const std::string *stdin_text = nullptr)
{
    // Without stdin_text the tool reads /dev/null, so it never waits on the test's own input.
    std::string in_path = stdin_text ? dir.at("stdin") : "/dev/null";
    if (stdin_text)
        WriteFile(in_path, *stdin_text);
    std::string out_path = dir.at("stdout");
    std::string err_path = dir.at("stderr");
    // argv[0] is the tool path compiled into the test; the argument pointers point into args,
    // which outlives the exec.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(CORVANA_CLI_PATH));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    RunResult result;
    pid_t child = fork();
    // The child redirects all three standard streams before exec. It ends with 120 if a redirect
    // fails or 121 if exec fails, which are distinct from the tool's own exit codes. _exit skips
    // the parent's atexit handlers and buffered output.
    if (child == 0) {
        int in = open(in_path.c_str(), O_RDONLY);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(120);
        execv(argv[0], argv.data());
        _exit(121);
    }
    // fork failure returns the default result: exit code -1 and empty output.
    if (child < 0)
        return result;
    int status = 0;
    struct rusage usage = {};
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 10 ms with WNOHANG, which also fills usage for the peak memory figure. Past 60
    // seconds the tool is killed and then reaped with a blocking wait, so no zombie is left and
    // its usage is still collected.
    while (wait4(child, &status, WNOHANG, &usage) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(child, SIGKILL);
            wait4(child, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.peak_resident_kib = usage.ru_maxrss;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The files are read only after the child has exited, so its output is complete.
    result.out = ReadFile(out_path);
    result.err = ReadFile(err_path);
    return result;
}

// The output lines, each parsed; an unparsable line fails the test.
class Lines {
  public:
    // Splits stdout on newlines and parses each line; a line that is not JSON fails the test but
    // is not kept, so size() counts only parsed lines.
    explicit Lines(const std::string &out)
    {
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            cJSON *item = cJSON_Parse(line.c_str());
            EXPECT_NE(item, nullptr) << "not JSON: " << line;
            if (item)
                items_.push_back(item);
        }
    }
    // Lines owns each parsed tree and deletes it here; copying is disabled because a copy would
    // delete the same trees twice.
    ~Lines()
    {
        for (cJSON *item : items_)
            cJSON_Delete(item);
    }
    Lines(const Lines &) = delete;
    Lines &operator=(const Lines &) = delete;

    size_t size() const { return items_.size(); }
    // at() throws on a bad index instead of reading past the end; the tests assert the size before
    // indexing.
    const cJSON *operator[](size_t i) const { return items_.at(i); }

  private:
    std::vector<cJSON *> items_;
};

const cJSON *Member(const cJSON *object, const char *name)
{
    return cJSON_GetObjectItemCaseSensitive(object, name);
}
// -99999 stands for a missing or non-number member, so a missing field fails any equality check
// against a real code.
double Number(const cJSON *object, const char *name)
{
    const cJSON *item = Member(object, name);
    return cJSON_IsNumber(item) ? item->valuedouble : -99999;
}
// A missing or non-string member reads as "<not a string>", which no expected value equals.
std::string String(const cJSON *object, const char *name)
{
    const cJSON *item = Member(object, name);
    return cJSON_IsString(item) ? item->valuestring : "<not a string>";
}

// A request for the service at home with the given targets and CMS part.
std::string MakeRequest(const std::string &home, const std::string &targets,
                        const std::string &cms_class)
{
    // Splices home, the target objects and the CMS class into the JSON unescaped, so callers pass
    // plain values. The tid T9 and rtt_url /rtt.do are what the post checks look for. The
    // classData Name "ed" shows up as the user field in post bodies, and keywords 20 with a comma
    // splitter drives the keyword result.
    return R"({"type":"reprint","data":{"core":{"home":")" + home +
           R"(","tid":"T9","api":{"rtt_url":"/rtt.do"}},"target":[)" + targets +
           R"(],"cms":{"class":")" + cms_class +
           R"(","classData":[{"key":"Name","value":"ed"},{"key":"password","value":"pw"}],)"
           R"("content":{"keywords":20,"keywordSplitter":",","timeFormat":"default"},)"
           R"("editUrl":"http://cms.invalid/edit"}}})";
}

// A successful reply with one article holding ten keywords and a urltime in seconds; the "default"
// time format keeps the seconds as given.
const char kArticleReply[] = R"({"retcode":1,"data":[{"content":"<p>body</p>","authors":"Ann",)"
                             R"("keywords":"a;b;c;d;e;f;g;h;i;j","urltime":"1493600000"}]})";

// Each test gets a fresh temporary directory for the tool's standard streams, request files and
// configuration.
class CorvanaCli : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }
    TempDir dir_{"corvana_cli"};
};

// The service answers hkey h1 with the article and everything else with 404. The three targets
// show success, a failed fetch, and a target with no url that is never fetched. Exit code 3
// accompanies the failures while every line is still printed.
TEST_F(CorvanaCli, ReportsEveryTargetInRequestOrder)
{
    // The article with hkey h1 exists; any other is unknown to the service.
    FakeDataService service([](const data_service::Request &request) {
        if (request.body.find("&hkey=h1&") != std::string::npos)
            return Reply::Json(kArticleReply);
        return Reply::Status(404);
    });
    ASSERT_TRUE(service.ok());
    std::string request =
        MakeRequest(service.Home(),
                    R"({"url":"http://news.invalid/1","title":"One","hkey":"h1"},)"
                    R"({"url":"http://news.invalid/2","hkey":"h2"},)"
                    R"({"title":"no address"})",
                    "0");
    WriteFile(dir_.at("request.json"), request);

    RunResult run = RunCli(dir_, {dir_.at("request.json")});
    EXPECT_EQ(run.exit_code, 3) << run.err;
    Lines lines(run.out);
    ASSERT_EQ(lines.size(), 3u) << run.out;

    const cJSON *fetched = lines[0];
    EXPECT_EQ(Number(fetched, "target"), 1);
    EXPECT_EQ(Number(fetched, "state"), 2);
    EXPECT_EQ(Number(fetched, "message"), 1375);
    EXPECT_EQ(String(fetched, "error_text"), "");
    const cJSON *article = Member(fetched, "article");
    ASSERT_TRUE(cJSON_IsObject(article));
    // All 21 article fields are printed, empty ones included, as citetitle shows.
    EXPECT_EQ(cJSON_GetArraySize(article), 21);
    EXPECT_EQ(String(article, "content"), "<p>body</p>");
    EXPECT_EQ(String(article, "authors"), "Ann");
    EXPECT_EQ(String(article, "urltitle"), "One");
    EXPECT_EQ(String(article, "hkey"), "h1");
    EXPECT_EQ(String(article, "citetitle"), "");
    EXPECT_EQ(String(article, "urltime"), "1493600000");
    // Keyword limit 20 works as 8.
    EXPECT_EQ(String(article, "keywords"), "a,b,c,d,e,f,g,h");
    EXPECT_EQ(Member(fetched, "post_body"), nullptr) << "class 0 has no direct post";

    const cJSON *failed = lines[1];
    EXPECT_EQ(Number(failed, "target"), 2);
    EXPECT_EQ(Number(failed, "state"), -1);
    // The HTTP status is added to LUM_CODE_HTTP_STATUS, so a 404 reply reads as that base plus
    // 404.
    EXPECT_EQ(Number(failed, "error_code"), LUM_CODE_HTTP_STATUS + 404);
    EXPECT_EQ(Number(failed, "message"), 1376);
    EXPECT_EQ(String(Member(failed, "article"), "urlname"), "http://news.invalid/2");

    const cJSON *unfetched = lines[2];
    EXPECT_EQ(Number(unfetched, "target"), 3);
    EXPECT_EQ(Number(unfetched, "state"), -3);
    EXPECT_TRUE(cJSON_IsNull(Member(unfetched, "message")));
    EXPECT_EQ(String(Member(unfetched, "article"), "urltitle"), "no address");

    // One post per target with an address, in request order.
    std::vector<data_service::Request> posts = service.Requests();
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(posts[0].method, "POST");
    EXPECT_EQ(posts[0].path, "/rtt.do");
    EXPECT_NE(posts[0].body.find("tid=T9&urlname=http%3A%2F%2Fnews.invalid%2F1&hkey=h1"),
              std::string::npos)
        << posts[0].body;
    EXPECT_NE(posts[1].body.find("&hkey=h2&"), std::string::npos) << posts[1].body;
}

struct PostCase {
    const char *label;
    std::string site_config;
    std::string post_body;
    const char *charset; // expected post_body_charset, nullptr for none
};

class CorvanaCliPost : public CorvanaCli, public ::testing::WithParamInterface<PostCase> {};

// With CMS class "1" and a site configuration named ZUDEZ45.xml in the --conf directory, the tool
// adds the direct-post body it would send. "-" makes it read the request from standard input.
TEST_P(CorvanaCliPost, PrintsTheDirectPostBody)
{
    const PostCase &c = GetParam();
    FakeDataService service(Reply::Json(kArticleReply));
    ASSERT_TRUE(service.ok());
    std::string conf = dir_.at("conf");
    ASSERT_EQ(mkdir(conf.c_str(), 0700), 0);
    WriteFile(conf + "/ZUDEZ45.xml", c.site_config);
    // The Chinese title exercises the configured charset in the post body.
    std::string request = MakeRequest(
        service.Home(), R"({"url":"http://news.invalid/1","title":"中文","hkey":"h1"})", "1");

    // The request comes on standard input this time.
    RunResult run = RunCli(dir_, {"--conf", conf, "-"}, &request);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    Lines lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(Number(lines[0], "state"), 2);
    EXPECT_EQ(Number(lines[0], "message"), 1374);
    EXPECT_EQ(String(lines[0], "post_body"), c.post_body);
    if (c.charset)
        EXPECT_EQ(String(lines[0], "post_body_charset"), c.charset);
    else
        EXPECT_EQ(Member(lines[0], "post_body_charset"), nullptr);
}

// In the GB18030 case the multipart body uses the XYZ boundary and carries the title and user,
// shown back in UTF-8 with post_body_charset set. In the UTF-8 case the form is percent-encoded,
// len="3" cuts content to "<p>" (encoded %3Cp%3E), and no charset member is printed.
INSTANTIATE_TEST_SUITE_P(
    Configs, CorvanaCliPost,
    ::testing::Values(
        // GB18030 values travel as GB18030 and are shown converted back.
        PostCase{"gb18030_multipart",
                 "<root><charset>GB18030</charset>"
                 "<posttype>multipart/form-data; boundary=XYZ</posttype>"
                 "<postparam name=\"title\" value=\"$VEKKX${urltitle}\"/>"
                 "<postparam name=\"user\" value=\"$VEKKX${username}\"/></root>",
                 "--XYZ\r\nContent-Disposition: form-data; name=\"title\"\r\n\r\n中文\r\n"
                 "--XYZ\r\nContent-Disposition: form-data; name=\"user\"\r\n\r\ned\r\n--XYZ--",
                 "GB18030"},
        PostCase{"utf8_form",
                 "<root><charset>UTF-8</charset>"
                 "<posttype>application/x-www-form-urlencoded</posttype>"
                 "<postparam name=\"title\" value=\"$VEKKX${urltitle}\"/>"
                 "<postparam name=\"body\" value=\"$VEKKX${content}\" len=\"3\"/></root>",
                 "title=%E4%B8%AD%E6%96%87&body=%3Cp%3E", nullptr}),
    [](const ::testing::TestParamInfo<PostCase> &info) { return std::string(info.param.label); });

struct BadRequestCase {
    const char *label;
    std::string request;
    const char *complaint;
};

class CorvanaCliBadRequest : public CorvanaCli,
                             public ::testing::WithParamInterface<BadRequestCase> {};

// A refused request exits with 1, prints nothing on stdout, and writes exactly one stderr line
// containing the complaint. With no arguments the request is read from standard input.
TEST_P(CorvanaCliBadRequest, RefusesWithOneLineNamingTheFault)
{
    const BadRequestCase &c = GetParam();
    RunResult run = RunCli(dir_, {}, &c.request);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.complaint), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

const std::string kTarget = R"({"url":"http://news.invalid/1"})";

// Removes the first occurrence of part; if part is not found the request comes back whole, and the
// case would then meet a different complaint or none.
std::string Without(std::string request, const std::string &part)
{
    size_t at = request.find(part);
    if (at != std::string::npos)
        request.erase(at, part.size());
    return request;
}

// Each case drops one required field from an otherwise complete request, or breaks the document
// itself, and is matched to the complaint text it must produce.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorvanaCliBadRequest,
    ::testing::Values(BadRequestCase{"not_json", "{\"type\":", "not a JSON document"},
                      BadRequestCase{"empty", "", "not a JSON document"},
                      BadRequestCase{"array", "[1,2]", "not a JSON object"},
                      BadRequestCase{"type", R"({"type":1})", "request type is \"1\""},
                      BadRequestCase{"no_targets", MakeRequest("http://127.0.0.1:9", "", "0"),
                                     "no target objects in data.target"},
                      BadRequestCase{"tid",
                                     Without(MakeRequest("http://127.0.0.1:9", kTarget, "0"),
                                             R"("tid":"T9",)"),
                                     "request is missing data.core.tid"},
                      BadRequestCase{"home",
                                     Without(MakeRequest("http://127.0.0.1:9", kTarget, "0"),
                                             R"("home":"http://127.0.0.1:9",)"),
                                     "request is missing data.core.home"},
                      BadRequestCase{"rtt_url",
                                     Without(MakeRequest("http://127.0.0.1:9", kTarget, "0"),
                                             R"("rtt_url":"/rtt.do")"),
                                     "request is missing data.core.api.rtt_url"},
                      BadRequestCase{"edit_url",
                                     Without(MakeRequest("http://127.0.0.1:9", kTarget, "0"),
                                             R"(,"editUrl":"http://cms.invalid/edit")"),
                                     "request is missing data.cms.editUrl"}),
    [](const ::testing::TestParamInfo<BadRequestCase> &info) {
        return std::string(info.param.label);
    });

// Exit code 2 covers a request file that cannot be read, one past the 16 MiB input limit, a --conf
// without a value, an unknown option and a second file argument; --help exits with 0 and prints
// usage on stdout.
TEST_F(CorvanaCli, UnreadableInputAndBadUsageExitWithTwo)
{
    RunResult missing = RunCli(dir_, {dir_.at("no-such-request.json")});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("no-such-request.json"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    // Refused without reading on past the limit.
    std::string big = dir_.at("big.json");
    {
        std::ofstream out(big, std::ios::binary);
        // 16 MiB of payload plus the 8 bytes of JSON around it puts the file just past the limit.
        out << "{\"x\":\"" << std::string(16 * 1024 * 1024, 'a') << "\"}";
    }
    RunResult too_big = RunCli(dir_, {big});
    EXPECT_EQ(too_big.exit_code, 2);
    EXPECT_NE(too_big.err.find("16 MiB"), std::string::npos) << too_big.err;

    EXPECT_EQ(RunCli(dir_, {"--conf"}).exit_code, 2);
    EXPECT_EQ(RunCli(dir_, {"--bogus"}).exit_code, 2);
    EXPECT_EQ(RunCli(dir_, {"a.json", "b.json"}).exit_code, 2);

    RunResult help = RunCli(dir_, {"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("usage: corvana-cli"), std::string::npos);
}

// The port comes from a listener that is then closed, so the connection is refused. That counts
// like a failed reply: state -1, message 1376 and exit code 3.
TEST_F(CorvanaCli, ServiceThatCannotBeReachedCountsAsFailedFetch)
{
    // A listener that is closed again leaves a port nobody answers on.
    uint16_t port;
    {
        FakeDataService gone(Reply::Status(500));
        ASSERT_TRUE(gone.ok());
        port = gone.Port();
    }
    // Class "1" would ask for a direct post, so the absent post_body shows the body is made only
    // for fetched targets.
    std::string request = MakeRequest("http://127.0.0.1:" + std::to_string(port), kTarget, "1");
    RunResult run = RunCli(dir_, {"-"}, &request);
    EXPECT_EQ(run.exit_code, 3) << run.err;
    Lines lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Number(lines[0], "state"), -1);
    EXPECT_EQ(Number(lines[0], "message"), 1376);
    EXPECT_EQ(Member(lines[0], "post_body"), nullptr) << "no body for a target not fetched";
}

// The direct post carries the same inert content the editor fill would.
TEST_F(CorvanaCli, HostileReplyComesOutInertAndValidUtf8)
{
    // The reply holds invalid bytes 0xff 0xfe, a lone 0xc3 lead byte, and an img with an onerror
    // attribute. Each invalid byte comes out as U+FFFD (EF BF BD) and the img keeps no attributes.
    // The direct post carries the same cleaned content.
    FakeDataService service(Reply::Json("{\"retcode\":1,\"data\":[{\"content\":"
                                        "\"<p>a\xff\xfe<img src=x onerror=alert(1)></p>\","
                                        "\"authors\":\"\xc3\"}]}"));
    ASSERT_TRUE(service.ok());
    std::string conf = dir_.at("conf");
    ASSERT_EQ(mkdir(conf.c_str(), 0700), 0);
    WriteFile(conf + "/ZUDEZ45.xml",
              "<root><posttype>multipart/form-data; boundary=XYZ</posttype>"
              "<postparam name=\"body\" value=\"$VEKKX${content}\"/></root>");
    std::string request = MakeRequest(service.Home(), kTarget, "1");
    RunResult run = RunCli(dir_, {"--conf", conf, "-"}, &request);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The whole of stdout, not only the parsed members, must be valid UTF-8.
    EXPECT_TRUE(utf8_is_valid(run.out.data(), run.out.size())) << run.out;
    Lines lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    const std::string inert = "<p>a\xef\xbf\xbd\xef\xbf\xbd<img></p>";
    const cJSON *article = Member(lines[0], "article");
    EXPECT_EQ(String(article, "content"), inert);
    EXPECT_EQ(String(article, "authors"), "\xef\xbf\xbd");
    EXPECT_EQ(String(lines[0], "post_body"),
              "--XYZ\r\nContent-Disposition: form-data; name=\"body\"\r\n\r\n" + inert +
                  "\r\n--XYZ--");
}

// A FIFO in place of the site configuration is reported as not a regular file and skipped; the
// target is still printed and the run exits with 0.
TEST_F(CorvanaCli, FifoConfigurationIsSkippedWithAMessage)
{
    FakeDataService service(Reply::Json(kArticleReply));
    ASSERT_TRUE(service.ok());
    std::string conf = dir_.at("conf");
    ASSERT_EQ(mkdir(conf.c_str(), 0700), 0);
    ASSERT_EQ(mkfifo((conf + "/ZUDEZ45.xml").c_str(), 0600), 0);
    std::string request = MakeRequest(service.Home(), kTarget, "0");
    RunResult run = RunCli(dir_, {"--conf", conf, "-"}, &request);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("ZUDEZ45.xml: not a regular file"), std::string::npos) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 1u);
}

// A reply under the 32 MiB limit made of empty pictures on the platform host,
// each of which the picture proxy address would grow about eight times.
TEST_F(CorvanaCli, PictureBombIsRefusedWithinTheMemoryBound)
{
    // In the JSON each picture is 14 bytes, 32.2 million bytes in all, under the 32 MiB (33 554
    // 432-byte) reply limit; decoded, each is 12 bytes.
    std::string content;
    for (int i = 0; i < 2300000; i++)
        content += "<img src=\\\"\\\">";
    FakeDataService service(
        Reply::Json("{\"retcode\":1,\"data\":[{\"content\":\"" + content + "\"}]}"));
    // The reply has been built from content, so the test's own copy is released.
    content.clear();
    content.shrink_to_fit();
    ASSERT_TRUE(service.ok());
    std::string request =
        MakeRequest(service.Home(), R"({"url":"https://mp.weixin.qq.com/s/bomb"})", "0");
    RunResult run = RunCli(dir_, {"-"}, &request);
    // Refusal shows as state -2 with LUM_CODE_TOO_BIG and an emptied article content, while the
    // run still ends with exit code 3.
    EXPECT_EQ(run.exit_code, 3) << run.err;
    Lines lines(run.out);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(Number(lines[0], "state"), -2);
    EXPECT_EQ(Number(lines[0], "error_code"), LUM_CODE_TOO_BIG);
    EXPECT_EQ(String(Member(lines[0], "article"), "content"), "");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers' shadow memory would count against the bound.
    EXPECT_LT(run.peak_resident_kib, 200 * 1024);
#endif
    // The peak is printed in MiB even when the bound is not checked.
    std::cout << "corvana-cli peak resident memory: " << run.peak_resident_kib / 1024 << " MiB\n";
}

} // namespace
