// Tests of content preparation: keywords, time, page separators, pictures.
#include "content_prepare.h"

#include "nox_memory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Copies text into a nox_string by its explicit byte length, so an empty string goes through
// nox_string_copy like any other; the size is narrowed to int32_t.
void set(nox_string *s, const std::string &text)
{
    nox_string_copy(s, text.data(), static_cast<int32_t>(text.size()));
}

// Reads a nox_string back by text and length; a null text pointer reads as an empty string, so a
// cleared field compares equal to "".
std::string str(const nox_string &s)
{
    return s.text ? std::string(s.text, s.length) : std::string();
}

// Sets TZ, overwriting any earlier value, and calls tzset so that later local-time conversions in
// the code under test use the new zone.
void set_time_zone(const char *zone)
{
    setenv("TZ", zone, 1);
    tzset();
}

// One article with its task's options and endpoint, in a fixed time zone.
class ContentPrepare : public ::testing::Test {
  protected:
    // Saves the caller's TZ before switching to Asia/Shanghai so TearDown can put it back, then
    // initializes the three records and fills in what every test relies on: a comma splitter, the
    // "DEFAULT" time format, and the home and tid that proxied() builds its expected addresses
    // from.
    void SetUp() override
    {
        // The pointer from getenv may be overwritten by the setenv that follows, so the value is
        // copied into saved_tz_ at once.
        const char *tz = getenv("TZ");
        had_tz_ = tz != nullptr;
        if (tz)
            saved_tz_ = tz;
        set_time_zone("Asia/Shanghai");
        article_record_init(&article_);
        content_options_init(&options_);
        service_endpoint_init(&endpoint_);
        set(&options_.keyword_splitter, ",");
        set(&options_.time_format, "DEFAULT");
        set(&endpoint_.home, "http://svc.test");
        set(&endpoint_.tid, "T1");
    }
    // Turns the allocation-failure countdown off first, as the memory test also does after each
    // attempt, so the term calls and the next test run with normal allocation; the zone is then
    // restored or removed and tzset rereads it.
    void TearDown() override
    {
        nox_heap_fail_after(-1);
        article_record_term(&article_);
        content_options_term(&options_);
        service_endpoint_term(&endpoint_);
        if (had_tz_)
            setenv("TZ", saved_tz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // Runs prepare_content on the fixture's records; tests that only check the fields ignore the
    // returned result.
    bool prepare() { return prepare_content(&article_, &options_, &endpoint_); }

    ArticleRecord article_;
    ContentOptions options_;
    ServiceEndpoint endpoint_;

  private:
    bool had_tz_ = false;
    std::string saved_tz_;
};

// Keywords arrive split by ';', are cut to keyword_limit entries and joined with the splitter. Ten
// keywords with limit 20 give eight and a stored limit of 8, and limit 9 also becomes 8. Limits of
// 8 or less are kept even when there are fewer keywords (limit 5 over "a;b;c" stays 5). A trailing
// ';' adds no empty entry, an empty splitter concatenates ("ab"), and limit 0 empties the field.
TEST_F(ContentPrepare, KeywordsAreCutToTheLimitAndJoined)
{
    struct Case {
        const char *keywords;
        int limit;
        const char *splitter;
        const char *expected;
        int limit_after;
    } cases[] = {
        {"a;b;c;d;e;f;g", 5, ",", "a,b,c,d,e", 5},
        {"a;b;c;d;e;f;g", 0, ",", "", 0},
        {"a;b;c;d;e;f;g;h;i;j", 20, ",", "a,b,c,d,e,f,g,h", 8},
        {"a;b;c;d;e;f;g;h;i;j", 9, " ", "a b c d e f g h", 8},
        {"a;b;c;d;e;f;g;h;i;j", 8, "|", "a|b|c|d|e|f|g|h", 8},
        {"a;b;c;d;e;f;g;h", 8, ",", "a,b,c,d,e,f,g,h", 8}, // seven separators only
        {"a;b;c", 5, ", ", "a, b, c", 5},
        {"a;b;c", 1, ",", "a", 1},
        {"a;b;", 2, ",", "a,b", 2},
        {"a;b;c", 2, "", "ab", 2},
        {"a", 5, ",", "a", 5},
        {"a", 1, ",", "a", 1},
        {"", 5, ",", "", 5},
        {";", 1, ",", "", 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.keywords) + " / " + std::to_string(c.limit));
        set(&article_.keywords, c.keywords);
        set(&options_.keyword_splitter, c.splitter);
        // keyword_limit is a uint8_t; every limit in the table fits.
        options_.keyword_limit = static_cast<uint8_t>(c.limit);
        prepare();
        EXPECT_EQ(c.expected, str(article_.keywords));
        // limit_after checks what prepare_content writes back into the options, not how many
        // keywords remain.
        EXPECT_EQ(c.limit_after, options_.keyword_limit);
    }
}

// urltime holds decimal seconds and is rewritten through the time format in the current zone.
// 1493654400 is 16:00 UTC on 2017-05-01, which is 00:00 on 2017-05-02 in Shanghai (UTC+8).
// "DEFAULT" in either case keeps the raw seconds. Only the leading digits are read, so "…0.5"
// counts as …0 and "abc" counts as 0, which is 1970. An empty format or an empty urltime yields
// "".
TEST_F(ContentPrepare, PublicationTimeIsRenderedInLocalTime)
{
    // A 255-byte plain format produces a 255-byte result, the longest that is kept; one byte more
    // and urltime becomes "".
    const std::string long_text(255, 'x');
    // Each "%Y" is two bytes of format but four bytes of output, so 65 of them ask for 260 bytes,
    // more than the 255 that are kept.
    std::string years; // 65 four-digit years: 260 bytes
    for (int i = 0; i < 65; i++)
        years += "%Y";
    struct Case {
        const char *zone;
        std::string format, urltime, expected;
    } cases[] = {
        {"Asia/Shanghai", "%Y-%m-%d", "1493600000", "2017-05-01"},
        {"Asia/Shanghai", "%Y-%m-%d %H:%M:%S", "1493654400", "2017-05-02 00:00:00"},
        {"UTC", "%Y-%m-%d %H:%M:%S", "1493654400", "2017-05-01 16:00:00"},
        {"Asia/Shanghai", "%Y-%m-%d", "1493600000.5", "2017-05-01"}, // leading digits
        {"Asia/Shanghai", "%Y", "abc", "1970"},                      // no digits: 0
        {"Asia/Shanghai", "DEFAULT", "1493600000", "1493600000"},
        {"Asia/Shanghai", "default", "1493600000", "1493600000"},
        {"Asia/Shanghai", "", "1493600000", ""},
        {"Asia/Shanghai", "%Y", "", ""},
        {"UTC", long_text, "1493600000", long_text}, // fills the buffer exactly
        // Results strftime cannot deliver and times that cannot be converted.
        {"UTC", long_text + "x", "1493600000", ""},
        {"UTC", years, "1493600000", ""},
        {"UTC", "%Y", "99999999999999999999", ""}, // past 64 bits
        {"UTC", "%Y", "18446744073709551615", ""}, // past time_t
        {"UTC", "%Y", "9223372036854775807", ""},  // past the years localtime_r has
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.format + " " + c.urltime);
        // The zone is switched per case; TearDown restores the caller's zone afterwards.
        set_time_zone(c.zone);
        set(&options_.time_format, c.format);
        set(&article_.urltime, c.urltime);
        prepare();
        EXPECT_EQ(c.expected, str(article_.urltime));
    }
}

// The page tag as it appears in article content, 41 bytes long; every byte-for-byte occurrence is
// replaced by options_.page_separator.
const char kTag[] = "<VEK_PAGE_SEPARATOR></VEK_PAGE_SEPARATOR>";

// An empty separator leaves the tags in place, and so does a separator that spells the tag name in
// either case; a lower-case tag in the content is not matched.
TEST_F(ContentPrepare, PageTagsBecomeTheSeparator)
{
    // Two tags in the body, so "<hr/>" yields "p1<hr/>p2<hr/>p3".
    const std::string body = std::string("p1") + kTag + "p2" + kTag + "p3";
    const std::string lower_tag = "p1<vek_page_separator></vek_page_separator>p2";
    struct Case {
        std::string separator, content, expected;
    } cases[] = {
        {"<hr/>", body, "p1<hr/>p2<hr/>p3"}, {"", body, body},
        {"VEK_PAGE_SEPARATOR", body, body},  {"vek_page_separator", body, body},
        {"<hr/>", lower_tag, lower_tag}, // the tag is matched byte for byte
        {"<hr/>", "no pages", "no pages"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.separator + " / " + c.content);
        set(&options_.page_separator, c.separator);
        set(&article_.content, c.content);
        prepare();
        EXPECT_EQ(c.expected, str(article_.content));
    }
}

// The proxy address of a picture for endpoint "http://svc.test", tid "T1".
std::string proxied(const std::string &encoded_address, const std::string &date)
{
    // Expected proxy address: home, then "/picShow.do?imageurl=" with the address already
    // percent-encoded by the caller, then the endpoint tid and the date as YYYY/MM/DD.
    return "http://svc.test/picShow.do?imageurl=" + encoded_address + "&tid=T1&qx_urltime=" + date;
}

// Pictures are rewritten only when urlname is on the platform host and the endpoint has a tid.
// Only lower-case `<img src="` is matched, and the address runs to the next double quote. With a
// scheme-less urlname the host still counts; a longer host ending in the platform name, the name
// inside a query, another site, or an empty tid leave the content unchanged.
TEST_F(ContentPrepare, PicturesOfThePlatformGoThroughTheProxy)
{
    // Encoding example: ':' becomes %3A, '/' %2F, ' ' %20, '?' %3F, '=' %3D and '&' %26; the alt
    // attribute and the surrounding paragraphs are copied unchanged.
    const std::string one = "<p>x</p><img src=\"http://p.test/a b.jpg?x=1&y=2\" alt=\"\"><p>y</p>";
    const std::string one_done =
        "<p>x</p><img src=\"" +
        proxied("http%3A%2F%2Fp.test%2Fa%20b.jpg%3Fx%3D1%26y%3D2", "2017/05/02") +
        "\" alt=\"\"><p>y</p>";
    // Quotes outside a src value are plain text and are not taken as the end of an address.
    const std::string two = "<img src=\"a.jpg\"> between \"quotes\" <img src=\"b.png\">end";
    const std::string two_done = "<img src=\"" + proxied("a.jpg", "2017/05/02") +
                                 "\"> between \"quotes\" <img src=\"" +
                                 proxied("b.png", "2017/05/02") + "\">end";
    // The second src has no closing quote, so only the first picture is proxied and the open tail
    // is copied as given.
    const std::string open = "<img src=\"a.jpg\"><img src=\"b.jpg";
    const std::string open_done =
        "<img src=\"" + proxied("a.jpg", "2017/05/02") + "\"><img src=\"b.jpg";
    // Date example: 1493654400 in Shanghai is 2017/05/02. With an empty urltime, or one too large
    // to convert, the picture is still proxied with an empty qx_urltime.
    const std::string platform = "https://mp.weixin.qq.com/s/abc";
    struct Case {
        std::string urlname, tid, urltime, content, expected;
    } cases[] = {
        {platform, "T1", "1493654400", one, one_done},
        {platform, "T1", "1493654400", two, two_done},
        {platform, "T1", "1493654400", open, open_done},
        {platform, "T1", "1493654400", "<p>no pictures</p>", "<p>no pictures</p>"},
        {platform, "T1", "1493654400", "<IMG SRC=\"a.jpg\">", "<IMG SRC=\"a.jpg\">"},
        {platform, "T1", "1493654400", "<img src=\"\">",
         "<img src=\"" + proxied("", "2017/05/02") + "\">"},
        {"mp.weixin.qq.com/s/abc", "T1", "1493654400", two, two_done},
        {"https://xmp.weixin.qq.com/s/abc", "T1", "1493654400", two, two}, // host at 9
        {"http://example.com/?u=mp.weixin.qq.com", "T1", "1493654400", two, two},
        {"http://example.com/a", "T1", "1493654400", two, two},
        {platform, "", "1493654400", two, two},
        // Without a usable time the date stays empty.
        {platform, "T1", "", "<img src=\"a.jpg\">", "<img src=\"" + proxied("a.jpg", "") + "\">"},
        {platform, "T1", "9223372036854775807", "<img src=\"a.jpg\">",
         "<img src=\"" + proxied("a.jpg", "") + "\">"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.urlname + " tid=" + c.tid + " time=" + c.urltime + " " + c.content);
        set(&article_.urlname, c.urlname);
        set(&endpoint_.tid, c.tid);
        set(&article_.urltime, c.urltime);
        set(&article_.content, c.content);
        prepare();
        EXPECT_EQ(c.expected, str(article_.content));
    }
}

// The "%H:%M" format turns urltime into "00:00" or "16:00" before pictures are handled, yet the
// picture date is still computed from the delivered seconds in the current zone: 2017/05/02 in
// Shanghai, 2017/05/01 in UTC.
TEST_F(ContentPrepare, PictureDateIsTheDeliveredTimeInLocalTime)
{
    // The time format rewrites urltime first; the date still comes from the
    // seconds the service delivered.
    set(&options_.time_format, "%H:%M");
    set(&article_.urlname, "https://mp.weixin.qq.com/s/abc");
    for (const char *zone : {"Asia/Shanghai", "UTC"}) {
        SCOPED_TRACE(zone);
        set_time_zone(zone);
        set(&article_.urltime, "1493654400");
        set(&article_.content, "<img src=\"a.jpg\">");
        prepare();
        bool shanghai = std::string(zone) == "Asia/Shanghai";
        EXPECT_EQ(shanghai ? "00:00" : "16:00", str(article_.urltime));
        EXPECT_EQ("<img src=\"" + proxied("a.jpg", shanghai ? "2017/05/02" : "2017/05/01") + "\">",
                  str(article_.content));
    }
}

// Allows 0, 1, 2 … allocations in turn. After each run the content must be either the untouched
// body or the complete rewrite, never a mix. The loop stops at the first count where the rewrite
// completes, which must come before 40.
TEST_F(ContentPrepare, ExhaustedMemoryNeverLeavesAHalfRewrittenBody)
{
    const std::string body = "<img src=\"a b.jpg\"> and <img src=\"c.jpg\">";
    const std::string done = "<img src=\"" + proxied("a%20b.jpg", "2017/05/02") +
                             "\"> and <img src=\"" + proxied("c.jpg", "2017/05/02") + "\">";
    bool rewritten = false;
    for (int allowed = 0; allowed < 40 && !rewritten; allowed++) {
        SCOPED_TRACE(allowed);
        set(&article_.urlname, "https://mp.weixin.qq.com/s/abc");
        set(&article_.urltime, "1493654400");
        set(&article_.content, body);
        // The countdown is armed only around prepare and turned off right after, so the set()
        // calls of the next round are not refused.
        nox_heap_fail_after(allowed);
        prepare();
        nox_heap_fail_after(-1);
        rewritten = str(article_.content) == done;
        if (!rewritten) {
            EXPECT_EQ(body, str(article_.content));
        }
    }
    EXPECT_TRUE(rewritten);
}

// A null article or null options makes prepare_content do nothing (the keywords stay "a;b"). A
// null endpoint still joins the keywords but leaves the pictures unchanged.
TEST_F(ContentPrepare, MissingRecordsAreIgnored)
{
    set(&article_.urlname, "https://mp.weixin.qq.com/s/abc");
    set(&article_.content, "<img src=\"a.jpg\">");
    set(&article_.keywords, "a;b");
    prepare_content(nullptr, &options_, &endpoint_);
    prepare_content(&article_, nullptr, &endpoint_);
    EXPECT_EQ("a;b", str(article_.keywords));
    prepare_content(&article_, &options_, nullptr); // no endpoint: no pictures
    EXPECT_EQ("a,b", str(article_.keywords));
    EXPECT_EQ("<img src=\"a.jpg\">", str(article_.content));
}

// Content whose prepared form would pass kPreparedContentLimit makes prepare return false and
// keeps the old content.
TEST_F(ContentPrepare, GrowthPastTheLimitIsRefused)
{
    // Each empty picture grows about five times through the proxy address.
    const std::string picture = "<img src=\"\">";
    std::string bomb;
    // Pictures are 12 bytes each, so limit/40 of them make an input of 0.3 times the limit;
    // fivefold growth puts the result at about 1.5 times the limit.
    for (size_t n = 0; n < kPreparedContentLimit / 40; n++)
        bomb += picture;
    set(&article_.urlname, "https://mp.weixin.qq.com/s/abc");
    set(&article_.content, bomb);
    EXPECT_FALSE(prepare());
    EXPECT_EQ(str(article_.content), bomb) << "refused content is left as it was";

    // 256-byte separators over many page tags.
    std::string pages;
    // Each 41-byte tag becomes a kContentOptionTextLimit-byte separator. With limit/200 tags the
    // result is limit/200 × 256 bytes, which is 1.28 times the limit.
    for (size_t n = 0; n < kPreparedContentLimit / 200; n++)
        pages += kPageSeparatorTag;
    set(&article_.urlname, "http://example.com/a");
    set(&article_.content, pages);
    set(&options_.page_separator, std::string(kContentOptionTextLimit, 'x'));
    EXPECT_FALSE(prepare());
    // On refusal the length is unchanged, so no partial replacement was stored.
    EXPECT_EQ(article_.content.length, static_cast<int32_t>(pages.size()));

    // The same growth within the limit goes through.
    set(&article_.content, pages.substr(0, 41 * 1000));
    EXPECT_TRUE(prepare());
    // 1000 separators of full length; the separator is not shortened.
    EXPECT_EQ(article_.content.length, 1000 * kContentOptionTextLimit);
}

} // namespace
