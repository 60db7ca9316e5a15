// The plain view and the editor view in a headless browser against pages of
// a loopback server: tab labels, new windows, closing pages, and the filling
// of the editor form.
#include "view_test.h"

#include "app_messages.h"
#include "html_cms_editor.h"

#include <QWebEnginePage>

namespace {

// Each case pairs a title with the label tabLabel must give. Shorter titles are padded with spaces
// to twelve characters, and longer ones keep twelve and get "..." added. So "abc" gains nine
// spaces, the four CJK characters gain eight, and a null QString becomes twelve spaces. The count
// is by character, not UTF-16 unit: each emoji takes two units, yet twelve whole emoji are kept
// before the "...".
TEST(ViewTabLabel, PadsOrCutsToTwelveCharacters)
{
    const std::pair<QString, QString> cases[] = {
        {"abc", "abc         "},
        {"exactly 12ch", "exactly 12ch"},
        {"thirteen char", "thirteen cha..."},
        {QString(), QString(12, ' ')},
        {QString::fromUtf8("新标签页"), QString::fromUtf8("新标签页        ")},
        {QString::fromUtf8("一二三四五六七八九十一二三"),
         QString::fromUtf8("一二三四五六七八九十一二...")},
        // Twelve characters beyond the basic plane and one more: none is cut.
        {QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀😀"), QString::fromUtf8("😀😀😀😀😀😀😀😀😀😀😀😀...")},
    };
    // The title goes into the failure message so a failing case can be told apart from the others.
    for (const auto &[title, label] : cases)
        EXPECT_EQ(CHtmlViewBase::tabLabel(title), label) << title.toStdString();
}

// A plain view has no task, and its tab text is the page title passed through tabLabel on each
// load, not only the first.
TEST_F(ViewTest, PlainViewLabelsItsTabWithThePageTitle)
{
    http.route("/short", {"<html><head><title>abc</title></head><body></body></html>"});
    http.route("/long", {"<html><head><title>thirteen char</title></head></html>"});
    auto *view = insert(new CHtmlViewBase(work.context, &main_window));
    EXPECT_TRUE(view->isPlainTab());
    EXPECT_EQ(view->task(), nullptr);

    // location() reports the address that was loaded, compared here in the same string form
    // navigateTo was given.
    view->navigateTo(http.url("/short").toString());
    ASSERT_TRUE(loaded(view, "abc"));
    EXPECT_EQ(tabs.tabText(0), "abc         ");
    EXPECT_EQ(view->location(), http.url("/short").toString());

    view->navigateTo(http.url("/long").toString());
    ASSERT_TRUE(loaded(view, "thirteen char"));
    // "thirteen char" is 13 characters, so the twelfth is the last kept, giving "thirteen cha...".
    EXPECT_EQ(tabs.tabText(0), "thirteen cha...");
}

// WM_ASSIST_NAVIGATED, sent with the view's address as its parameter, must not reach the main
// window while the tabs are hidden, and must arrive once they are shown.
TEST_F(ViewTest, NavigationIsReportedOnlyWhileTheViewIsShown)
{
    http.route("/a", {"<html><head><title>a</title></head></html>"});
    http.route("/b", {"<html><head><title>b</title></head></html>"});
    auto *view = insert(new CHtmlViewBase(work.context, &main_window));
    // The parameter is compared as an integer, taken from the CHtmlViewBase pointer so it matches
    // the base address the view reports.
    const auto viewValue = reinterpret_cast<uintptr_t>(static_cast<CHtmlViewBase *>(view));

    view->navigateTo(http.url("/a").toString());
    ASSERT_TRUE(loaded(view, "a"));
    // Lets queued messages arrive before the count of zero is trusted; without it the check could
    // pass only because nothing had been delivered yet.
    spin(50);
    EXPECT_EQ(main_window.count(WM_ASSIST_NAVIGATED, viewValue), 0);

    tabs.show();
    view->navigateTo(http.url("/b").toString());
    // Waits for the count to rise rather than checking at once, because the message can arrive
    // after the load finishes.
    ASSERT_TRUE(wait_until([&] { return main_window.count(WM_ASSIST_NAVIGATED, viewValue) > 0; }));
    tabs.hide();
}

// A window.open from a plain tab opens a second plain tab on the same tab control, and a close()
// from the opener removes that tab again.
TEST_F(ViewTest, NewWindowBecomesAPlainTabThatClosesWithItsPage)
{
    http.route("/opener", {"<html><head><title>opener</title></head></html>"});
    http.route("/popup", {"<html><head><title>popup page</title></head></html>"});
    auto *opener = insert(new CHtmlViewBase(work.context, &main_window));
    opener->navigateTo(http.url("/opener").toString());
    ASSERT_TRUE(loaded(opener, "opener"));

    // The new window is kept in window.popup so the opener can close that same window later; the
    // trailing true gives run a plain result instead of a window object.
    run(opener, "window.popup = window.open('/popup'); true");
    ASSERT_TRUE(wait_until([&] { return tabs.count() == 2; }));
    auto *popup = qobject_cast<CHtmlViewBase *>(tabs.viewAt(1));
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->isPlainTab());
    EXPECT_EQ(popup->tabControl(), &tabs);
    // Exactly one WM_ASSIST_TAB_CHANGED names the new view.
    EXPECT_EQ(main_window.count(WM_ASSIST_TAB_CHANGED, reinterpret_cast<uintptr_t>(popup)), 1);
    ASSERT_TRUE(loaded(popup, "popup page"));
    // One hit shows the popup's address was loaded once, in the new view.
    EXPECT_EQ(http.hits("/popup"), 1);
    // "popup page" is ten characters, so two spaces pad it to twelve.
    EXPECT_EQ(tabs.tabText(1), "popup page  ");

    // A page that closes its own window takes its tab with it.
    run(opener, "window.popup.close(); true");
    // Only the popup's tab goes, and the opener is left alone at index 0.
    ASSERT_TRUE(wait_until([&] { return tabs.count() == 1; }));
    EXPECT_EQ(tabs.viewAt(0), opener);
}

// The view lives on the stack and never gets a tab control, so a new window has nowhere to go.
// After 300 ms the server must still not have seen /popup.
TEST_F(ViewTest, NewWindowWithoutTabControlIsRefused)
{
    http.route("/opener", {"<html><head><title>opener</title></head></html>"});
    http.route("/popup", {"<html><head><title>popup</title></head></html>"});
    CHtmlViewBase view(work.context, &main_window);
    view.navigateTo(http.url("/opener").toString());
    ASSERT_TRUE(loaded(&view, "opener"));
    run(&view, "window.open('/popup'); true");
    spin(300);
    EXPECT_EQ(http.hits("/popup"), 0);
}

// The editor page: the fields a CMS offers, the content in a rich-text frame.
constexpr char kEditorPage[] =
    "<!DOCTYPE html><html><head><meta charset='utf-8'><title>编辑文章</title></head><body>"
    "<input id='title'><input id='keywords'>"
    "<select id='category'><option>a</option><option>b</option><option>c</option></select>"
    "<input type='checkbox' id='top'><input type='radio' id='original' name='kind'>"
    "<textarea id='summary'></textarea>"
    "<iframe id='edit' src='/frame'></iframe>"
    "</body></html>";
// The frame starts with an empty body, which the content rule later writes into.
constexpr char kFramePage[] = "<html><body></body></html>";

// Counts attempts and records, at each step, what the page held then.
constexpr char kScriptBefore[] =
    "window.steps = (window.steps || []);"
    "window.steps.push('before:' + document.readyState + ':' +"
    " document.querySelector('#edit').contentDocument.body.innerHTML);";
// Together with kScriptBefore, this adds two entries per attempt. "before:complete:" shows the
// document was complete and the frame still empty when the fill began.
constexpr char kScriptAfter[] = "window.steps.push('after:' +"
                                " document.querySelector('#edit').contentDocument.body.innerHTML);";

// Every test gets one task and target whose rules map each article field to a selector of
// kEditorPage. Each test routes /edit itself to choose the page.
class EditorTest : public ViewTest {
  protected:
    void SetUp() override
    {
        ViewTest::SetUp();
        http.route("/frame", {kFramePage});
        // The task's address is /edit, and it is the page the editor loads.
        task = work.addTask(http.url("/edit").toString().toStdString());
        target = work.addTarget(task);
        // The scripts sit on the task's cms record, so they run around every fill attempt of any
        // editor opened on this task.
        ContextFixture::set(&task->cms.script_before, kScriptBefore);
        ContextFixture::set(&task->cms.script_after, kScriptAfter);
        ArticleRecord &article = target->article;
        ContextFixture::set(&article.urltitle, "文章标题");
        ContextFixture::set(&article.keywords, "k1,k2");
        // Catalog "2" must give selectedIndex 2, the third option "c".
        ContextFixture::set(&article.catalog, "2");
        // A flag of "1" must leave the checkbox, and the radio below, checked.
        ContextFixture::set(&article.imageflag, "1");
        ContextFixture::set(&article.tableflag, "1");
        ContextFixture::set(&article.abstract_content, "summary");
        ContextFixture::set(&article.content, "<p>正文</p>");
        ContextFixture::addRule(task, "urltitle", {"#title"});
        ContextFixture::addRule(task, "keywords", {"#keywords"});
        ContextFixture::addRule(task, "catalog", {"#category"});
        ContextFixture::addRule(task, "imageflag", {"#top"});
        ContextFixture::addRule(task, "tableflag", {"#original"});
        ContextFixture::addRule(task, "abstract", {"#summary"});
        // Two selectors: the frame, then its body. The innerHTML property is written, so the
        // content lands inside the frame's own document.
        ContextFixture::addRule(task, "content", {"iframe#edit", "body"}, "innerHTML");
    }

    // Returns as soon as the view is opened. The fill happens later, so callers wait on filled().
    CHtmlCmsEditor *openEditor()
    {
        auto *view = insert(new CHtmlCmsEditor(work.context, &main_window));
        view->open(task, target);
        return view;
    }

    // Reads window.steps joined by '|'. With no steps the split gives a list holding one empty
    // string, not an empty list.
    QStringList steps(CHtmlViewBase *view)
    {
        return run(view, "(window.steps || []).join('|')").toString().split('|');
    }

    ReprintTask *task = nullptr;
    ReprintTarget *target = nullptr;
};

TEST_F(EditorTest, FillsTheFormOnceAndTakesTheArticleTitle)
{
    http.route("/edit", {kEditorPage});
    CHtmlCmsEditor *view = openEditor();
    EXPECT_FALSE(view->isPlainTab());
    EXPECT_EQ(view->task(), task);
    EXPECT_EQ(view->target(), target);
    // Opening the editor registers exactly one view id on the target.
    EXPECT_EQ(target->view_ids.count, 1);

    ASSERT_TRUE(wait_until([&] { return view->filled(); }));
    // The retry ticker stops once a fill has succeeded.
    EXPECT_FALSE(view->tickerRunning());
    EXPECT_EQ(run(view, "document.querySelector('#title').value").toString(),
              QString::fromUtf8("文章标题"));
    EXPECT_EQ(run(view, "document.querySelector('#keywords').value").toString(), "k1,k2");
    EXPECT_EQ(run(view, "document.querySelector('#category').selectedIndex").toInt(), 2);
    EXPECT_TRUE(run(view, "document.querySelector('#top').checked").toBool());
    EXPECT_TRUE(run(view, "document.querySelector('#original').checked").toBool());
    EXPECT_EQ(run(view, "document.querySelector('#summary').value").toString(), "summary");
    // Before, fill and after ran once each, in that order, on the loaded page.
    EXPECT_EQ(steps(view),
              QStringList({"before:complete:", QString::fromUtf8("after:<p>正文</p>")}));

    // The view takes its title from the article's urltitle, not from the page.
    EXPECT_EQ(view->title(), QString::fromUtf8("文章标题"));
    EXPECT_EQ(tabs.tabText(0), CHtmlViewBase::tabLabel(QString::fromUtf8("文章标题")));
    // The page's own title changes no longer reach the tab.
    run(view, "document.title = 'changed'; true");
    // Gives the title change time to be handled before checking that it changed nothing.
    spin(200);
    EXPECT_EQ(view->title(), QString::fromUtf8("文章标题"));
    EXPECT_EQ(tabs.tabText(0), CHtmlViewBase::tabLabel(QString::fromUtf8("文章标题")));
    // Still two steps: the title change did not start another attempt.
    EXPECT_EQ(steps(view).size(), 2);
}

// The task exists only while a view holds it, so closing its single view takes the count from 1 to
// 0 at once.
TEST_F(EditorTest, ClosingTheLastViewReleasesTheTask)
{
    http.route("/edit", {kEditorPage});
    CHtmlCmsEditor *view = openEditor();
    ASSERT_TRUE(wait_until([&] { return view->filled(); }));
    ASSERT_EQ(work.tasks(), 1);
    tabs.deleteView(view);
    EXPECT_EQ(work.tasks(), 0);
}

TEST_F(EditorTest, PageWithoutContentFieldKeepsTrying)
{
    http.route("/edit",
               {"<html><head><title>wait</title></head><body>"
                "<iframe id='edit' src='/frame'></iframe><input id='title'></body></html>"});
    // A second content target that names an element the page does not have.
    ContextFixture::addRule(task, "content", {"#notthere"}, "innerHTML");
    // The rich-text rule finds the frame's body but is dropped to leave only
    // the missing field for content.
    {
        // The task's lists are changed under the work lock, as setError does elsewhere.
        AssistTaskLock lock(work.context);
        for (FillTemplate *fill : RecordRange<FillTemplate>(&task->cms.fill_templates)) {
            if (nox_string_compare(&fill->field, "content", -1) == 0)
                record_list_remove_at(&fill->targets, nox_lists_get_head_position(&fill->targets),
                                      fill_target_term);
        }
    }
    CHtmlCmsEditor *view = openEditor();
    // Ten steps means at least five attempts, since each adds two.
    ASSERT_TRUE(wait_until([&] { return steps(view).size() >= 10; }));
    EXPECT_FALSE(view->filled());
    // The ticker keeps running because the content field is never found.
    EXPECT_TRUE(view->tickerRunning());
    // Every attempt runs both scripts, one attempt after the other.
    QStringList seen = steps(view);
    // Steps come in before/after pairs, so no attempt starts inside another.
    for (int i = 0; i + 1 < seen.size(); i += 2) {
        EXPECT_TRUE(seen[i].startsWith("before:")) << i;
        EXPECT_TRUE(seen[i + 1].startsWith("after:")) << i;
    }
    // Fields that were found are filled even though the attempt as a whole fails.
    EXPECT_EQ(run(view, "document.querySelector('#title').value").toString(),
              QString::fromUtf8("文章标题"));
    // Closing the tab in the middle of the attempts ends them and the task.
    tabs.deleteView(view);
    EXPECT_EQ(work.tasks(), 0);
    // Runs the event loop after the view is gone, so any tick still pending fires within the test.
    spin(300);
}

TEST_F(EditorTest, FrameLoadsDoNotStartTheFill)
{
    // The frame is there at once, a picture of the page comes late: the first
    // attempt must wait for the whole page.
    http.route("/edit", {"<html><head><title>slow</title></head><body>"
                         "<iframe id='edit' src='/frame'></iframe><img src='/slow.png'>"
                         "</body></html>"});
    // The empty image answer is held back, so the document is not complete until it arrives, well
    // after the frame has loaded.
    http.route("/slow.png", {"", "image/png", 200, 1500});
    CHtmlCmsEditor *view = openEditor();
    ASSERT_TRUE(wait_until([&] { return view->filled(); }));
    QStringList seen = steps(view);
    ASSERT_FALSE(seen.isEmpty());
    // The first attempt saw a complete document, so the frame's own load did not start it.
    EXPECT_EQ(seen.first(), "before:complete:");
    // The image was fetched once, so the page was not loaded again.
    EXPECT_EQ(http.hits("/slow.png"), 1);
}

TEST_F(EditorTest, ReloadFillsAgain)
{
    http.route("/edit", {kEditorPage});
    CHtmlCmsEditor *view = openEditor();
    ASSERT_TRUE(wait_until([&] { return view->filled(); }));
    // The title is changed so the check after the reload shows the field was written again.
    run(view, "document.querySelector('#title').value = 'edited'; true");

    view->reloadView();
    // reloadView clears filled() at once, before the page comes back.
    EXPECT_FALSE(view->filled());
    ASSERT_TRUE(wait_until([&] { return view->filled(); }));
    EXPECT_EQ(http.hits("/edit"), 2);
    EXPECT_EQ(run(view, "document.querySelector('#title').value").toString(),
              QString::fromUtf8("文章标题"));
    // The reload makes a new document with a new window.steps, so there are two steps again, not
    // four.
    EXPECT_EQ(steps(view).size(), 2);
}

// open() with a task the work object does not hold leaves task and target null. It loads nothing
// and starts no ticker.
TEST_F(EditorTest, TargetThatIsGoneLeavesTheViewEmpty)
{
    http.route("/edit", {kEditorPage});
    // A task the work object does not hold.
    ReprintTask stray;
    reprint_task_init(&stray);
    stray.id = 99;
    ReprintTarget *strayTarget =
        record_list_append<ReprintTarget>(&stray.targets, reprint_target_init);
    strayTarget->id = 1;
    auto *view = insert(new CHtmlCmsEditor(work.context, &main_window));
    view->open(&stray, strayTarget);
    EXPECT_EQ(view->task(), nullptr);
    EXPECT_EQ(view->target(), nullptr);
    spin(300);
    EXPECT_EQ(http.hits("/edit"), 0);
    EXPECT_FALSE(view->tickerRunning());
    // The view is removed before the stray task it was given is freed. The work object's own task
    // stays, so the count is still 1.
    tabs.deleteView(view);
    reprint_task_term(&stray);
    EXPECT_EQ(work.tasks(), 1);
}

} // namespace

int main(int argc, char **argv)
{
    return run_gui_tests(argc, argv);
}
