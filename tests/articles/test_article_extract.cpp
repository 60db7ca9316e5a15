// Extraction of saved pages field by field, character sets, dates and page
// links.
#include "article_dates.h"
#include "article_pages.h"
#include "article_reader.h"
#include "page_charset.h"
#include "page_files.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Copies the reply's name-value pairs into a map so tests can index them by name. A name the reply
// lacks reads back as an empty string.
std::map<std::string, std::string> fields_of(const ArticleReply &reply)
{
    std::map<std::string, std::string> fields(reply.fields.begin(), reply.fields.end());
    return fields;
}

// 2024-04-08 09:30 in Beijing time.
constexpr long long kEighthAprilBeijing = 1712539800000LL;

// Runs the saved Chinese news page through the extractor and checks each field. The body must hold
// its first and last paragraphs, and navigation, comments, rankings, footer, ads and scripts must
// stay out of it.
TEST(ArticleExtract, ChineseNewsPageFieldByField)
{
    ArticleReply reply = article_from_page(page_file("xinwen.html"), "",
                                           "http://news.example.cn/shehui/2024/0408/a1.html");
    ASSERT_EQ(reply.retcode, 1) << reply.retmsg;
    auto fields = fields_of(reply);
    EXPECT_EQ(fields["urltitle"], "城市河道变身滨水公园 周末游客量翻番");
    EXPECT_EQ(fields["srcname"], "东江日报");
    EXPECT_EQ(fields["authors"], "李明");
    EXPECT_EQ(fields["sitename"], "东江新闻网");
    EXPECT_EQ(fields["keywords"], "河道治理;滨水公园;城市更新;周末");
    EXPECT_EQ(fields["abstract_content"], "曾经的臭水沟如今成了市民休闲的好去处。");
    // kEighthAprilBeijing is 1712534400 s for 2024-04-08 00:00 UTC, plus 5400 s to reach 01:30
    // UTC, which is 09:30 at UTC+8; the value is that sum in milliseconds.
    EXPECT_EQ(reply.urltime, kEighthAprilBeijing) << "the header's date of today must not win";
    const std::string &content = fields["content"];
    EXPECT_NE(content.find("<p>曾经污水横流的城东河道"), std::string::npos) << content;
    EXPECT_NE(content.find("力争三年内让每一条河道都成为市民身边的风景线。</p>"),
              std::string::npos);
    // The lazy picture's real address, made absolute.
    EXPECT_NE(
        content.find(
            R"(<img src="http://news.example.cn/pics/2024/river.jpg" alt="整治后的城东河道">)"),
        std::string::npos)
        << content;
    // The expected cover is the same absolute address the body's lazy picture was given.
    EXPECT_EQ(fields["coverpic"], "http://news.example.cn/pics/2024/river.jpg");
    EXPECT_EQ(fields["imageflag"], "1");
    EXPECT_EQ(fields["tableflag"], "0");
    // The headline's opening words are in this list, so the title must not be repeated inside the
    // body text.
    for (const char *furniture : {"分享到", "相关新闻", "网友评论", "热门排行", "版权所有", "首页",
                                  "广告脚本", "<script", "城市河道变身滨水公园 周末"}) {
        EXPECT_EQ(content.find(furniture), std::string::npos) << furniture << " in " << content;
    }
}

TEST(ArticleExtract, StructuredDataFiguresTablesAndLazyImages)
{
    ArticleReply reply = article_from_page(page_file("feature.html"), "",
                                           "https://coastal.example.org/2024/04/lighthouses");
    ASSERT_EQ(reply.retcode, 1) << reply.retmsg;
    auto fields = fields_of(reply);
    EXPECT_EQ(fields["urltitle"], "How Lighthouses Went Dark");
    EXPECT_EQ(fields["authors"], "Maria Keller, Tom Ruiz");
    EXPECT_EQ(fields["sitename"], "The Coastal Review");
    EXPECT_EQ(fields["srcname"], "Coastal Media Group");
    EXPECT_EQ(fields["keywords"], "lighthouses;history");
    EXPECT_EQ(fields["coverpic"], "https://coastal.example.org/media/lighthouse-cover.jpg");
    EXPECT_EQ(reply.urltime, 1712583000000LL); // 13:30 UTC
    EXPECT_EQ(fields["tableflag"], "1");
    EXPECT_EQ(fields["imageflag"], "1");
    // Without a description the abstract is the first paragraph of running
    // text: not the byline, not a caption.
    EXPECT_EQ(fields["abstract_content"].rfind("For two centuries, the keepers", 0), 0u)
        << fields["abstract_content"];
    const std::string &content = fields["content"];
    for (const char *kept :
         {"<h2>The last keepers</h2>",
          "<figure><img src=\"https://coastal.example.org/media/tower-1200.jpg\"",
          "<figcaption>The tower at Gull Point, photographed in 1958.</figcaption>",
          "<blockquote><p>It was never lonely", "<td>Gull Point</td>",
          "<li>North Head is now a museum", "sit in a county archive.</p>"}) {
        EXPECT_NE(content.find(kept), std::string::npos) << kept << " missing from " << content;
    }
    for (const char *dropped : {"Tweet", "Related", "Copyright", "Home", "<h1>"})
        EXPECT_EQ(content.find(dropped), std::string::npos) << dropped << " in " << content;
}

// Four GBK forms of the same page: the meta charset switched to gbk; the meta removed, with gb2312
// given only as the header charset; no declaration anywhere, so the charset must be detected; and
// a meta still saying utf-8 over GBK bytes, so the declaration must be overruled. Each must yield
// the same title, source and body text.
TEST(ArticleExtract, GbkPagesWithAndWithoutDeclaration)
{
    std::string utf8 = page_file("xinwen.html");
    struct Case {
        const char *name;
        std::string bytes;
        const char *header_charset;
    } cases[] = {
        {"declared gbk", to_gbk(replaced(utf8, "charset=\"utf-8\"", "charset=\"gbk\"")), ""},
        {"declared gb2312 in the header only",
         to_gbk(replaced(utf8, "<meta charset=\"utf-8\">", "")), "gb2312"},
        {"no declaration", to_gbk(replaced(utf8, "<meta charset=\"utf-8\">", "")), ""},
        {"declared utf-8 but gbk", to_gbk(utf8), ""},
    };
    for (const Case &c : cases) {
        ArticleReply reply =
            article_from_page(c.bytes, c.header_charset, "http://news.example.cn/a.html");
        ASSERT_EQ(reply.retcode, 1) << c.name;
        auto fields = fields_of(reply);
        EXPECT_EQ(fields["urltitle"], "城市河道变身滨水公园 周末游客量翻番") << c.name;
        EXPECT_EQ(fields["srcname"], "东江日报") << c.name;
        EXPECT_NE(fields["content"].find("张阿姨笑着说"), std::string::npos) << c.name;
    }
}

// A byte-order mark outranks the header's gbk, a declared GB2312 is read as GB18030, and
// undeclared ASCII falls back to UTF-8. page_to_utf8 drops 0xFF and 0xFE, bytes that never occur
// in UTF-8, and still reports success.
TEST(ArticleExtract, CharsetChoice)
{
    EXPECT_EQ(page_charset("\xEF\xBB\xBF<p>x</p>", "gbk"), "UTF-8") << "a BOM wins";
    EXPECT_EQ(page_charset(
                  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=GB2312\">", ""),
              "GB18030");
    EXPECT_EQ(page_charset("plain ascii", ""), "UTF-8");
    std::string out;
    EXPECT_TRUE(page_to_utf8("ab\xFF\xFE"
                             "cd",
                             "UTF-8", out));
    EXPECT_EQ(out, "abcd") << "invalid bytes are skipped";
    EXPECT_TRUE(is_valid_utf8(out));
}

// Every refusal must come with a message and no fields. Only the whitespace page counts as empty;
// link indexes, login pages, binary data and 100000 unmatched '<' are all refused as having no
// article. The PNG header is built with an explicit length of 16 because its NUL bytes would end a
// C string early.
TEST(ArticleExtract, PagesWithoutAnArticleAreRefused)
{
    struct Case {
        const char *name;
        std::string bytes;
        int code;
    } cases[] = {
        {"index of links", page_file("index.html"), kRefusedNoArticle},
        {"login wall", page_file("login.html"), kRefusedNoArticle},
        {"empty", "  \r\n", kRefusedEmptyPage},
        {"not html at all", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), kRefusedNoArticle},
        {"unclosed tags only", std::string(100000, '<'), kRefusedNoArticle},
    };
    for (const Case &c : cases) {
        ArticleReply reply = article_from_page(c.bytes, "", "http://news.example.cn/");
        EXPECT_EQ(reply.retcode, c.code) << c.name;
        EXPECT_FALSE(reply.retmsg.empty()) << c.name;
        EXPECT_TRUE(reply.fields.empty()) << c.name;
    }
}

// Wraps one 2000-character paragraph in 20000 nested div elements. The test accepts either an
// extracted article or the no-article refusal, so the call only has to return normally.
TEST(ArticleExtract, DeeplyNestedPageIsBounded)
{
    std::string page = "<html><body>";
    for (int i = 0; i < 20000; ++i)
        page += "<div>";
    page += "<p>" + std::string(2000, 'x') + "</p></body></html>";
    ArticleReply reply = article_from_page(page, "", "http://example.com/");
    EXPECT_TRUE(reply.retcode == 1 || reply.retcode == kRefusedNoArticle);
}

// find_date_millis takes a text and an offset in minutes for dates written without a zone, and
// returns epoch milliseconds, or -1 for no date, an invalid date or empty text. A bare date means
// local midnight: 2024年4月8日 at UTC+8 is 1712534400000 − 8 × 3600000 = 1712505600000. An explicit
// +08:00 or Z overrides the passed offset, and 下午 (afternoon) adds 12 hours to 9:30.
TEST(ArticleDates, UsualDateLines)
{
    const int beijing = kShanghaiOffsetMinutes;
    struct Case {
        const char *text;
        int offset;
        long long millis;
    } cases[] = {
        {"2024年4月8日 09:30 来源：新华社", beijing, kEighthAprilBeijing},
        {"发布时间：2024-04-08 09:30:00", beijing, kEighthAprilBeijing},
        {"2024/04/08 09:30", beijing, kEighthAprilBeijing},
        {"2024.4.8 下午9:30", beijing, kEighthAprilBeijing + 12 * 3600000LL},
        {"2024-04-08T09:30:00+08:00", 0, kEighthAprilBeijing},
        {"2024-04-08T01:30:00Z", beijing, kEighthAprilBeijing},
        {"2024-04-08T01:30:00.000Z", beijing, kEighthAprilBeijing},
        {"Published April 8, 2024 1:30 AM", 0, kEighthAprilBeijing},
        {"8 Apr 2024", 0, 1712534400000LL},
        {"Updated: Apr. 8th, 2024", 0, 1712534400000LL},
        {"2024年4月8日", beijing, 1712505600000LL},
        {"no date here 12345", 0, -1},
        {"2024-13-40 99:99", 0, -1},
        {"", 0, -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(find_date_millis(c.text, c.offset), c.millis) << c.text;
}

// later_page_of accepts only a higher page of the same article on the same host: a larger _N
// suffix, the same query plus a page parameter, or a /N path segment. A lower page, another id,
// another host, another article number or the same address are all rejected.
TEST(ArticlePages, LaterPagesOfTheSameArticle)
{
    struct Case {
        const char *current, *candidate;
        bool later;
    } cases[] = {
        {"http://a.cn/news/2024/123.html", "http://a.cn/news/2024/123_2.html", true},
        {"http://a.cn/news/2024/123_2.html", "http://a.cn/news/2024/123_3.html", true},
        {"http://a.cn/news/2024/123_3.html", "http://a.cn/news/2024/123_2.html", false},
        {"http://a.cn/view?id=7", "http://a.cn/view?id=7&page=2", true},
        {"http://a.cn/view?id=7", "http://a.cn/view?id=8&page=2", false},
        {"https://b.com/story/lamps", "https://b.com/story/lamps/2", true},
        {"http://a.cn/news/123.html", "http://other.cn/news/123_2.html", false},
        {"http://a.cn/news/123.html", "http://a.cn/news/124.html", false},
        {"http://a.cn/news/123.html", "http://a.cn/news/123.html", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(later_page_of(c.current, c.candidate), c.later)
            << c.current << " -> " << c.candidate;
}

} // namespace
