// The posting view in a headless browser: the direct POST as the server
// receives it, the saved copies and the tab that closes itself.
#include "view_test.h"

#include "post_body.h"

#include "app_messages.h"
#include "html_fz_editor.h"

#include <QElapsedTimer>
#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Each case sets posttype, whether there is a parameter, and whether there is module text. The
// header falls back to urlencoded when posttype is empty, when a multipart body has nothing to lay
// out, or when JSON has parameters but no module. A multipart boundary is trimmed, so "  XYZ "
// becomes XYZ; a missing or empty one becomes kDefaultBoundary. CR and LF each turn into a space,
// so the \r\n becomes two spaces.
TEST(PostContentType, FollowsTheBodyLayout)
{
    struct Case {
        const char *posttype;
        bool params;
        bool module;
        const char *type;
    };
    const std::string fallback = "multipart/form-data; boundary=" + std::string(kDefaultBoundary);
    const Case cases[] = {
        {"", true, false, "application/x-www-form-urlencoded"},
        {"application/x-www-form-urlencoded", true, true, "application/x-www-form-urlencoded"},
        {"multipart/form-data; boundary=  XYZ ", true, false, "multipart/form-data; boundary=XYZ"},
        {"multipart/form-data", true, false, fallback.c_str()},
        {"multipart/form-data; boundary=", false, true, fallback.c_str()},
        // Nothing to lay out as parts: the body is an empty form.
        {"multipart/form-data", false, false, "application/x-www-form-urlencoded"},
        {"application/json; charset=utf-8", false, true, "application/json; charset=utf-8"},
        {"application/json", true, false, "application/x-www-form-urlencoded"},
        {"text/xml\r\nX-Injected: 1", false, true, "text/xml  X-Injected: 1"},
    };
    for (const Case &c : cases) {
        PostConfig config;
        post_config_init(&config);
        nox_string_copy(&config.posttype, c.posttype, -1);
        if (c.params)
            record_list_append<NameValue>(&config.postparams, name_value_init);
        if (c.module)
            nox_string_copy(&config.postmodule_text, "x", -1);
        EXPECT_EQ(html_fz_content_type(&config).toStdString(), c.type) << c.posttype;
        post_config_term(&config);
    }
    // A null config gives the urlencoded type.
    EXPECT_EQ(html_fz_content_type(nullptr), "application/x-www-form-urlencoded");
}

std::string read_file(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    // "<missing>" marks a file that could not be opened, unlike an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

mode_t mode_of(const std::string &path)
{
    struct stat info {};
    // lstat reports a symlink's own mode, not its target's. A failed call gives 0.
    if (::lstat(path.c_str(), &info) != 0)
        return 0;
    // 07777 keeps the permission bits along with the setuid, setgid and sticky bits.
    return info.st_mode & 07777;
}

// Leading and trailing whitespace let the test check that the saved answer starts with "<html>"
// and ends with '>'.
constexpr char kAnswer[] =
    "\n  <html><head><title>saved</title></head><body>  saved 已保存  </body></html>\n\n";

class PostTest : public ViewTest {
  protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        if (HasFatalFailure())
            return;
        http.route("/post", {kAnswer});
        // The query string must reach the server unchanged in the request line.
        task = work.addTask(http.url("/post?from=corvana").toString().toStdString());
        target = work.addTarget(task);
        // "T 1&2" is form-encoded as T%201%262: the space becomes %20 and the '&' becomes %26.
        ContextFixture::set(&target->article.urltitle, "T 1&2");
        ContextFixture::set(&target->article.content, "<p>正文</p>");
        PostConfig &config = work.context->config;
        ContextFixture::set(&config.charset, "UTF-8");
        // The values name article fields between "$VEKKX${" and "}", which the body builder
        // replaces; "n" stays the literal 5.
        addParam("title", "$VEKKX${urltitle}");
        addParam("body", "$VEKKX${content}");
        addParam("n", "5");
    }

    void addParam(const char *name, const char *value)
    {
        NameValue *param =
            record_list_append<NameValue>(&work.context->config.postparams, name_value_init);
        nox_string_copy(&param->name, name, -1);
        nox_string_copy(&param->value, value, -1);
    }

    std::string expectedBody()
    {
        nox_string body;
        nox_string_init(&body);
        // The same builder the view uses gives the expected body, so comparing it with the request
        // checks that the view sends exactly that.
        build_post_body(&work.context->config, &task->cms, &target->article, &body);
        std::string text(body.text ? body.text : "", body.length);
        nox_string_term(&body);
        return text;
    }

    CHtmlFzEditor *openPost(bool with_tabs = true)
    {
        // With with_tabs false the view has no tab control and never closes itself.
        auto *view = new CHtmlFzEditor(work.context, &main_window);
        if (with_tabs)
            insert(view);
        view->open(task, target);
        return view;
    }

    // The body of the request as the server read it.
    static std::string bodyOf(const QByteArray &request)
    {
        // The body starts after the first blank line; the + 4 skips "\r\n\r\n".
        return request.mid(request.indexOf("\r\n\r\n") + 4).toStdString();
    }

    ReprintTask *task = nullptr;
    ReprintTarget *target = nullptr;
};

TEST_F(PostTest, PostsTheBodyKeepsCopiesAndClosesAfterTheAnswer)
{
    const std::string body = expectedBody();
    ASSERT_NE(body.find("n=5"), std::string::npos);
    ASSERT_NE(body.find("title=T%201%262"), std::string::npos);
    const std::string reship = work.dir.at("reship.dat");
    const std::string response = work.dir.at("response.dat");
    // Older copies, readable by all, are replaced and made private.
    for (const std::string &path : {reship, response}) {
        QFile old(QString::fromStdString(path));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(20000, 'x'));
        old.close();
        ::chmod(path.c_str(), 0644);
    }

    CHtmlFzEditor *view = openPost();
    EXPECT_FALSE(view->isPlainTab());
    EXPECT_EQ(target->view_ids.count, 1);
    // reship.dat holds the address, a CRLF, then the exact body, and it is written by the time
    // open() returns.
    EXPECT_EQ(read_file(reship),
              http.url("/post?from=corvana").toString().toStdString() + "\r\n" + body);
    EXPECT_EQ(mode_of(reship), 0600u);

    // The close timer starts only after the answer has arrived.
    ASSERT_TRUE(wait_until([&] { return view->closeTimerRunning(); }));
    QElapsedTimer answered;
    answered.start();
    ASSERT_EQ(http.hits("/post"), 1);
    const QByteArray request = http.requests("/post").first();
    EXPECT_TRUE(request.startsWith("POST /post?from=corvana HTTP/1.1\r\n"));
    EXPECT_TRUE(request.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    EXPECT_TRUE(request.contains(
        "\r\nContent-Length: " + QByteArray::number(qsizetype(body.size())) + "\r\n"));
    EXPECT_EQ(bodyOf(request), body);

    // The tab closes by itself, not before its three seconds.
    ASSERT_TRUE(wait_until([&] { return tabs.count() == 0; }));
    // 2500 ms leaves a margin below the three seconds for the timer's start.
    EXPECT_GE(answered.elapsed(), 2500);
    EXPECT_EQ(work.tasks(), 0);
    // Closing sends one WM_ASSIST_TAB_CHANGED with parameter 0.
    EXPECT_EQ(main_window.count(WM_ASSIST_TAB_CHANGED, 0), 1);

    const std::string saved = read_file(response);
    // rfind from position 0 equal to 0 means the saved answer begins with "<html>", so its leading
    // whitespace was dropped.
    EXPECT_EQ(saved.rfind("<html>", 0), 0u) << saved;
    EXPECT_NE(saved.find("saved 已保存"), std::string::npos) << saved;
    EXPECT_EQ(saved.back(), '>');
    EXPECT_EQ(mode_of(response), 0600u);
    // The answer was saved without a second request.
    EXPECT_EQ(http.hits("/post"), 1);
}

TEST_F(PostTest, MultipartBodyAnnouncesItsBoundary)
{
    ContextFixture::set(&work.context->config.posttype, "multipart/form-data; boundary=XYZ");
    const std::string body = expectedBody();
    // Checks that the builder lays the body out as parts, starting with the given boundary.
    ASSERT_EQ(body.rfind("--XYZ\r\n", 0), 0u);
    openPost();
    ASSERT_TRUE(wait_until([&] { return http.hits("/post") == 1; }));
    const QByteArray request = http.requests("/post").first();
    EXPECT_TRUE(request.contains("\r\nContent-Type: multipart/form-data; boundary=XYZ\r\n"))
        << request.toStdString();
    EXPECT_EQ(bodyOf(request), body);
}

TEST_F(PostTest, UnwritableFolderSkipsTheCopies)
{
    // A folder that is not there, and a copy that is a link to elsewhere.
    ContextFixture::set(&work.context->program_dir, work.dir.at("missing"));
    // The program folder does not exist, so neither copy can be written, yet the post still goes
    // out and the tab still closes.
    CHtmlFzEditor *view = openPost();
    ASSERT_TRUE(wait_until([&] { return tabs.count() == 0; }));
    (void)view;
    EXPECT_EQ(http.hits("/post"), 1);
    EXPECT_EQ(read_file(work.dir.at("missing/reship.dat")), "<missing>");

    ContextFixture::set(&work.context->program_dir, work.dir.path());
    const std::string elsewhere = work.dir.at("elsewhere.txt");
    {
        QFile file(QString::fromStdString(elsewhere));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("untouched");
    }
    // response.dat becomes a link to another file, which must not be written through.
    ASSERT_EQ(::symlink(elsewhere.c_str(), work.dir.at("response.dat").c_str()), 0);
    task = work.addTask(http.url("/post").toString().toStdString());
    target = work.addTarget(task);
    openPost();
    ASSERT_TRUE(wait_until([&] { return tabs.count() == 0; }));
    EXPECT_EQ(http.hits("/post"), 2);
    EXPECT_EQ(read_file(elsewhere), "untouched");
    // The link only blocks response.dat; reship.dat is still written.
    EXPECT_NE(read_file(work.dir.at("reship.dat")), "<missing>");

    // FIFOs in place of both copies: opening one for writing would wait for a
    // reader and block the UI thread; they are left alone.
    for (const char *name : {"reship.dat", "response.dat"}) {
        ASSERT_EQ(::unlink(work.dir.at(name).c_str()), 0);
        // Both copies become FIFOs, and the post must still finish and close the tab.
        ASSERT_EQ(::mkfifo(work.dir.at(name).c_str(), 0600), 0);
    }
    task = work.addTask(http.url("/post").toString().toStdString());
    target = work.addTarget(task);
    openPost();
    ASSERT_TRUE(wait_until([&] { return tabs.count() == 0; }));
    EXPECT_EQ(http.hits("/post"), 3);
    struct stat info;
    ASSERT_EQ(::lstat(work.dir.at("reship.dat").c_str(), &info), 0);
    // reship.dat is still the FIFO, so it was neither replaced nor removed.
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST_F(PostTest, ReloadPostsTheSameBodyAgain)
{
    // Without a tab control nothing closes the view.
    CHtmlFzEditor *view = openPost(false);
    // The close timer runs, but with no tab control nothing closes the view.
    ASSERT_TRUE(wait_until([&] { return view->closeTimerRunning(); }));
    view->reloadView();
    ASSERT_TRUE(wait_until([&] { return http.hits("/post") == 2; }));
    const QList<QByteArray> requests = http.requests("/post");
    // The reload sends a second POST with a body identical to the first.
    EXPECT_EQ(bodyOf(requests[1]), bodyOf(requests[0]));
    EXPECT_TRUE(requests[1].startsWith("POST "));
    // Deleting the view by hand releases the task, leaving no tasks.
    delete view;
    EXPECT_EQ(work.tasks(), 0);
}

} // namespace

int main(int argc, char **argv)
{
    return run_gui_tests(argc, argv);
}
