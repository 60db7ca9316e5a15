// The shipped fill profiles against the real CMSs: for each, a request with
// the profile (plus a test-only script that presses save, and for WordPress
// one that logs in on the login page) and three articles of the demo's data
// service is handed to Corvana headless. The article saved in the CMS is read
// back through the CMS's own interface and compared with the article as
// Corvana prepares it (corvana-cli on the same request).
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <vector>

namespace {

using e2e::Json;
using e2e::Text;

// Bound on the wait for each saved article, used by Saved; a CMS that never saves an article fails
// after this long, not by hanging.
constexpr int kSaveLimitMs = 180000;

// Articles of the demo's data service: Chinese text, pictures (those of the
// first through the data service), a page separator, keywords, and one with
// every construct the profiles turn into markup.
constexpr const char kSampler[] = "图书馆的新规则";
// Each row is the target's url, title and hkey, in that order. The hkey becomes the DokuWiki page
// name "reprints:<hkey>". The third title is kSampler, and the test finds the sampler article by
// that title.
const char *const kArticles[][3] = {
    {"https://mp.weixin.qq.com/s/corvana-demo-garden", "春日的城市花园：社区里长出的绿色角落",
     "5f1c2a9e0b7d4c3a"},
    {"https://news.example.com/tech/robot-librarian.html", "图书馆里的机器人管理员",
     "8d03e6b1f2a94c70"},
    {"https://news.example.com/culture/library-rules.html", kSampler, "3c9e51d07a2b4f68"},
};

// Percent-encodes every byte except ASCII letters, digits and "-_.~/". Each byte of a multi-byte
// UTF-8 character is encoded on its own, and '/' is kept so "Reprints/<title>" stays one MediaWiki
// subpage title.
std::string UrlEncoded(const std::string &text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits, then the low four, each as an uppercase hex digit: byte 0xE5
            // gives "%E5", a space gives "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Compact JSON text of the item, copied into a std::string before cJSON's buffer is freed; a null
// from printing yields "".
std::string Printed(const cJSON *item)
{
    char *text = cJSON_PrintUnformatted(item);
    std::string copy = text ? text : "";
    cJSON_free(text);
    return copy;
}

// What a reader sees of the prepared article: the text of each paragraph,
// the picture addresses and the number of page separators.
struct ArticleView {
    std::vector<std::string> paragraphs;
    std::vector<std::string> pictures;
    // Pages are one more than the number of separators, so an article without "<hr>" has one page.
    int pages = 1;
};

std::string WithoutEntities(std::string text)
{
    // Entities are replaced one kind at a time across the whole text, with "&amp;" last, so
    // "&amp;lt;" becomes "&lt;" and not "<".
    const char *const entities[][2] = {{"&lt;", "<"},  {"&gt;", ">"},   {"&quot;", "\""},
                                       {"&#39;", "'"}, {"&#039;", "'"}, {"&#038;", "&"},
                                       {"&amp;", "&"}};
    for (const auto &entity : entities)
        text = e2e::Replace(text, entity[0], entity[1]);
    return text;
}

// The text a reader sees of HTML.
std::string TextOf(const std::string &html)
{
    // Tags are stripped before entities are decoded, so escaped text such as "&lt;b&gt;" survives
    // as the visible text "<b>" and is not removed as a tag.
    return WithoutEntities(std::regex_replace(html, std::regex("<[^>]*>"), ""));
}

// Builds the reference view from the prepared HTML. Paragraphs come from non-greedy "<p>...</p>"
// matches, reduced to their visible text; empty ones, such as a paragraph holding only a picture,
// are dropped. Pictures come from each img src, decoded.
ArticleView ViewOf(const std::string &html)
{
    ArticleView view;
    const std::regex paragraph("<p>(.*?)</p>"), picture("<img src=\"([^\"]*)\"");
    for (std::sregex_iterator it(html.begin(), html.end(), paragraph), end; it != end; ++it) {
        const std::string text = TextOf((*it)[1].str());
        if (!text.empty())
            view.paragraphs.push_back(text);
    }
    for (std::sregex_iterator it(html.begin(), html.end(), picture), end; it != end; ++it)
        view.pictures.push_back(WithoutEntities((*it)[1].str()));
    // Only the exact text "<hr>" counts. Resuming at at + 1 counts each occurrence once.
    for (size_t at = html.find("<hr>"); at != std::string::npos; at = html.find("<hr>", at + 1))
        view.pages++;
    return view;
}

// The page as the CMS shows it has the paragraphs, in order, and the
// pictures.
void ExpectBodyShown(const std::string &shown, const ArticleView &view)
{
    // Each paragraph is searched from the end of the previous match, which enforces order. After a
    // miss, "from" stays put, so the later paragraphs are still checked against the rest of the
    // page.
    const std::string text = TextOf(shown);
    size_t from = 0;
    for (const std::string &paragraph : view.paragraphs) {
        const size_t at = text.find(paragraph, from);
        EXPECT_NE(at, std::string::npos) << "missing or out of order: " << paragraph << "\nin\n"
                                         << shown;
        if (at != std::string::npos)
            from = at + paragraph.size();
    }
    // Pictures are only required to appear somewhere in the decoded page, in any order.
    for (const std::string &picture : view.pictures)
        EXPECT_NE(WithoutEntities(shown).find(picture), std::string::npos) << picture << "\nin\n"
                                                                           << shown;
}

// The sampler article as the CMS shows it: every construct became the
// CMS's own, and text that reads as markup stayed text.
void ExpectSamplerShown(const std::string &shown, bool bold_as_b)
{
    // Searches the raw HTML, not its visible text, since these checks are about markup.
    const auto has = [&](const char *pattern) {
        return std::regex_search(shown, std::regex(pattern));
    };
    // A heading of level 2 to 6, which may have empty or wrapping spans before its text.
    EXPECT_TRUE(has("<h[2-6][^>]*>(<span[^>]*>(</span>)?)*整理规则")) << shown;
    // The caller passes bold_as_b only for MediaWiki; every other CMS must show strong and em.
    EXPECT_NE(shown.find(bold_as_b ? "<b>新书</b>" : "<strong>新书</strong>"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find(bold_as_b ? "<i>入口</i>" : "<em>入口</em>"), std::string::npos) << shown;
    EXPECT_TRUE(has("href=\"https://news.example.com/library/rules.html\"[^>]*>借阅规则</a>"))
        << shown;
    // The nested list inside its item (no "</li" between), then the ordered
    // one.
    const char *const nested = "<li[^>]*>(\\s|<[^>]*>)*第一层：期刊"
                               "(\\s|<(?!/li)[^>]*>)*<ul[^>]*>(\\s|<[^>]*>)*当月的期刊";
    // The lookahead (?!/li) forbids a closing li between the item's text and the inner ul, so the
    // list must be nested inside the item rather than follow it.
    EXPECT_TRUE(has(nested)) << shown;
    EXPECT_TRUE(has("<ol[^>]*>(\\s|<[^>]*>)*先登记")) << shown;
    // Visible text must still hold these literal strings, so "<b>不是粗体</b>" is found only if the
    // page escaped it instead of making it bold.
    EXPECT_NE(TextOf(shown).find("a**b**c、[[不是链接]]、{{不是图片}}、<b>不是粗体</b>"),
              std::string::npos)
        << shown;
}

// Occurrences may overlap, because the search resumes one past each match: "aaa" holds "aa" twice.
int Count(const std::string &text, const std::string &part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// The parameter is the server name handed to cms_server.py; ProfileName maps it to a profile file.
class CmsProfileTest : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override
    {
        // As a subreaper, this process adopts descendants whose parents exit. That lets TearDown
        // wait on the pid that corvana-handoff reports.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_TRUE(dir_.ok());
        ASSERT_GT(data_.port(), 0) << data_.log();
        cms_ = std::make_unique<e2e::PortServer>(
            std::vector<std::string>{PYTHON3_PATH, std::string(CMS_TEST_DIR) + "/cms_server.py",
                                     GetParam(), "--dir", dir_.at("cms"), "--port-file",
                                     dir_.at("cms.port")},
            dir_.at("cms.port"), dir_.at("cms.log"), 240000);
        // Exit code 77 from the CMS server skips the test, unless CORVANA_REQUIRE_SERVERS is "1".
        // Any other failure to start fails the test with the server's log.
        if (cms_->port() <= 0) {
            const char *require = std::getenv("CORVANA_REQUIRE_SERVERS");
            const bool required = require && std::string(require) == "1";
            if (cms_->exit_code() == 77 && !required)
                GTEST_SKIP() << cms_->log();
            FAIL() << GetParam() << " did not start:\n" << cms_->log();
        }

        program_ = e2e::InstallHeadlessProgram(dir_, "corvana-cms");
    }

    void TearDown() override
    {
        // pid_ is set only by HandOff. The process gets SIGTERM, and if it has not exited within
        // WaitFor's bound, SIGKILL and a blocking wait.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            if (!e2e::WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; })) {
                kill(pid_, SIGKILL);
                waitpid(pid_, nullptr, 0);
            }
        }
        // Runs on every teardown, whether or not a handoff took place.
        shm_unlink(program_.section.c_str());
    }

    // The CMS's profile: "wordpress-classic" is WordPress with the classic
    // editor.
    std::string ProfileName() const
    {
        const std::string cms = GetParam();
        // Without a '-', find gives npos and substr keeps the whole name, so "dokuwiki" stays
        // "dokuwiki".
        return cms.substr(0, cms.find('-'));
    }

    std::string Origin() const { return "http://127.0.0.1:" + std::to_string(cms_->port()); }

    // The request: the shipped profile pointed at the test's CMS, with the
    // test-only scripts added, and the articles.
    std::string Request() const
    {
        const std::string name = ProfileName();
        Json profile(e2e::ReadFile(std::string(PROFILES_DIR) + "/" + name + ".json"));
        EXPECT_TRUE(profile.ok()) << name << ".json is not JSON";
        cJSON *cms = cJSON_Duplicate(cJSON_GetObjectItemCaseSensitive(profile.root(), "cms"), 1);
        const std::string edit_url =
            std::regex_replace(Text(cms, "editUrl"), std::regex("^https?://[^/]*"), Origin());
        cJSON_ReplaceItemInObject(cms, "editUrl", cJSON_CreateString(edit_url.c_str()));
        cJSON *code = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(cms, "fillin"), "code");
        const std::string script_dir = CMS_TEST_DIR;
        std::string before = Text(code, "before");
        // The login script goes before the profile's own "before" code, and the save script after
        // its "after" code. Login runs first and save runs last.
        if (name == "wordpress")
            before = e2e::ReadFile(script_dir + "/wordpress-login.js") + before;
        const std::string after =
            Text(code, "after") +
            e2e::ReadFile(script_dir +
                          (name == "wordpress" ? "/wordpress-save.js" : "/wiki-save.js"));
        cJSON_ReplaceItemInObject(code, "before", cJSON_CreateString(before.c_str()));
        cJSON_ReplaceItemInObject(code, "after", cJSON_CreateString(after.c_str()));

        // The duplicated cms subtree belongs to the request once added below, and cJSON_Delete
        // frees both together; the profile keeps its own tree.
        cJSON *request = cJSON_CreateObject();
        cJSON_AddStringToObject(request, "type", "REPRINT");
        cJSON *data = cJSON_AddObjectToObject(request, "data");
        cJSON *core = cJSON_AddObjectToObject(data, "core");
        cJSON_AddStringToObject(core, "home",
                                ("http://127.0.0.1:" + std::to_string(data_.port())).c_str());
        cJSON_AddStringToObject(core, "tid", "corvana-demo-tid");
        cJSON_AddStringToObject(cJSON_AddObjectToObject(core, "api"), "rtt_url", "/api/article");
        cJSON *targets = cJSON_AddArrayToObject(data, "target");
        for (const auto &article : kArticles) {
            cJSON *target = cJSON_CreateObject();
            cJSON_AddStringToObject(target, "url", article[0]);
            cJSON_AddStringToObject(target, "title", article[1]);
            cJSON_AddStringToObject(target, "hkey", article[2]);
            cJSON_AddItemToArray(targets, target);
        }
        cJSON_AddItemToObject(data, "cms", cms);
        const std::string text = Printed(request);
        cJSON_Delete(request);
        return text;
    }

    // The articles as Corvana prepares them for this request, by title.
    std::map<std::string, Json> Prepared(const std::string &request_file)
    {
        // Runs corvana-cli with TZ=UTC. Each output line is one target's JSON, keyed by its
        // article's urltitle. A repeated title would keep only the first, which the test's size
        // check of 3 catches.
        const e2e::RunResult run = e2e::Run({CORVANA_CLI, request_file}, "", {"TZ=UTC"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        std::map<std::string, Json> articles;
        std::istringstream lines(run.out);
        for (std::string line; std::getline(lines, line);) {
            Json target(line);
            const cJSON *article = cJSON_GetObjectItemCaseSensitive(target.root(), "article");
            articles.emplace(Text(article, "urltitle"), Json(Printed(article)));
        }
        return articles;
    }

    void HandOff(const std::string &request_file)
    {
        const e2e::RunResult run =
            e2e::Run({program_.dir + "/corvana-handoff", request_file}, "", program_.env);
        ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
        const size_t at = run.out.find("(pid ");
        ASSERT_NE(at, std::string::npos) << run.out;
        // The pid follows "(pid " in the output; the offset 5 skips exactly those five characters.
        pid_ = static_cast<pid_t>(atol(run.out.c_str() + at + 5));
    }

    // Reads one saved article back (bounded wait); "" when it never came.
    template <typename Read> std::string Saved(Read read)
    {
        std::string saved;
        // The assignment inside the predicate keeps the latest read; on time-out the empty last
        // read is returned.
        e2e::WaitFor([&] { return !(saved = read()).empty(); }, kSaveLimitMs);
        return saved;
    }

    // Members initialize in declaration order, so dir_ exists before data_, which is built in it.
    TempDir dir_{"corvana_cms"};
    e2e::DemoServer data_{"data_service.py", dir_};
    std::unique_ptr<e2e::PortServer> cms_;
    e2e::HeadlessProgram program_;
    pid_t pid_ = -1;
};

TEST_P(CmsProfileTest, FillsAndSavesEveryArticle)
{
    const std::string cms = ProfileName();
    const std::string request_file = dir_.at("request.json");
    e2e::WriteFile(request_file, Request());
    // The reference articles come from corvana-cli before the handoff, so both read the same
    // request file.
    std::map<std::string, Json> prepared = Prepared(request_file);
    ASSERT_EQ(prepared.size(), 3u);
    HandOff(request_file);

    for (const auto &entry : prepared) {
        const std::string &title = entry.first;
        const cJSON *article = entry.second.root();
        const ArticleView view = ViewOf(Text(article, "content"));
        SCOPED_TRACE(title);
        std::string shown; // the saved article as the CMS shows it
        if (cms == "dokuwiki") {
            const std::string page = "reprints:" + Text(article, "hkey");
            const std::string saved = Saved([&] {
                // A page that does not exist yet answers with the wiki's HTML.
                const auto raw = cms_->Get("/doku.php?id=" + page + "&do=export_raw");
                // The raw export must not start with "<!DOCTYPE"; until the page exists, the wiki
                // answers with an HTML page instead.
                return raw && raw->rfind("<!DOCTYPE", 0) != 0 ? *raw : std::string();
            });
            ASSERT_FALSE(saved.empty()) << page << " was never saved\n" << cms_->log();
            // The saved text must begin with the title as a top-level heading followed by a blank
            // line.
            EXPECT_EQ(saved.rfind("====== " + title + " ======\n\n", 0), 0u) << saved;
            shown = cms_->Get("/doku.php?id=" + page + "&do=export_xhtmlbody").value_or("");
            // A picture whose address contains '?' must be written with "?}}" at its end; others
            // close with "}}".
            for (const std::string &picture : view.pictures)
                EXPECT_NE(saved.find("{{" + picture +
                                     (picture.find('?') != std::string::npos ? "?}}" : "}}")),
                          std::string::npos)
                    << saved;
            // One "----" line per separator, which is pages - 1.
            EXPECT_EQ(Count(saved, "\n----\n"), view.pages - 1) << saved;
            EXPECT_NE(saved.find("来源：[[" + Text(article, "urlname") + "|" +
                                 Text(article, "sitename") + "]]　作者：" +
                                 Text(article, "authors") + "　" + Text(article, "urltime")),
                      std::string::npos)
                << saved;
        } else if (cms == "mediawiki") {
            const std::string page = "Reprints/" + title;
            const std::string saved = Saved([&] {
                // With formatversion=2, pages is an array; the content sits at
                // pages[0].revisions[0].slots.main.content.
                Json answer(cms_->Get("/api.php?action=query&prop=revisions&rvprop=content&"
                                      "rvslots=main&format=json&formatversion=2&titles=" +
                                      UrlEncoded(page))
                                .value_or("{}"));
                const cJSON *pages = cJSON_GetObjectItemCaseSensitive(
                    cJSON_GetObjectItemCaseSensitive(answer.root(), "query"), "pages");
                const cJSON *revision = cJSON_GetArrayItem(
                    cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(pages, 0), "revisions"), 0);
                const cJSON *slots = cJSON_GetObjectItemCaseSensitive(revision, "slots");
                return Text(cJSON_GetObjectItemCaseSensitive(slots, "main"), "content");
            });
            ASSERT_FALSE(saved.empty()) << page << " was never saved\n" << cms_->log();
            Json parsed(cms_->Get("/api.php?action=parse&prop=text&format=json&formatversion=2&"
                                  "page=" +
                                  UrlEncoded(page))
                            .value_or("{}"));
            // The rendered HTML from the parse API is what the common checks compare against.
            shown = Text(cJSON_GetObjectItemCaseSensitive(parsed.root(), "parse"), "text");
            // Each picture must appear as an external link with the text 图片.
            for (const std::string &picture : view.pictures)
                EXPECT_NE(saved.find("[" + picture + " 图片]"), std::string::npos) << saved;
            EXPECT_EQ(Count(saved, "\n----\n"), view.pages - 1) << saved;
            EXPECT_NE(saved.find("来源：[" + Text(article, "urlname") + " " +
                                 Text(article, "sitename") + "]"),
                      std::string::npos)
                << saved;
        } else {
            // WordPress publishes the post before it assigns its tags, one
            // by one: a post seen with fewer tags than keywords is read again
            // for a while.
            const int keyword_count = static_cast<int>(Count(Text(article, "keywords"), ",")) + 1;
            // Holds the matching post's JSON for the date, excerpt and tag checks after the wait.
            Json post("{}");
            // Time the post was first seen. For up to 15 s after that, a post with too few tags is
            // treated as unsaved. Afterwards it is accepted, so a tag mismatch shows in the
            // comparison below instead of as a time-out.
            long long seen_at = 0;
            const std::string saved = Saved([&] {
                // Only the first 20 posts are searched for the title.
                Json posts(cms_->Get("/?rest_route=/wp/v2/posts&per_page=20").value_or("[]"));
                const cJSON *item = nullptr;
                cJSON_ArrayForEach(item, posts.root())
                {
                    const cJSON *rendered = cJSON_GetObjectItemCaseSensitive(item, "title");
                    if (Text(rendered, "rendered") != title)
                        continue;
                    seen_at = seen_at ? seen_at : e2e::NowMs();
                    if (cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(item, "tags")) <
                            keyword_count &&
                        e2e::NowMs() - seen_at < 15000)
                        return std::string();
                    post = Json(Printed(item));
                    return Text(cJSON_GetObjectItemCaseSensitive(item, "content"), "rendered");
                }
                return std::string();
            });
            ASSERT_FALSE(saved.empty()) << title << " was never published\n" << cms_->log();
            shown = saved;
            // "<hr" matches any form of the rule the editor writes, such as "<hr />".
            EXPECT_EQ(Count(saved, "<hr"), view.pages - 1) << saved;
            // The post's date must equal urltime exactly as corvana-cli printed it under TZ=UTC.
            EXPECT_EQ(Text(post.root(), "date"), Text(article, "urltime"));
            const std::string excerpt =
                Text(cJSON_GetObjectItemCaseSensitive(post.root(), "excerpt"), "rendered");
            EXPECT_NE(excerpt.find(Text(article, "abstract")), std::string::npos)
                << excerpt << Printed(post.root());
            // Maps tag ids to names from the first 100 tags.
            std::map<int, std::string> tag_names;
            Json tags(cms_->Get("/?rest_route=/wp/v2/tags&per_page=100").value_or("[]"));
            const cJSON *tag = nullptr;
            cJSON_ArrayForEach(tag, tags.root())
            {
                tag_names[cJSON_GetObjectItemCaseSensitive(tag, "id")->valueint] =
                    Text(tag, "name");
            }
            std::set<std::string> names, keywords;
            const cJSON *id = nullptr;
            cJSON_ArrayForEach(id, cJSON_GetObjectItemCaseSensitive(post.root(), "tags"))
            {
                // An id missing from the map inserts and yields "", which then fails the
                // comparison with the keywords.
                names.insert(tag_names[id->valueint]);
            }
            // Keywords are split on ',' with no trimming, the same split that gave keyword_count.
            std::istringstream list(Text(article, "keywords"));
            for (std::string keyword; std::getline(list, keyword, ',');)
                keywords.insert(keyword);
            EXPECT_EQ(names, keywords) << Printed(post.root());
        }
        ExpectBodyShown(shown, view);
        // Only the sampler's title gets the markup checks; MediaWiki is expected to show b and i.
        if (title == kSampler)
            ExpectSamplerShown(shown, cms == "mediawiki");
    }
}

INSTANTIATE_TEST_SUITE_P(Cms, CmsProfileTest,
                         ::testing::Values("dokuwiki", "mediawiki", "wordpress",
                                           "wordpress-classic"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Turns "wordpress-classic" into "wordpress_classic", since test
                             // names must be letters, digits or underscores.
                             return e2e::Replace(info.param, "-", "_");
                         });

} // namespace
