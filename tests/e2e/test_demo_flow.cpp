// The whole road, headless: the demo's requests go through corvana-handoff
// (file, standard input and native messaging) to Corvana, which fetches
// the articles from the sample data service and fills the sample CMS's
// editor page, posts directly to it, or shows its error page. What arrives
// is observed at the servers: the editor page reports its field values to
// the CMS, the CMS records direct posts. The error page is read and its
// retry button pressed through the browser's debugging port.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <vector>

namespace {

using e2e::DemoServer;
using e2e::Json;
using e2e::RunResult;
using e2e::Text;

constexpr const char kGarden[] = "春日的城市花园：社区里长出的绿色角落";
constexpr const char kRobot[] = "图书馆里的机器人管理员";
constexpr const char kTeaHouse[] = "老茶馆的新客人";
constexpr const char kLate[] = "迟到的新闻";
constexpr const char kLateUrl[] = "https://news.example.com/fail/late-news.html";

class DemoFlowTest : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override
    {
        // Corvana runs in a session of its own once corvana-handoff ends;
        // as subreaper this test can still wait for it.
        ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        ASSERT_TRUE(dir_.ok());
        ASSERT_GT(data_.port(), 0) << data_.log();
        ASSERT_GT(cms_.port(), 0) << cms_.log();
        devtools_port_ = e2e::FreePort();
        ASSERT_GT(devtools_port_, 0);

        // A program folder of its own: its site configuration, its copies
        // of what it posted.
        e2e::HeadlessProgram program = e2e::InstallHeadlessProgram(dir_, "corvana-e2e");
        program_dir_ = program.dir;
        section_ = program.section;
        env_ = program.env;
        env_.push_back("QTWEBENGINE_REMOTE_DEBUGGING=127.0.0.1:" + std::to_string(devtools_port_));
        // The local article service reads the demo's web site on loopback.
        env_.push_back("CORVANA_ARTICLES_ALLOW_PRIVATE=1");
        std::filesystem::create_directories(program_dir_ + "/conf");
        if (GetParam()[0])
            std::filesystem::copy_file(std::string(DEMO_DIR) + "/conf/" + GetParam(),
                                       program_dir_ + "/conf/ZUDEZ45.xml");
    }

    void TearDown() override
    {
        StopProgram();
        shm_unlink(section_.c_str());
    }

    // Ends Corvana the way the session does, and expects a clean end.
    void StopProgram()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = -1;
        const bool ended = e2e::WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "Corvana did not end cleanly (status " << status << ")";
        pid_ = -1;
    }

    // A sample request with the servers' ports filled in.
    std::string Request(const std::string &name) const
    {
        std::string text = e2e::ReadFile(std::string(DEMO_DIR) + "/requests/" + name + ".json");
        text = e2e::Replace(text, "@DATA_PORT@", std::to_string(data_.port()));
        text = e2e::Replace(text, "@WEB_PORT@", std::to_string(web_.port()));
        return e2e::Replace(text, "@CMS_PORT@", std::to_string(cms_.port()));
    }

    RunResult Tool(const std::vector<std::string> &args, const std::string &input = "")
    {
        std::vector<std::string> argv = {program_dir_ + "/corvana-handoff"};
        argv.insert(argv.end(), args.begin(), args.end());
        return e2e::Run(argv, input, env_);
    }

    // Hands the request over from a file; the tool's report.
    std::string HandOffFile(const std::string &name)
    {
        const std::string path = dir_.at(name + ".json");
        e2e::WriteFile(path, Request(name));
        const RunResult run = Tool({path});
        EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
        NotePid(run.out);
        return run.out;
    }

    // Hands the request over as the browser does; the "result" answered.
    std::string HandOffNative(const std::string &name)
    {
        const RunResult run = Tool({"--native-messaging"}, e2e::Framed(Request(name)));
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const auto answer = e2e::Unframed(run.out);
        if (!answer) {
            ADD_FAILURE() << "unframed answer: " << run.out;
            return {};
        }
        Json json(*answer);
        EXPECT_EQ(Text(json.root(), "status"), "ok") << *answer;
        const cJSON *pid = cJSON_GetObjectItemCaseSensitive(json.root(), "pid");
        if (cJSON_IsNumber(pid) && pid_ <= 0)
            pid_ = static_cast<pid_t>(pid->valuedouble);
        return Text(json.root(), "result");
    }

    void NotePid(const std::string &report)
    {
        const size_t at = report.find("(pid ");
        if (at != std::string::npos && pid_ <= 0)
            pid_ = static_cast<pid_t>(atol(report.c_str() + at + 5));
    }

    bool ProgramRuns() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The field values the CMS's editor pages reported, by title, once
    // count pages carry content (bounded wait).
    std::map<std::string, Json> FilledPages(size_t count)
    {
        std::map<std::string, Json> pages;
        e2e::WaitFor([&] {
            pages.clear();
            const auto body = cms_.Get("/filled");
            Json list(body.value_or("[]"));
            const cJSON *page = nullptr;
            cJSON_ArrayForEach(page, list.root())
            {
                if (!Text(page, "content").empty() &&
                    Text(page, "status").find("已填好") != std::string::npos) {
                    char *copy = cJSON_PrintUnformatted(page);
                    pages.emplace(Text(page, "title"), Json(copy));
                    cJSON_free(copy);
                }
            }
            return pages.size() >= count;
        });
        return pages;
    }

    // The posts the CMS recorded, once there are count (bounded wait).
    Json Received(int count)
    {
        std::string body = "[]";
        e2e::WaitFor([&] {
            body = cms_.Get("/received").value_or("[]");
            return cJSON_GetArraySize(Json(body).root()) >= count;
        });
        return Json(body);
    }

    // Runs expression in the page whose address contains url_part, through
    // the browser's debugging port; its value as JSON text.
    std::string Evaluate(const std::string &url_part, const std::string &expression)
    {
        const RunResult run =
            e2e::Run({PYTHON3_PATH, std::string(DEMO_DIR) + "/servers/devtools.py", "--port",
                      std::to_string(devtools_port_), "evaluate", "--url", url_part, "--expression",
                      expression, "--wait", "5"});
        return run.exit_code == 0 ? run.out : std::string();
    }
    std::string ErrorPageText()
    {
        const std::string text =
            Evaluate("ErrMsg.htm", "[document.getElementById('url').textContent,"
                                   "document.getElementById('code').textContent,"
                                   "document.getElementById('message').textContent]");
        return text.find("\"\"") == std::string::npos ? text : std::string();
    }
    bool ErrorPageShown()
    {
        const auto pages = e2e::HttpGet(devtools_port_, "/json");
        return pages && pages->find("ErrMsg.htm") != std::string::npos;
    }

    // Data-service requests for address url so far.
    int Fetches(const std::string &url)
    {
        Json state(data_.Get("/requests").value_or("{}"));
        int count = 0;
        const cJSON *request = nullptr;
        cJSON_ArrayForEach(request, cJSON_GetObjectItemCaseSensitive(state.root(), "requests"))
        {
            if (Text(cJSON_GetObjectItemCaseSensitive(request, "form"), "urlname") == url)
                count++;
        }
        return count;
    }

    TempDir dir_{"corvana_e2e"};
    DemoServer data_{"data_service.py", dir_};
    DemoServer cms_{"sample_cms.py", dir_, {"--record", dir_.at("received.jsonl")}};
    DemoServer web_{"web_pages.py", dir_};
    int devtools_port_ = 0;
    std::string program_dir_;
    std::string section_;
    std::vector<std::string> env_;
    pid_t pid_ = -1;
};

class FormPostFlow : public DemoFlowTest {};
class MultipartPostFlow : public DemoFlowTest {};
class ErrorPageFlow : public DemoFlowTest {};
class LocalArticleFlow : public DemoFlowTest {};
class UnconfiguredPostFlow : public DemoFlowTest {};

TEST_P(FormPostFlow, EditorFillThenDirectPostReachTheSameInstance)
{
    const std::string report = HandOffFile("editor-fill");
    EXPECT_NE(report.find("Corvana started (pid "), std::string::npos) << report;
    ASSERT_TRUE(ProgramRuns());

    // Both articles are filled into editor tabs, each field by its rule.
    std::map<std::string, Json> pages = FilledPages(2);
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_EQ(pages.count(kGarden), 1u);
    ASSERT_EQ(pages.count(kRobot), 1u);
    const cJSON *garden = pages.at(kGarden).root();
    EXPECT_EQ(Text(garden, "author"), "林小雨");
    EXPECT_EQ(Text(garden, "source"), "城市生活观察");
    EXPECT_EQ(Text(garden, "keywords"), "城市,花园,社区,绿化,春天");
    EXPECT_EQ(Text(garden, "pubtime"), "2024-04-01 05:00");
    EXPECT_EQ(Text(garden, "category_text"), "城市生活");
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(garden, "hasimage")));
    EXPECT_EQ(Text(garden, "summary"),
              "一块闲置多年的空地，在街坊们的手里变成了开满鲜花的社区花园。");
    EXPECT_EQ(Text(garden, "status"), "Corvana 已填好，请检查后发布");
    // Platform pictures go through the data service; pages are separated
    // the CMS's way.
    const std::string content = Text(garden, "content");
    const std::string proxied = "http://127.0.0.1:" + std::to_string(data_.port()) +
                                "/picShow.do?imageurl=https%3A%2F%2Fmmbiz.qpic.cn%2Fcorvana_demo%2F"
                                "garden-2.png&amp;tid=corvana-demo-tid&amp;qx_urltime=2024/04/01";
    EXPECT_NE(content.find(proxied), std::string::npos) << content;
    EXPECT_NE(content.find("<hr class=\"page-break\">"), std::string::npos);
    EXPECT_EQ(content.find("VEK_PAGE_SEPARATOR"), std::string::npos);
    const cJSON *robot = pages.at(kRobot).root();
    EXPECT_EQ(Text(robot, "category_text"), "科技");
    EXPECT_NE(Text(robot, "content").find("/images/robot.png\""), std::string::npos);
    EXPECT_EQ(Text(robot, "content").find("picShow.do"), std::string::npos);

    // What the data service was asked, gzip allowed.
    Json state(data_.Get("/requests").value_or("{}"));
    const cJSON *requests = cJSON_GetObjectItemCaseSensitive(state.root(), "requests");
    ASSERT_EQ(cJSON_GetArraySize(requests), 2);
    const cJSON *first = cJSON_GetArrayItem(requests, 0);
    const cJSON *form = cJSON_GetObjectItemCaseSensitive(first, "form");
    EXPECT_EQ(Text(first, "path"), "/api/article");
    EXPECT_EQ(Text(form, "ctype"), "2");
    EXPECT_EQ(Text(form, "tid"), "corvana-demo-tid");
    EXPECT_EQ(Text(form, "urlname"), "https://news.example.com/tech/robot-librarian.html");
    EXPECT_EQ(Text(form, "hkey"), "8d03e6b1f2a94c70");
    EXPECT_EQ(Text(form, "urltitle"), kRobot);
    EXPECT_EQ(Text(form, "automerge"), "1");
    EXPECT_NE(Text(first, "accept_encoding").find("gzip"), std::string::npos);

    // A second hand-off, as the browser makes it, reaches the same instance.
    EXPECT_EQ(HandOffNative("direct-post"), "delivered");
    Json received = Received(1);
    ASSERT_EQ(cJSON_GetArraySize(received.root()), 1);
    const cJSON *post = cJSON_GetArrayItem(received.root(), 0);
    EXPECT_EQ(Text(post, "path"), "/api/articles");
    EXPECT_EQ(Text(post, "content_type"), "application/x-www-form-urlencoded");
    const cJSON *fields = cJSON_GetObjectItemCaseSensitive(post, "fields");
    EXPECT_EQ(Text(fields, "title"), kTeaHouse);
    EXPECT_EQ(Text(fields, "author"), "周晓");
    EXPECT_EQ(Text(fields, "keywords"), "茶馆 传统 年轻人");
    EXPECT_EQ(Text(fields, "pubtime"), "2024-04-15");
    EXPECT_EQ(Text(fields, "category"), "culture");
    EXPECT_EQ(Text(fields, "user"), "demo-editor");
    EXPECT_EQ(Text(fields, "action"), "save");
    EXPECT_EQ(Text(fields, "content"),
              "<p>周末的午后，老街上的茶馆坐满了人，其中不少是年轻面孔。</p>"
              "<p>他们说，在这里能慢下来。</p>");
    EXPECT_TRUE(ProgramRuns());

    // The program kept what it sent and what came back, privately.
    const std::string reship = program_dir_ + "/reship.dat";
    const std::string response = program_dir_ + "/response.dat";
    ASSERT_TRUE(e2e::WaitFor([&] { return std::filesystem::exists(response); }));
    const std::string edit_url =
        "http://127.0.0.1:" + std::to_string(cms_.port()) + "/api/articles";
    EXPECT_EQ(e2e::ReadFile(reship), edit_url + "\r\n" + Text(post, "body"));
    EXPECT_NE(e2e::ReadFile(response).find(Text(post, "answer")), std::string::npos);
    struct stat info;
    ASSERT_EQ(stat(reship.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_P(FormPostFlow, HandOffsSentAtOnceEachPostExactlyOnceColdAndWarm)
{
    // Twenty browsers' hosts at once with no Corvana running, then twenty to
    // the running one; requests of a few hundred bytes to 300 KiB, each told
    // apart by its category, which the post carries.
    const std::string base = Request("direct-post");
    std::map<std::string, int> expected;
    for (const std::string phase : {"cold", "warm"}) {
        SCOPED_TRACE(phase);
        std::vector<std::string> requests;
        for (int i = 0; i < 20; i++) {
            const std::string category = phase + "-" + std::to_string(i);
            const size_t pad = i % 3 == 0 ? 300 * 1024 : i % 3 == 1 ? 10 * 1024 : 0;
            requests.push_back("{\"pad\":\"" + std::string(pad, 'p') + "\"," +
                               e2e::Replace(base, "\"culture\"", "\"" + category + "\"")
                                   .substr(base.find('{') + 1));
            expected[category] = 1;
        }
        std::vector<RunResult> runs(requests.size());
        std::vector<std::thread> hosts;
        for (size_t i = 0; i < requests.size(); i++)
            hosts.emplace_back(
                [&, i] { runs[i] = Tool({"--native-messaging"}, e2e::Framed(requests[i])); });
        for (std::thread &host : hosts)
            host.join();
        int started = 0;
        for (const RunResult &run : runs) {
            EXPECT_EQ(run.exit_code, 0) << run.err; // -1: killed by a signal
            const auto answer = e2e::Unframed(run.out);
            ASSERT_TRUE(answer) << run.out;
            Json json(*answer);
            EXPECT_EQ(Text(json.root(), "status"), "ok") << *answer;
            const cJSON *pid = cJSON_GetObjectItemCaseSensitive(json.root(), "pid");
            if (Text(json.root(), "result") == "started" && cJSON_IsNumber(pid)) {
                started++;
                pid_ = static_cast<pid_t>(pid->valuedouble);
            }
        }
        EXPECT_EQ(started, phase == "cold" ? 1 : 0);
        ASSERT_TRUE(ProgramRuns());
        Received(static_cast<int>(expected.size()));
    }
    // Settled: no post comes twice or late.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::map<std::string, int> posted;
    Json received = Received(static_cast<int>(expected.size()));
    const cJSON *post = nullptr;
    cJSON_ArrayForEach(post, received.root())
    {
        posted[Text(cJSON_GetObjectItemCaseSensitive(post, "fields"), "category")]++;
        EXPECT_EQ(Text(cJSON_GetObjectItemCaseSensitive(post, "fields"), "title"), kTeaHouse);
    }
    EXPECT_EQ(posted, expected);
}

TEST_P(FormPostFlow, CmsLoginSurvivesARestart)
{
    // The first editor pages log in (the CMS sets a cookie kept for a day).
    HandOffFile("editor-fill");
    ASSERT_TRUE(ProgramRuns());
    auto loads = [&] { return Json(cms_.Get("/logins").value_or("[]")); };
    ASSERT_TRUE(e2e::WaitFor([&] { return cJSON_GetArraySize(loads().root()) >= 2; }));
    ASSERT_EQ(FilledPages(2).size(), 2u);
    StopProgram();

    // After a restart every editor page arrives logged in.
    HandOffFile("editor-fill");
    ASSERT_TRUE(ProgramRuns());
    ASSERT_TRUE(e2e::WaitFor([&] { return cJSON_GetArraySize(loads().root()) >= 4; }));
    Json cookies = loads();
    for (int i = 2; i < cJSON_GetArraySize(cookies.root()); i++) {
        const std::string sent = cJSON_GetArrayItem(cookies.root(), i)->valuestring;
        EXPECT_NE(sent.find("cms_login=editor-"), std::string::npos) << "load " << i;
    }
    // Kept in the profile folder of the environment, not elsewhere.
    EXPECT_TRUE(std::filesystem::exists(dir_.at("data") + "/corvana/browser"));
}

TEST_P(MultipartPostFlow, DirectPostStartsTheProgramAndAFileHandOffFollows)
{
    EXPECT_EQ(HandOffNative("direct-post"), "started");
    ASSERT_TRUE(ProgramRuns());
    Json received = Received(1);
    ASSERT_EQ(cJSON_GetArraySize(received.root()), 1);
    const cJSON *post = cJSON_GetArrayItem(received.root(), 0);
    EXPECT_EQ(Text(post, "content_type"),
              "multipart/form-data; boundary=----CorvanaDemoBoundary7MA4YWxk");
    const cJSON *fields = cJSON_GetObjectItemCaseSensitive(post, "fields");
    EXPECT_EQ(Text(fields, "title"), kTeaHouse);
    EXPECT_EQ(Text(fields, "category"), "culture");
    EXPECT_EQ(Text(post, "body").rfind("------CorvanaDemoBoundary7MA4YWxk\r\n", 0), 0u);

    // The next request, from standard input, goes to the running program.
    const std::string report = Tool({"-"}, Request("editor-fill")).out;
    EXPECT_NE(report.find("handed to the running Corvana"), std::string::npos) << report;
    EXPECT_EQ(FilledPages(2).size(), 2u);
    EXPECT_TRUE(ProgramRuns());
}

TEST_P(ErrorPageFlow, FailingTargetShowsTheErrorPageAndRetryReplacesIt)
{
    HandOffFile("failing-target");
    ASSERT_TRUE(ProgramRuns());
    const std::string shown =
        std::string("[\"") + kLateUrl + "\", \"3\", \"文章正在整理中，请稍后重试\"]";
    std::string text;
    ASSERT_TRUE(e2e::WaitFor([&] { return (text = ErrorPageText()) == shown + "\n"; })) << text;
    EXPECT_EQ(Fetches(kLateUrl), 1);

    // A retry while the service still refuses: fetched again, same page.
    Evaluate("ErrMsg.htm", "document.getElementById('retry').click()");
    ASSERT_TRUE(e2e::WaitFor([&] { return Fetches(kLateUrl) == 2; }));
    ASSERT_TRUE(e2e::WaitFor([&] { return (text = ErrorPageText()) == shown + "\n"; })) << text;

    // The service recovers: the retry puts an editor tab in its place.
    ASSERT_TRUE(data_.Get("/control/recover"));
    Evaluate("ErrMsg.htm", "document.getElementById('retry').click()");
    std::map<std::string, Json> pages = FilledPages(1);
    ASSERT_EQ(pages.count(kLate), 1u);
    EXPECT_EQ(Text(pages.at(kLate).root(), "content"),
              "<p>这篇文章第一次没有取到，重试以后才到。</p>");
    EXPECT_TRUE(e2e::WaitFor([&] { return !ErrorPageShown(); }));
    EXPECT_EQ(Fetches(kLateUrl), 3);
}

// A request naming the local article service: Corvana serves it itself and
// fills a real article page of the demo's web site into the editor page.
TEST_P(LocalArticleFlow, RealPageThroughTheLocalServiceFillsTheEditor)
{
    HandOffFile("local-article");
    ASSERT_TRUE(ProgramRuns());
    std::map<std::string, Json> pages = FilledPages(1);
    const std::string title = "2020 Audi e-tron Sportback revealed as electric 4-door coupe";
    ASSERT_EQ(pages.count(title), 1u);
    const cJSON *page = pages.at(title).root();
    EXPECT_EQ(Text(page, "author"), "Chris Davies");
    EXPECT_EQ(Text(page, "source"), "SlashGear");
    EXPECT_EQ(Text(page, "pubtime"), "2019-11-20 08:15");
    const std::string content = Text(page, "content");
    EXPECT_NE(content.find("<p>Audi has revealed the second production model"), std::string::npos)
        << content;
    EXPECT_EQ(content.find("<script"), std::string::npos);
    EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(page, "hasimage")));
}

TEST_P(UnconfiguredPostFlow, NoConfigurationGivesTheErrorPageUntilOneIsAdded)
{
    // Without conf/ZUDEZ45.xml nothing is posted: the tab says why.
    EXPECT_EQ(HandOffNative("direct-post"), "started");
    ASSERT_TRUE(ProgramRuns());
    std::string text;
    ASSERT_TRUE(e2e::WaitFor([&] {
        text = ErrorPageText();
        return text.find("缺少站点配置文件 " + program_dir_ + "/conf/ZUDEZ45.xml") !=
               std::string::npos;
    })) << text;
    // A configuration that is no XML gives a second error page, no post.
    e2e::WriteFile(program_dir_ + "/conf/ZUDEZ45.xml", "<root><postparam name=");
    EXPECT_EQ(HandOffNative("direct-post"), "delivered");
    ASSERT_TRUE(e2e::WaitFor([&] {
        const std::string pages =
            e2e::Run({PYTHON3_PATH, std::string(DEMO_DIR) + "/servers/devtools.py", "--port",
                      std::to_string(devtools_port_), "pages"})
                .out;
        size_t error_pages = 0;
        for (size_t at = pages.find("ErrMsg.htm"); at != std::string::npos;
             at = pages.find("ErrMsg.htm", at + 1))
            error_pages++;
        return error_pages == 2;
    }));
    EXPECT_EQ(cJSON_GetArraySize(Json(cms_.Get("/received").value_or("[]")).root()), 0);

    // Put in place while the program runs, it serves the next request.
    std::filesystem::copy_file(std::string(DEMO_DIR) + "/conf/ZUDEZ45.xml",
                               program_dir_ + "/conf/ZUDEZ45.xml",
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(HandOffNative("direct-post"), "delivered");
    Json received = Received(1);
    ASSERT_EQ(cJSON_GetArraySize(received.root()), 1);
    EXPECT_EQ(
        Text(cJSON_GetObjectItemCaseSensitive(cJSON_GetArrayItem(received.root(), 0), "fields"),
             "title"),
        kTeaHouse);
}

INSTANTIATE_TEST_SUITE_P(Demo, FormPostFlow, ::testing::Values("ZUDEZ45.xml"));
INSTANTIATE_TEST_SUITE_P(Demo, MultipartPostFlow, ::testing::Values("ZUDEZ45-multipart.xml"));
INSTANTIATE_TEST_SUITE_P(Demo, ErrorPageFlow, ::testing::Values("ZUDEZ45.xml"));
INSTANTIATE_TEST_SUITE_P(Demo, LocalArticleFlow, ::testing::Values("ZUDEZ45.xml"));
INSTANTIATE_TEST_SUITE_P(Demo, UnconfiguredPostFlow, ::testing::Values(""));

} // namespace
