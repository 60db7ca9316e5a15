// Tests of the article sanitiser: hostile markup comes out inert, the
// article's structure comes out as it went in.
#include "html_sanitize.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 1 << 26 is 67,108,864 bytes, far above any output here, so the limit never decides these cases.
constexpr size_t kNoLimit = 1u << 26;

std::string sanitized(const std::string &html)
{
    std::string out;
    // A refusal fails the test and prints the input; the output is returned whatever happened.
    EXPECT_TRUE(sanitize_html(html.data(), html.size(), kNoLimit, &out)) << html;
    return out;
}

struct Case {
    const char *input;
    const char *expected;
};

TEST(HtmlSanitize, HostileMarkupBecomesInert)
{
    // The expected outputs show event handlers, id, name and url() styles dropped, and addresses
    // kept only when absolute http, https, mailto or PNG data. Whole elements such as script,
    // iframe, svg, object, form, style and noscript vanish with their content, while details is
    // removed but keeps its text. A title attribute is re-quoted with double quotes and its markup
    // characters escaped.
    const Case cases[] = {
        {"<img src=x onerror=alert(1)>", "<img>"},
        {"<img src=\"http://p.test/a.png\" onerror=\"alert(1)\" alt=\"a\">",
         "<img src=\"http://p.test/a.png\" alt=\"a\">"},
        {"<p>a<script>alert(1)</script>b</p>", "<p>ab</p>"},
        {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\" &#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"java\tscript:alert(1)\">x</a>", "<a>x</a>"},
        {"<a href=\"/admin/delete?id=1\">x</a>", "<a>x</a>"},
        {"<img src=\"/admin/delete?id=1\">", "<img>"},
        {"<iframe srcdoc=\"<script>alert(1)</script>\"></iframe>t", "t"},
        {"<svg onload=alert(1)><circle/></svg>t", "t"},
        {"<object data=\"x.swf\"><embed src=\"x.swf\"></object>t", "t"},
        {"<meta http-equiv=\"refresh\" content=\"0;url=http://evil.test\">t", "t"},
        {"<form action=\"http://evil.test\"><input name=a><button>go</button></form>t", "t"},
        {"<style>body{background:url(http://evil.test)}</style>t", "t"},
        {"<p style=\"background:url(http://evil.test/x)\">t</p>", "<p>t</p>"},
        {"<p style=\"color:red\">t</p>", "<p style=\"color:red\">t</p>"},
        {"<div id=\"getElementById\" name=\"x\">t</div>", "<div>t</div>"},
        {"<img src=\"data:image/svg+xml,<svg onload=alert(1)>\">", "<img>"},
        {"<a href=\"data:text/html,<script>alert(1)</script>\">x</a>", "<a>x</a>"},
        {"<details open ontoggle=alert(1)>t</details>", "t"},
        {"<noscript><p title=\"</noscript><img src=x onerror=alert(1)>\"></p></noscript>t", "t"},
        {"<p title='\"><script>alert(1)</script>'>t</p>",
         "<p title=\"&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;\">t</p>"},
        {"<!--[if IE]><script>alert(1)</script><![endif]-->t", "t"},
        {"<p>1 &lt;script&gt; 2</p>", "<p>1 &lt;script&gt; 2</p>"},
    };
    // Each failure prints its own input, so one bad case does not hide the rest.
    for (const Case &c : cases)
        EXPECT_EQ(sanitized(c.input), c.expected) << c.input;
}

TEST(HtmlSanitize, ArticleStructureSurvives)
{
    // Allowed elements and attributes pass unchanged, an unknown element is unwrapped leaving its
    // children, and unclosed elements are closed in nesting order.
    const Case cases[] = {
        {"<h2>T</h2><p>a<b>b</b><em>c</em><br>d</p>", "<h2>T</h2><p>a<b>b</b><em>c</em><br>d</p>"},
        {"<ul><li>1</li><li>2</li></ul>", "<ul><li>1</li><li>2</li></ul>"},
        {"<table border=\"1\"><tr><td colspan=\"2\">x</td></tr></table>",
         "<table border=\"1\"><tr><td colspan=\"2\">x</td></tr></table>"},
        {"<figure><img "
         "src=\"https://p.test/a.jpg?x=1&amp;y=2\"><figcaption>c</figcaption></figure>",
         "<figure><img "
         "src=\"https://p.test/a.jpg?x=1&amp;y=2\"><figcaption>c</figcaption></figure>"},
        {"<a href=\"mailto:a@b.test\">m</a><a href=\"https://b.test/\">w</a>",
         "<a href=\"mailto:a@b.test\">m</a><a href=\"https://b.test/\">w</a>"},
        {"<img src=\"data:image/png;base64,AAAA\">", "<img src=\"data:image/png;base64,AAAA\">"},
        {"a<VEK_PAGE_SEPARATOR></VEK_PAGE_SEPARATOR>b",
         "a<VEK_PAGE_SEPARATOR></VEK_PAGE_SEPARATOR>b"},
        {"a<!--nextpage-->b", "a<!--nextpage-->b"},
        {"plain text, no markup", "plain text, no markup"},
        {"<p>中文&nbsp;文字</p>", "<p>中文&nbsp;文字</p>"},
        {"<custom-card><p>kept</p></custom-card>", "<p>kept</p>"},
        {"<p>unclosed <b>bold", "<p>unclosed <b>bold</b></p>"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sanitized(c.input), c.expected) << c.input;
}

TEST(HtmlSanitize, InvalidUtf8IsReplacedAndTheRestKept)
{
    // The lone 0xFF byte becomes EF BF BD, the UTF-8 form of U+FFFD, and the valid character after
    // it is kept.
    EXPECT_EQ(sanitized("<p>\xff中</p>"), "<p>\xef\xbf\xbd中</p>");
}

TEST(HtmlSanitize, OutputPastTheLimitIsRefused)
{
    // Bare "<" characters become "&lt;": four times the input.
    std::string html(1000, '<');
    // Presetting the output shows that a refusal empties it rather than leaving old text.
    std::string out = "left over";
    EXPECT_FALSE(sanitize_html(html.data(), html.size(), 2000, &out));
    EXPECT_TRUE(out.empty());
    // 1000 bare "<" become 1000 "&lt;", exactly 4000 bytes. A limit of 2000 is refused and a limit
    // of exactly 4000 is accepted, so the limit is inclusive.
    EXPECT_TRUE(sanitize_html(html.data(), html.size(), 4000, &out));
}

TEST(HtmlSanitize, InPlaceKeepsTheTextWhenRefused)
{
    nox_string text;
    nox_string_init(&text);
    // A length of -1 copies up to the terminator.
    nox_string_copy(&text, "<p onclick=\"x()\">abc</p>", -1);
    // A limit of 4 is below the 10 bytes of "<p>abc</p>", so the call fails and the string must
    // keep its original text, handler included.
    EXPECT_FALSE(sanitize_html_string(&text, 4));
    EXPECT_STREQ(text.text, "<p onclick=\"x()\">abc</p>");
    EXPECT_TRUE(sanitize_html_string(&text, 100));
    EXPECT_STREQ(text.text, "<p>abc</p>");
    nox_string_term(&text);
}

} // namespace
