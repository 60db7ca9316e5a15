// The fill script: string literals and numbers built in C++, and the whole
// script run in a headless browser against small editor documents.
#include "view_fixture.h"

#include "fill_script.h"

#include <QWebEnginePage>
#include <QWebEngineScript>

#include <climits>

namespace {

// One row of the quoting table: a label for failure messages, the input bytes as a std::string so
// that embedded zero bytes survive, and the exact JavaScript literal expected back.
struct QuoteCase {
    const char *name;
    std::string text;
    const char *literal;
};

TEST(FillScriptQuote, EscapesEverythingButPlainAscii)
{
    const QuoteCase cases[] = {
        {"plain", "abc 1-2", "\"abc 1-2\""},
        {"quote and backslash", "a\"b\\c'", "\"a\\u0022b\\u005cc'\""},
        {"line breaks and controls", "a\nb\r\t\x01", "\"a\\u000ab\\u000d\\u0009\\u0001\""},
        {"markup", "</script>", "\"\\u003c/script\\u003e\""},
        {"chinese", "标题", "\"\\u6807\\u9898\""},
        {"beyond the basic plane", "\xF0\x9F\x98\x80", "\"\\ud83d\\ude00\""},
        {"line separator", "\xE2\x80\xA8", "\"\\u2028\""},
        {"stray byte",
         "a\xFF"
         "b",
         "\"a\\ufffdb\""},
        {"cut sequence", "\xE6\xA0", "\"\\ufffd\\ufffd\""},
        {"overlong slash", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
        {"encoded surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"above the last plane", "\xF4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
        {"zero byte", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"empty", "", "\"\""},
    };
    for (const QuoteCase &c : cases) {
        // The length is passed explicitly, so the zero-byte case is quoted in full instead of
        // stopping at the zero.
        EXPECT_EQ(fill_script_quote(c.text.data(), static_cast<int32_t>(c.text.size())), c.literal)
            << c.name;
    }
    // A null pointer gives the empty literal whatever the length.
    EXPECT_EQ(fill_script_quote(nullptr, 5), "\"\"");
    // A negative length means the text runs up to its terminating zero.
    EXPECT_EQ(fill_script_quote("up to the zero", -1), "\"up to the zero\"");
}

TEST(FillScriptIndex, ReadsLeadingDecimalNumber)
{
    // Leading spaces and one sign are accepted, and reading stops at the first non-digit ("1.9"
    // gives 1). Out-of-range values clamp to the int32 limits. No digit right after the optional
    // sign gives 0, as in "abc" and "- 4".
    const std::pair<const char *, int32_t> cases[] = {
        {"2", 2},
        {" 12abc", 12},
        {"-3", -3},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"1.9", 1},
        {"99999999999", INT32_MAX},
        {"-99999999999", INT32_MIN},
        {"00042", 42},
        {"- 4", 0},
    };
    for (const auto &[text, number] : cases)
        EXPECT_EQ(fill_script_index(text), number) << text;
    EXPECT_EQ(fill_script_index(nullptr), 0);
}

// A page of its own for each test, without a view.
class FillScriptPage : public ::testing::Test {
  protected:
    void SetUp() override
    {
        cms_settings_init(&cms);
        article_record_init(&article);
    }
    void TearDown() override
    {
        cms_settings_term(&cms);
        article_record_term(&article);
    }

    // Blocks until the page reports loadFinished for the new document, so scripts run afterwards
    // see the given body.
    void load(const QString &body)
    {
        bool done = false;
        QObject::connect(&page, &QWebEnginePage::loadFinished, &page, [&done] { done = true; });
        page.setHtml(QStringLiteral("<!DOCTYPE html><html><head><meta charset='utf-8'></head>"
                                    "<body>%1</body></html>")
                         .arg(body),
                     QUrl(QStringLiteral("http://127.0.0.1/editor")));
        ASSERT_TRUE(wait_until([&done] { return done; }));
    }

    QVariant run(const QString &script, quint32 world = QWebEngineScript::MainWorld)
    {
        return run_script(&page, script, world);
    }

    // Runs one attempt the way the editor view does; its result.
    QVariant fill()
    {
        // The script is built from the current rules and article, so the fields and rules must be
        // set before calling this.
        std::string script = fill_script_build(&cms, &article);
        // The script runs in the application world, apart from page scripts. The DOM is shared, so
        // the checks made in the main world still see what it wrote.
        return run(QString::fromStdString(script), QWebEngineScript::ApplicationWorld);
    }

    // Rules with the same field name share one FillTemplate, and each call appends another target
    // to it. The selectors are a path applied in order, as with "iframe#edit" then "body", which
    // reaches the frame's body.
    void rule(const char *field, std::vector<const char *> css, const char *type = "")
    {
        FillTemplate *fill = nullptr;
        for (FillTemplate *existing : RecordRange<FillTemplate>(&cms.fill_templates)) {
            if (nox_string_compare(&existing->field, field, -1) == 0)
                fill = existing;
        }
        if (!fill) {
            fill = record_list_append<FillTemplate>(&cms.fill_templates, fill_template_init);
            nox_string_copy(&fill->field, field, -1);
        }
        FillTarget *target = record_list_append<FillTarget>(&fill->targets, fill_target_init);
        for (const char *selector : css)
            nox_list_add_tail(&target->css, selector, -1);
        nox_string_copy(&target->type, type, -1);
    }

    QWebEnginePage page;
    CmsSettings cms;
    ArticleRecord article;
};

TEST_F(FillScriptPage, LiteralsEvaluateToTheOriginalText)
{
    // Runs each literal as a whole script. Its value must equal the original text, and the markup
    // and quote-breaking inputs must not execute.
    load(QString());
    const std::string texts[] = {
        "plain",
        "\"'\\",
        "</script><script>window.hacked = 1</script>",
        "'); window.hacked = 1; ('",
        "line\nbreak\r\n",
        "标题 \xF0\x9F\x98\x80",
        "\xE2\x80\xA8\xE2\x80\xA9",
    };
    for (const std::string &text : texts) {
        std::string literal = fill_script_quote(text.data(), static_cast<int32_t>(text.size()));
        EXPECT_EQ(run(QString::fromStdString(literal)).toString(), QString::fromStdString(text))
            << text;
    }
    EXPECT_FALSE(run(QStringLiteral("window.hacked === 1")).toBool());
}

TEST_F(FillScriptPage, SetsEachKindOfField)
{
    load(QStringLiteral(
        "<input id='title'><textarea id='summary'></textarea>"
        "<select id='category'><option>a</option><option>b</option><option>c</option></select>"
        "<input type='checkbox' id='yes' checked><input type='checkbox' id='one'>"
        "<input type='checkbox' id='word' checked><input type='radio' id='radio'>"
        "<div id='text'></div><div id='plain'>kept</div>"
        "<iframe id='edit' srcdoc='<html><body>old</body></html>'></iframe>"));
    // The srcdoc frame loads on its own, so wait until its body exists before filling through it.
    ASSERT_TRUE(wait_until([this] {
        return run(QStringLiteral("document.querySelector('#edit').contentDocument.body."
                                  "innerHTML")) == QStringLiteral("old");
    }));
    ContextFixture::set(&article.urltitle, "T \"quoted\" 标题");
    ContextFixture::set(&article.abstract_content, "line1\nline2");
    // The select gets its index from the leading number of "2abc", which is 2.
    ContextFixture::set(&article.catalog, "2abc");
    // Checkboxes and radios end checked for "1" and unchecked for "0" and "yes", even those that
    // started checked.
    ContextFixture::set(&article.imageflag, "0");
    ContextFixture::set(&article.tableflag, "1");
    ContextFixture::set(&article.pageno, "yes");
    ContextFixture::set(&article.authors, "<b>not bold</b>");
    ContextFixture::set(&article.content, "<p>body <i>text</i></p>");
    rule("urltitle", {"#title"});
    rule("abstract", {"#summary"});
    rule("catalog", {"#category"});
    rule("imageflag", {"#yes"});
    rule("tableflag", {"#one"});
    rule("tableflag", {"#radio"});
    rule("pageno", {"#word"});
    // With type innerText the markup is put as text, so the div shows escaped tags.
    rule("authors", {"#text"}, "innerText");
    rule("authors", {"#plain"}); // a div without a type: left alone
    // The field and type differ in case from "content" and "innerHTML", yet the iframe body still
    // gets the HTML.
    rule("Content", {"iframe#edit", "body"}, "InnerHTML");

    EXPECT_EQ(fill(), QVariant(true));
    EXPECT_EQ(run("document.querySelector('#title').value").toString(),
              QString::fromUtf8("T \"quoted\" 标题"));
    EXPECT_EQ(run("document.querySelector('#summary').value").toString(), "line1\nline2");
    EXPECT_EQ(run("document.querySelector('#category').selectedIndex").toInt(), 2);
    EXPECT_EQ(run("document.querySelector('#yes').checked").toBool(), false);
    EXPECT_EQ(run("document.querySelector('#one').checked").toBool(), true);
    EXPECT_EQ(run("document.querySelector('#radio').checked").toBool(), true);
    EXPECT_EQ(run("document.querySelector('#word').checked").toBool(), false);
    EXPECT_EQ(run("document.querySelector('#text').innerHTML").toString(),
              "&lt;b&gt;not bold&lt;/b&gt;");
    EXPECT_EQ(run("document.querySelector('#plain').textContent").toString(), "kept");
    EXPECT_EQ(run("document.querySelector('#edit').contentDocument.body.innerHTML").toString(),
              "<p>body <i>text</i></p>");
}

// The fill returns true only when a content rule actually put its value. Other fields, a missing
// element, a path through a non-frame, a plain element or an empty path all give false.
TEST_F(FillScriptPage, ReportsContentOnlyWhenItsValueWasPut)
{
    load(QStringLiteral("<input id='title'><div id='box'><span id='inner'></span></div>"
                        "<textarea id='body'></textarea>"));
    ContextFixture::set(&article.urltitle, "T");
    ContextFixture::set(&article.content, "C");
    struct Case {
        const char *name;
        std::vector<std::pair<const char *, std::vector<const char *>>> rules;
        bool filled;
    };
    const Case cases[] = {
        {"only other fields", {{"urltitle", {"#title"}}}, false},
        {"content missing", {{"urltitle", {"#title"}}, {"content", {"#nothing"}}}, false},
        {"content through a non-frame", {{"content", {"#box", "#inner"}}}, false},
        {"bad selector, then content", {{"urltitle", {"##"}}, {"content", {"#body"}}}, true},
        {"content on a plain element", {{"content", {"#box"}}}, false},
        {"content twice, second found", {{"content", {"#nothing"}}, {"content", {"#body"}}}, true},
        {"empty path", {{"content", {}}}, false},
    };
    for (const Case &c : cases) {
        // Resets the rules so that each case starts from its own list only.
        cms_settings_term(&cms);
        cms_settings_init(&cms);
        for (const auto &[field, css] : c.rules)
            rule(field, css);
        // Clears the textarea so that a filled case can show that this run put "C".
        run("document.querySelector('#body').value = ''");
        EXPECT_EQ(fill(), QVariant(c.filled)) << c.name;
        if (c.filled) {
            EXPECT_EQ(run("document.querySelector('#body').value").toString(), "C") << c.name;
        }
    }
}

TEST_F(FillScriptPage, UnknownFieldPutsEmptyValueAndScriptsCannotBreakOut)
{
    load(QStringLiteral("<input id='a' value='old'><textarea id='b'></textarea>"));
    // The content tries to close the string literal and run code. The checks below see it arrive
    // as plain text with nothing executed.
    ContextFixture::set(&article.content, "\"); window.hacked = 1; (\"");
    rule("nosuchfield", {"#a"});
    rule("content", {"#b"});
    EXPECT_EQ(fill(), QVariant(true));
    // The input held 'old'. A field the article does not have still puts a value, the empty
    // string.
    EXPECT_EQ(run("document.querySelector('#a').value").toString(), "");
    EXPECT_EQ(run("document.querySelector('#b').value").toString(), "\"); window.hacked = 1; (\"");
    EXPECT_FALSE(run("window.hacked === 1").toBool());
}

} // namespace

int main(int argc, char **argv)
{
    return run_gui_tests(argc, argv);
}
