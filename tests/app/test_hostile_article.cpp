// Hostile article markup through the real path: prepared as the worker
// prepares it, then filled by the fill script into an editor page served on
// loopback that counts every script run and every request it causes. None
// may happen, and an ordinary article keeps its structure.
#include "view_fixture.h"

#include "loopback_http.h"

#include "fill_script.h"
#include "target_processing.h"

#include <QWebEnginePage>
#include <QWebEngineScript>

namespace {

// Any run of article script calls recordRun() in the editor page, which
// counts it and also asks the server for /ran; anything that loads or
// navigates asks for /ran directly.
constexpr char kEditorPage[] =
    "<!DOCTYPE html><html><head><meta charset='utf-8'><title>editor</title><script>"
    "window.runs = 0;"
    "function recordRun() { window.runs++; new Image().src = '/ran?script'; }"
    "</script></head><body><input id='title'><div id='editor'></div><div id='summary'></div>"
    "</body></html>";

const char *const kHostileBodies[] = {
    "<img src=x onerror=\"top.recordRun()\">",
    "<img src=\"http://127.0.0.1:1/a.png\" onerror=\"top.recordRun()\">",
    "<svg onload=\"top.recordRun()\"><circle r=\"1\"/></svg>",
    "<script>top.recordRun()</script>",
    "<iframe srcdoc=\"<script>top.recordRun()</script>\"></iframe>",
    "<iframe src=\"javascript:top.recordRun()\"></iframe>",
    "<a href=\"javascript:top.recordRun()\">link</a>",
    "<a href=\"&#106;avascript:top.recordRun()\">link</a>",
    "<a href=\"/ran\">relative link</a>",
    "<object data=\"/ran\"></object><embed src=\"/ran\">",
    "<meta http-equiv=\"refresh\" content=\"0;url=/ran\">",
    "<details open ontoggle=\"top.recordRun()\"><summary>s</summary></details>",
    "<video><source onerror=\"top.recordRun()\"></video>",
    "<input autofocus onfocus=\"top.recordRun()\">",
    "<form action=\"/ran\"><button>go</button></form>",
    "<style>@import '/ran';</style><p style=\"background:url(/ran)\">styled</p>",
    "<link rel=\"stylesheet\" href=\"/ran\">",
    "<img src=\"/ran\">",
    "<math><mi xlink:href=\"javascript:top.recordRun()\">m</mi></math>",
    "<noscript><p title=\"</noscript><img src=x onerror=top.recordRun()>\"></p></noscript>",
    "<p title='\"><img src=x onerror=top.recordRun()>'>quoted</p>",
    "<!--><img src=x onerror=top.recordRun()>-->",
    "<body onload=\"top.recordRun()\">body</body>",
};

class HostileArticle : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(http.listening());
        http.route("/editor", {kEditorPage});
        article_record_init(&article);
        content_options_init(&options);
        service_endpoint_init(&endpoint);
        cms_settings_init(&cms);
        ContextFixture::set(&options.time_format, "DEFAULT");
        ContextFixture::set(&endpoint.home, "http://svc.test");
        ContextFixture::set(&endpoint.tid, "T1");
        rule("urltitle", "#title", "");
        rule("content", "#editor", "innerHTML");
        rule("abstract", "#summary", "innerHTML");
    }
    void TearDown() override
    {
        delete page;
        article_record_term(&article);
        content_options_term(&options);
        service_endpoint_term(&endpoint);
        cms_settings_term(&cms);
    }

    void rule(const char *field, const char *css, const char *type)
    {
        FillTemplate *fill =
            record_list_append<FillTemplate>(&cms.fill_templates, fill_template_init);
        nox_string_copy(&fill->field, field, -1);
        FillTarget *target = record_list_append<FillTarget>(&fill->targets, fill_target_init);
        nox_list_add_tail(&target->css, css, -1);
        nox_string_copy(&target->type, type, -1);
    }

    // A fresh editor page: a hostile body may have navigated the last one.
    void open_editor()
    {
        delete page;
        page = new QWebEnginePage;
        bool done = false;
        QObject::connect(page, &QWebEnginePage::loadFinished, page, [&done] { done = true; });
        page->load(http.url("/editor"));
        ASSERT_TRUE(wait_until([&done] { return done; }));
    }

    QVariant run(const QString &script, quint32 world = QWebEngineScript::MainWorld)
    {
        return run_script(page, script, world);
    }

    // Prepares body as the worker does and fills it, as the content and as
    // the abstract, the way the editor view does.
    void prepare_and_fill(const std::string &body)
    {
        ContextFixture::set(&article.content, body.c_str());
        ContextFixture::set(&article.abstract_content, body.c_str());
        ContextFixture::set(&article.urltitle, body.c_str());
        ASSERT_TRUE(prepare_inert_content(&article, &options, &endpoint));
        std::string script = fill_script_build(&cms, &article);
        ASSERT_EQ(run(QString::fromStdString(script), QWebEngineScript::ApplicationWorld),
                  QVariant(true));
    }

    // Clicks what can be clicked, then waits until a request the test makes
    // itself has failed: events the markup set off have had their turn.
    void provoke_and_settle()
    {
        run("document.querySelectorAll('#editor *, #summary *').forEach(function (e) {"
            "  if (e.click) e.click(); });"
            "var probe = new Image(); probe.onerror = function () { window.settled = true; };"
            "probe.src = '/settle';");
        ASSERT_TRUE(wait_until([this] { return run("window.settled === true").toBool(); }));
        spin(100);
    }

    int runs() { return run("window.runs").toInt(); }

    LoopbackHttp http;
    QWebEnginePage *page = nullptr;
    ArticleRecord article;
    ContentOptions options;
    ServiceEndpoint endpoint;
    CmsSettings cms;
};

TEST_F(HostileArticle, TheRecorderSeesRawMarkupRun)
{
    open_editor();
    run("document.querySelector('#editor').innerHTML = '<img src=x onerror=\"top.recordRun()\">'");
    provoke_and_settle();
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(wait_until([this] { return http.hits("/ran") == 1; }));
}

TEST_F(HostileArticle, NoArticleMarkupRunsOrLoads)
{
    for (const char *body : kHostileBodies) {
        SCOPED_TRACE(body);
        open_editor();
        prepare_and_fill(body);
        provoke_and_settle();
        EXPECT_EQ(runs(), 0);
        EXPECT_EQ(http.hits("/ran"), 0);
        // Text fields keep the text as it came.
        EXPECT_EQ(run("document.querySelector('#title').value").toString(),
                  QString::fromUtf8(body));
        EXPECT_EQ(run("document.title").toString(), "editor") << "the page was replaced";
    }
}

TEST_F(HostileArticle, TheArticleStructureSurvives)
{
    open_editor();
    prepare_and_fill("<h2>Heading</h2><p>One <b>bold</b> <a href=\"https://news.test/x\">link</a>"
                     "</p><ul><li>a</li><li>b</li></ul><table><tr><td>cell</td></tr></table>"
                     "<figure><img src=\"https://img.test/p.jpg\" alt=\"p\"><figcaption>c"
                     "</figcaption></figure><VEK_PAGE_SEPARATOR></VEK_PAGE_SEPARATOR><p>Two</p>");
    EXPECT_EQ(run("Array.from(document.querySelectorAll('#editor *'))"
                  ".map(function (e) { return e.tagName; }).join(',')")
                  .toString(),
              "H2,P,B,A,UL,LI,LI,TABLE,TBODY,TR,TD,FIGURE,IMG,FIGCAPTION,VEK_PAGE_SEPARATOR,P");
    EXPECT_EQ(run("document.querySelector('#editor a').href").toString(), "https://news.test/x");
    EXPECT_EQ(run("document.querySelector('#editor img').getAttribute('src')").toString(),
              "https://img.test/p.jpg");
}

} // namespace

int main(int argc, char **argv)
{
    return run_gui_tests(argc, argv);
}
