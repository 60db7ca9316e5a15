// The error view in a headless browser: the program's error page with the
// description daGetData gives, its retry and close buttons, and the page
// interface that only this view's local page has.
#include "lum_http_status.h"
#include "view_test.h"

#include "html_err.h"

#include <QDir>
#include <QFile>

#include <filesystem>

namespace {

// The error page as it is shipped, from the source tree.
std::string shipped_page()
{
    // Three parent_path calls climb from tests/app/test_views_err.cpp to the source root:
    // tests/app, then tests, then the root.
    return (std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() /
            "assistant" / "template" / "ErrMsg.htm")
        .string();
}

// Copied into std::string so the expected messages can be joined with '+'.
const std::string kNetwork = kErrNetworkMessage;
const std::string kBusy = kErrBusyMessage;

// A target's error and the message its page shows for it.
struct Case {
    // Target state, such as kTargetHttpFailed, kTargetRefused or kTargetFetched.
    int32_t state;
    int32_t code;
    const char *text;
    // The message the description must end with; empty where nothing is shown.
    std::string message;
};

// The description is urlname, code and message joined by "[KXSPLITER]", and the code is always
// present in decimal. For HTTP failures, codes up to 2999 give kNetwork, 3000 gives nothing, the
// timeout code gives kBusy, and status codes give nothing, with error_text ignored. Refused
// targets show error_text if set; otherwise 5006 gives kBusy and 7 gives nothing. A fetched target
// gives no message.
TEST(ErrDescription, JoinsAddressCodeAndMessage)
{
    const Case cases[] = {
        {kTargetHttpFailed, LUM_CODE_CONNECT, "", kNetwork},
        {kTargetHttpFailed, LUM_CODE_SOCKET, "", kNetwork},
        {kTargetHttpFailed, 2999, "", kNetwork},
        {kTargetHttpFailed, 3000, "", ""},
        {kTargetHttpFailed, LUM_CODE_TIMEOUT, "", kBusy},
        {kTargetHttpFailed, LUM_CODE_HTTP_STATUS + 404, "", ""},
        {kTargetHttpFailed, LUM_CODE_HTTP_STATUS + 404, "ignored for HTTP failures", ""},
        {kTargetRefused, 3, "x", "x"},
        {kTargetRefused, -1, "解析json数据出错", "解析json数据出错"},
        {kTargetRefused, 5006, "", kBusy},
        {kTargetRefused, 7, "", ""},
        {kTargetFetched, 2001, "x", ""},
    };
    // Each case gets a fresh target, with init and term paired so its strings are released.
    for (const Case &c : cases) {
        ReprintTarget target;
        reprint_target_init(&target);
        ContextFixture::set(&target.article.urlname, "http://news.example/a?b=1");
        target.state = c.state;
        target.error_code = c.code;
        ContextFixture::set(&target.error_text, c.text);
        EXPECT_EQ(html_err_description(&target), "http://news.example/a?b=1[KXSPLITER]" +
                                                     std::to_string(c.code) + "[KXSPLITER]" +
                                                     c.message)
            << c.state << " " << c.code;
        reprint_target_term(&target);
    }
    // A null target gives an empty string, without the separators.
    EXPECT_EQ(html_err_description(nullptr), "");
}

// Every test copies the shipped ErrMsg.htm into the work folder, where the error view loads it. It
// starts with one task whose single target failed over HTTP.
class ErrTest : public ViewTest {
  protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        // A fatal failure in the base SetUp leaves no work folder to copy into.
        if (HasFatalFailure())
            return;
        QDir().mkpath(QString::fromStdString(work.dir.at("template")));
        // QFile::copy does not overwrite, so the destination must not exist yet.
        ASSERT_TRUE(QFile::copy(QString::fromStdString(shipped_page()),
                                QString::fromStdString(work.dir.at("template/ErrMsg.htm"))));
        task = work.addTask("http://127.0.0.1:1/edit");
        target = work.addTarget(task, kTargetHttpFailed);
        ContextFixture::set(&target->article.urlname, "http://news.example/a");
    }
    CHtmlErr *openErr()
    {
        CHtmlErr *view = insert(new CHtmlErr(work.context, &main_window));
        view->open(task, target);
        return view;
    }

    // What the page shows: address|code|message, once it has been filled in.
    QString shown(CHtmlViewBase *view)
    {
        QString text;
        wait_until([&] {
            text = run(view, "document.readyState === 'complete' ?"
                             " ['url', 'code', 'message'].map(function (id) {"
                             "   return document.getElementById(id).textContent; }).join('|')"
                             " : ''")
                       .toString();
            return !text.isEmpty();
        });
        return text;
    }

    void setError(int32_t state, int32_t code, const char *text)
    {
        // The target is changed under the work lock.
        AssistTaskLock lock(work.context);
        target->state = state;
        target->error_code = code;
        ContextFixture::set(&target->error_text, text);
    }

    ReprintTask *task = nullptr;
    ReprintTarget *target = nullptr;
};

TEST_F(ErrTest, PageShowsTheErrorOfItsTarget)
{
    const Case cases[] = {
        {kTargetHttpFailed, LUM_CODE_CONNECT, "", kNetwork},
        {kTargetHttpFailed, LUM_CODE_TIMEOUT, "", kBusy},
        {kTargetHttpFailed, LUM_CODE_HTTP_STATUS + 404, "", ""},
        {kTargetRefused, 3, "x", "x"},
    };
    for (const Case &c : cases) {
        setError(c.state, c.code, c.text);
        CHtmlErr *view = openErr();
        EXPECT_FALSE(view->isPlainTab());
        // The view's own local page is not reported as a location.
        EXPECT_EQ(view->location(), QString());
        const QString expected = QString::fromStdString("http://news.example/a|" +
                                                        std::to_string(c.code) + "|" + c.message);
        EXPECT_EQ(shown(view), expected) << c.code;
        // The page interface hands back the same string that html_err_description builds.
        EXPECT_EQ(run(view, "window.external.daGetData()").toString(),
                  QString::fromStdString(html_err_description(target)));
        // The view is registered on its target.
        EXPECT_EQ(target->view_ids.count, 1);
        tabs.deleteView(view);
        // The task went with its only view: make it again for the next case.
        task = work.addTask("http://127.0.0.1:1/edit");
        target = work.addTarget(task, c.state);
        ContextFixture::set(&target->article.urlname, "http://news.example/a");
    }
}

TEST_F(ErrTest, RetryQueuesTheTargetAndReloadShowsTheNewError)
{
    // 2001 is below 3000, so this HTTP failure shows kNetwork.
    setError(kTargetHttpFailed, 2001, "");
    CHtmlErr *view = openErr();
    ASSERT_EQ(shown(view), QString::fromStdString("http://news.example/a|2001|" + kNetwork));

    run(view, "document.getElementById('retry').click(); true");
    ASSERT_TRUE(wait_until([&] { return work.retries() == 1; }));
    // The head of the context's retry list is the request the button queued.
    const RetryRequest *retry = reinterpret_cast<const RetryRequest *>(nox_lists_get_at(
        &work.context->retries, nox_lists_get_head_position(&work.context->retries)));
    EXPECT_EQ(retry->task_id, task->id);
    EXPECT_EQ(retry->target_id, target->id);
    EXPECT_EQ(retry->view_id, view->viewId());
    // Retrying keeps the tab open.
    EXPECT_EQ(tabs.count(), 1);

    // The worker failed again, differently; the main window reloads the view.
    setError(kTargetRefused, 3, "服务拒绝");
    view->reloadView();
    ASSERT_TRUE(wait_until(
        [&] { return shown(view) == QString::fromUtf8("http://news.example/a|3|服务拒绝"); }));
    // Reloading only shows the new error; it queues no second retry.
    EXPECT_EQ(work.retries(), 1);
}

// The close button removes the tab and its task, and queues no retry.
TEST_F(ErrTest, CloseButtonClosesTheTab)
{
    CHtmlErr *view = openErr();
    ASSERT_FALSE(shown(view).isEmpty());
    run(view, "document.getElementById('close').click(); true");
    ASSERT_TRUE(wait_until([&] { return tabs.count() == 0; }));
    EXPECT_EQ(work.tasks(), 0);
    EXPECT_EQ(work.retries(), 0);
}

TEST_F(ErrTest, PageInterfaceExistsOnlyInTheErrorViewOnItsOwnPage)
{
    const QString pageUrl =
        QUrl::fromLocalFile(QString::fromStdString(work.dir.at("template/ErrMsg.htm"))).toString();
    const QString probe =
        QStringLiteral("!!(window.external && typeof window.external.daGetData === 'function')");

    // A plain tab showing the same file has no such interface.
    auto *plain = new CHtmlViewBase(work.context, &main_window);
    // The plain view is inserted by hand, with the new-tab label and the same tab control.
    tabs.insertView(QString::fromUtf16(kNewTabLabel), plain, 0);
    plain->setTabControl(&tabs);
    plain->navigateTo(pageUrl);
    // Without the interface, the page shows its own fallback text in the message field and leaves
    // address and code empty.
    EXPECT_EQ(shown(plain), QString::fromUtf8("||无法读取错误信息。"));
    EXPECT_FALSE(run(plain, probe).toBool());

    // The error view loses it once it shows another page; buttons found on
    // that page do nothing.
    http.route("/other", {"<html><head><title>other</title></head><body>"
                          "<button id='retry' onclick='console.log(\"daRetry\")'>r</button>"
                          "</body></html>"});
    CHtmlErr *view = openErr();
    ASSERT_FALSE(shown(view).isEmpty());
    EXPECT_TRUE(run(view, probe).toBool());
    view->navigateTo(http.url("/other").toString());
    ASSERT_TRUE(wait_until([&] { return view->title() == "other"; }));
    EXPECT_FALSE(run(view, probe).toBool());
    // The button on the other page only logs, so a retry could come only from the view itself;
    // none is counted.
    run(view, "document.getElementById('retry').click(); true");
    spin(200);
    EXPECT_EQ(work.retries(), 0);
    // Both the plain tab and the error view are still open.
    EXPECT_EQ(tabs.count(), 2);
}

// With no page to show, the view still holds its target, and closing it still releases the task.
TEST_F(ErrTest, MissingPageStillLetsTheTabClose)
{
    QFile::remove(QString::fromStdString(work.dir.at("template/ErrMsg.htm")));
    CHtmlErr *view = openErr();
    spin(300);
    EXPECT_EQ(view->target(), target);
    tabs.deleteView(view);
    EXPECT_EQ(work.tasks(), 0);
}

} // namespace

int main(int argc, char **argv)
{
    return run_gui_tests(argc, argv);
}
