// The local article service over HTTP: the worker's own client and
// corvana-cli post the data service's form and get the article read from a
// loopback web site, or a refusal.
#include "article_fetch.h"
#include "article_reader.h"
#include "article_service.h"
#include "assist_records.h"
#include "lum_http.h"
#include "nox_socket.h"
#include "page_files.h"
#include "page_server.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Calls nox_socket_initialize once before any test runs. It is registered through the
// namespace-scope constant below, whose initializer runs before main starts the tests.
class SocketEnvironment : public ::testing::Environment {
  public:
    void SetUp() override { nox_socket_initialize(); }
};
const auto *const socket_environment = ::testing::AddGlobalTestEnvironment(new SocketEnvironment);

// Builds the string from the stored length, so the text need not be NUL-terminated. A null text
// gives an empty string.
std::string Text(const nox_string &text)
{
    return text.text ? std::string(text.text, static_cast<size_t>(text.length)) : std::string();
}

void Set(nox_string *text, const std::string &value)
{
    nox_string_copy(text, value.c_str(), static_cast<int32_t>(value.size()));
}

// The search resumes one byte past each hit, so overlapping matches are counted too.
size_t Count(const std::string &text, const std::string &part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A web site of saved pages and the service in front of it; Fetch posts the
// form for one address the way the worker does.
class ArticleServiceTest : public ::testing::Test {
  protected:
    // Registers the site's pages, starts the service on a system-chosen port and points the
    // endpoint at it. Each test then fetches through real HTTP on loopback.
    void SetUp() override
    {
        ASSERT_TRUE(site.ok());
        site.add("/news/xinwen.html", page_file("xinwen.html"));
        site.redirect("/moved", 302, "/news/xinwen.html");
        // The three serial pages are served as GBK. The first path is then registered again, so
        // its entry, now carrying a Set-Cookie header, replaces the one added in this loop.
        for (const char *name : {"serial.html", "serial_2.html", "serial_3.html"})
            site.add(std::string("/wenhua/") + name, to_gbk(page_file(name)), "text/html");
        // The first page sets a session cookie; the later pages need it.
        PageServer::Page first;
        first.body = to_gbk(page_file("serial.html"));
        first.set_cookie = "reader=42; Path=/";
        site.add("/wenhua/serial.html", first);
        FetchLimits limits;
        limits.allow_private = true; // the site is on loopback
        std::string error;
        // Port 0 lets the service pick a free port, which is read back through service.port().
        ASSERT_TRUE(service.start(0, limits, error)) << error;
        lum_http_init(&http);
        http.socket->recv_timeout = 30;
        service_endpoint_init(&endpoint);
        Set(&endpoint.home, "http://127.0.0.1:" + std::to_string(service.port()));
        Set(&endpoint.rtt_url, "/api/article");
        Set(&endpoint.tid, "local");
        reprint_target_init(&target);
    }
    void TearDown() override
    {
        reprint_target_term(&target);
        service_endpoint_term(&endpoint);
        lum_http_term(&http);
    }

    // Resets target to a fresh record before each fetch, so cases run in one test do not inherit
    // the previous state, error or article. Returns fetch_article's code: 0 on success, otherwise
    // the refusal code.
    int32_t Fetch(const std::string &url)
    {
        reprint_target_term(&target);
        reprint_target_init(&target);
        target.state = kTargetToFetch;
        Set(&target.article.urlname, url);
        Set(&target.article.hkey, "5f1c2a9e");
        return fetch_article(&endpoint, &target, &http);
    }

    PageServer site;
    ArticleService service;
    lum_http http;
    ServiceEndpoint endpoint;
    ReprintTarget target;
};

TEST_F(ArticleServiceTest, ArticleAfterRedirectWithEveryField)
{
    ASSERT_EQ(Fetch(site.url("/moved")), 0) << Text(target.error_text);
    EXPECT_EQ(target.state, kTargetFetched);
    EXPECT_EQ(http.response.coding, LUM_CODING_GZIP) << "the reply is gzip-coded when asked";
    const ArticleRecord &article = target.article;
    EXPECT_EQ(Text(article.urlname), site.url("/moved")) << "the request's address stays";
    EXPECT_EQ(Text(article.hkey), "5f1c2a9e");
    EXPECT_EQ(Text(article.urltitle), "城市河道变身滨水公园 周末游客量翻番");
    // 1712539800000 ms divided by 1000 gives the 1712539800 kept here.
    EXPECT_EQ(Text(article.urltime), "1712539800") << "milliseconds on the wire, seconds kept";
    EXPECT_EQ(Text(article.srcname), "东江日报");
    EXPECT_EQ(Text(article.authors), "李明");
    EXPECT_EQ(Text(article.keywords), "河道治理;滨水公园;城市更新;周末");
    EXPECT_EQ(Text(article.imageflag), "1");
    EXPECT_EQ(Text(article.pagecount), "1");
    // The picture address is made absolute against the loopback site, so it carries the site's
    // host and port.
    EXPECT_NE(Text(article.content).find(site.url("/pics/2024/river.jpg")), std::string::npos);
}

// Three GBK pages are joined into one body. Two page tags separate the three page texts, each text
// appears once and in order, and the pager's link text is left out.
TEST_F(ArticleServiceTest, PagesOfASplitGbkArticleAreJoinedWithThePageTag)
{
    ASSERT_EQ(Fetch(site.url("/wenhua/serial.html")), 0) << Text(target.error_text);
    std::string content = Text(target.article.content);
    EXPECT_EQ(Count(content, kPageTag), 2u) << content;
    for (const char *page : {"这是第1页的正文", "这是第2页的正文", "这是第3页的正文"})
        EXPECT_EQ(Count(content, page), 1u) << page << " in " << content;
    EXPECT_LT(content.find("第1页"), content.find("第2页"));
    EXPECT_LT(content.find("第2页"), content.find("第3页"));
    EXPECT_EQ(content.find("下一页"), std::string::npos) << "the pager is not article text";
    EXPECT_EQ(Text(target.article.pagecount), "3");
    EXPECT_EQ(Text(target.article.srcname), "东江晚报");
    EXPECT_EQ(Text(target.article.urltitle), "古镇老街的手艺人");
    // The Set-Cookie value reader=42; Path=/ must come back on the third page's request as just
    // reader=42.
    EXPECT_EQ(site.cookie_sent("/wenhua/serial_3.html"), "reader=42")
        << "later pages are fetched in the first page's session";
    EXPECT_EQ(site.hits("/wenhua/serial.html"), 1) << "the pager's link back is not followed";
}

// Each bad address, failed fetch, redirect loop and non-article page must be refused with its own
// code. The target must also be in the refused state and carry the same code in error_code.
TEST_F(ArticleServiceTest, RefusalsCarryACodeAndAChineseMessage)
{
    // These two paths redirect to each other, so following them never reaches a page.
    site.redirect("/loop-a", 302, "/loop-b");
    site.redirect("/loop-b", 301, "/loop-a");
    site.add("/picture.png", "\x89PNG\r\n", "image/png");
    site.add("/empty", "", "text/html");
    site.add("/index", page_file("index.html"));
    site.add("/login", page_file("login.html"));
    struct Case {
        std::string url;
        int code;
    } cases[] = {
        {"", kRefusedNoAddress},
        {"ftp://example.com/a.html", kRefusedBadAddress},
        {"javascript:alert(1)", kRefusedBadAddress},
        {site.url("/missing"), kRefusedFetchFailed},
        {site.url("/loop-a"), kRefusedRedirectLoop},
        {site.url("/picture.png"), kRefusedNotHtml},
        {site.url("/empty"), kRefusedEmptyPage},
        {site.url("/index"), kRefusedNoArticle},
        {site.url("/login"), kRefusedNoArticle},
        {"http://127.0.0.1:1/nothing-listens", kRefusedFetchFailed},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Fetch(c.url), c.code) << c.url;
        EXPECT_EQ(target.state, kTargetRefused) << c.url;
        EXPECT_EQ(target.error_code, c.code) << c.url;
        std::string message = Text(target.error_text);
        // A lead byte of 0xE4 or higher starts a UTF-8 character at U+4000 or above, where the
        // common Chinese characters lie. The message must open with such a character and hold more
        // than six bytes.
        EXPECT_TRUE(message.size() > 6 && static_cast<unsigned char>(message[0]) >= 0xE4)
            << c.url << ": " << message;
    }
    // target still holds the last case, the address with nothing listening, so this is that fetch
    // failure's message.
    EXPECT_NE(Text(target.error_text).find("文章页面无法获取"), std::string::npos);
}

// A second service runs with default limits. The loopback site, localhost, a 10.x address, IPv6
// loopback and a link-local address must all be refused before any request is made, which the
// site's hit count of zero shows.
TEST_F(ArticleServiceTest, PrivateAddressesAndHugePagesAreRefusedByDefault)
{
    ArticleService strict;
    std::string error;
    FetchLimits limits;
    ASSERT_TRUE(strict.start(0, limits, error)) << error;
    Set(&endpoint.home, "http://127.0.0.1:" + std::to_string(strict.port()));
    for (const std::string &url :
         {site.url("/news/xinwen.html"), std::string("http://localhost/"),
          std::string("http://10.1.2.3/a.html"), std::string("http://[::1]/a.html"),
          std::string("http://169.254.169.254/latest/meta-data/")}) {
        EXPECT_EQ(Fetch(url), kRefusedPrivateAddress) << url;
        EXPECT_EQ(site.hits("/news/xinwen.html"), 0) << url;
    }

    // read_article is called directly here, without the HTTP service in between.
    ArticleReply reply = read_article({"http://192.168.1.1/", "", ""}, limits);
    EXPECT_EQ(reply.retcode, kRefusedPrivateAddress) << "the library refuses them too";

    // Bigger than the bound: refused, not held.
    site.add("/huge", "<html><body><p>" + std::string(1024 * 1024, 'x') + "</p></body></html>");
    // 256 KiB is 262144 bytes, while the page body holds 1048576 bytes of x plus markup.
    // allow_private is set so the size bound, not the address check, is what refuses the page.
    FetchLimits small;
    small.max_bytes = 256 * 1024;
    small.allow_private = true;
    reply = read_article({site.url("/huge"), "", ""}, small);
    EXPECT_EQ(reply.retcode, kRefusedTooLarge) << reply.retmsg;
}

// A form whose urlname alone is 102400 bytes is posted straight to the service address, bypassing
// fetch_article. lum_http_post must report failure.
TEST_F(ArticleServiceTest, OversizedFormIsRejected)
{
    Set(&target.article.urlname, "");
    std::string body = "ctype=2&tid=local&urlname=" + std::string(100 * 1024, 'a');
    nox_string reply;
    nox_string_init(&reply);
    std::string url = Text(endpoint.home) + "/api/article";
    EXPECT_NE(lum_http_post(&http, url.c_str(), body.c_str(), &reply), 0);
    EXPECT_EQ(LUM_STATUS_CODE(http.response.status_word), 5413u) << "HTTP 413";
    nox_string_term(&reply);
}

// corvana-cli with a request naming the fixed local address: the tool
// serves it in-process, no step from the user.
TEST_F(ArticleServiceTest, CorvanaCliServesTheLocalAddressItself)
{
    // mkdtemp fills in the XXXXXX in place, and the buffer then names the new directory.
    char dir_template[] = "/tmp/corvana_articles_XXXXXX";
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    // Only the target url comes from the loopback site. The keywords limit of 3, the comma
    // splitter and the %Y-%m-%d time format shape the expected fields checked below.
    std::string request =
        R"({"type":"REPRINT","data":{"core":{"home":"http://127.0.0.1:47380","tid":"local",)"
        R"("api":{"rtt_url":"/api/article"}},"target":[{"url":")" +
        site.url("/news/xinwen.html") +
        R"(","title":"t","hkey":"k1"}],"cms":{"class":"0","content":{"keywords":3,)"
        R"("keywordSplitter":",","timeFormat":"%Y-%m-%d","pageSeparator":"<hr>"},)"
        R"("editUrl":"http://cms.invalid/edit"}}})";
    {
        FILE *file = fopen((dir + "/request.json").c_str(), "w");
        ASSERT_NE(file, nullptr);
        fputs(request.c_str(), file);
        fclose(file);
    }
    // The child sends its stdout to dir/out, allows private addresses because the site is on
    // loopback, and sets TZ to Asia/Shanghai so the date prints in Beijing time. Exit code 121 is
    // reached only when execl fails.
    pid_t child = fork();
    if (child == 0) {
        int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        setenv("CORVANA_ARTICLES_ALLOW_PRIVATE", "1", 1);
        setenv("TZ", "Asia/Shanghai", 1);
        execl(CORVANA_CLI_PATH, CORVANA_CLI_PATH, (dir + "/request.json").c_str(), nullptr);
        _exit(121);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls every 20 ms for up to 60 s. After a kill, the blocking waitpid reaps the child, the
    // next WNOHANG call returns -1 instead of 0, and the loop ends with a signal status that fails
    // WIFEXITED.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limit) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream out_file(dir + "/out");
    std::string out((std::istreambuf_iterator<char>(out_file)), std::istreambuf_iterator<char>());
    // The directory is removed before the assertions, because a failing ASSERT returns from the
    // test early.
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << out;
    // stdout must parse as one JSON object whose article member holds the fields.
    cJSON *line = cJSON_Parse(out.c_str());
    ASSERT_NE(line, nullptr) << out;
    const cJSON *article = cJSON_GetObjectItem(line, "article");
    // Yields an empty string when the field is missing or is not a string.
    auto field = [&](const char *name) {
        const cJSON *item = cJSON_GetObjectItem(article, name);
        return std::string(cJSON_IsString(item) ? item->valuestring : "");
    };
    EXPECT_EQ(field("urltitle"), "城市河道变身滨水公园 周末游客量翻番");
    // 1712539800 s printed with %Y-%m-%d at UTC+8 is 2024-04-08.
    EXPECT_EQ(field("urltime"), "2024-04-08");
    // A keywords value of 3 keeps the first three of the page's four keywords, joined with the
    // comma splitter instead of semicolons.
    EXPECT_EQ(field("keywords"), "河道治理,滨水公园,城市更新");
    EXPECT_EQ(field("srcname"), "东江日报");
    EXPECT_NE(field("content").find("张阿姨笑着说"), std::string::npos);
    cJSON_Delete(line);
}

} // namespace
