// URL parsing of the HTTP client. The parser is internal to lum_inet, so its
// source is compiled into this test.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "../../inet/lum_url.cpp"

namespace {

struct UrlCase {
    const char *text;
    int32_t result;
    int32_t scheme = 0;
    const char *host = "";
    int32_t port = 0;
    const char *path = "";
    const char *full = "";
};

std::string Text(const nox_string &s)
{
    return s.text ? std::string(s.text, static_cast<size_t>(s.length)) : std::string();
}

class UrlParse : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlParse, FillsRecordOrRefuses)
{
    const UrlCase &c = GetParam();
    lum_url url{};
    url.port = 80;
    ASSERT_EQ(lum_url_parse(&url, c.text), c.result) << c.text;
    if (c.result == LUM_URL_OK) {
        EXPECT_EQ(url.scheme, c.scheme);
        EXPECT_EQ(Text(url.host), c.host);
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(Text(url.path), c.path);
        EXPECT_EQ(Text(url.full), c.full);
    } else {
        // A refused URL leaves the record as it was.
        EXPECT_EQ(url.host.length, 0);
        EXPECT_EQ(url.port, 80);
    }
    lum_url_clear(&url);
}

const UrlCase kCases[] = {
    // Bare host: http, port 80, target "/".
    {"example.com", 0, LUM_SCHEME_HTTP, "example.com", 80, "/", "http://example.com/"},
    // Scheme prefixes in any case; the rebuilt URL uses the table's prefix.
    {"HTTP://Example.COM/a/b", 0, LUM_SCHEME_HTTP, "Example.COM", 80, "/a/b",
     "http://Example.COM/a/b"},
    {"HtTpS://h/x?y=1&z", 0, LUM_SCHEME_HTTPS, "h", 443, "/x?y=1&z", "https://h/x?y=1&z"},
    {"ftp://files.example/pub", 0, LUM_SCHEME_FTP, "files.example", 21, "/pub",
     "ftp://files.example/pub"},
    // A default port is left out of the full URL, any other kept.
    {"https://h:443/", 0, LUM_SCHEME_HTTPS, "h", 443, "/", "https://h/"},
    {"http://h:0080/", 0, LUM_SCHEME_HTTP, "h", 80, "/", "http://h/"},
    {"http://h:8080/p", 0, LUM_SCHEME_HTTP, "h", 8080, "/p", "http://h:8080/p"},
    {"https://h:80", 0, LUM_SCHEME_HTTPS, "h", 80, "/", "https://h:80/"},
    {"http://h:65535", 0, LUM_SCHEME_HTTP, "h", 65535, "/", "http://h:65535/"},
    // ":" without digits keeps the default port.
    {"http://h:/p", 0, LUM_SCHEME_HTTP, "h", 80, "/p", "http://h/p"},
    {"http://h:", 0, LUM_SCHEME_HTTP, "h", 80, "/", "http://h/"},
    // User information is dropped; an "@" inside the path is not one.
    {"http://user:pw@h:81/p", 0, LUM_SCHEME_HTTP, "h", 81, "/p", "http://h:81/p"},
    {"http://h/p@q", 0, LUM_SCHEME_HTTP, "h", 80, "/p@q", "http://h/p@q"},
    // Fragments: the first "#" not after "&" cuts the rest.
    {"http://h/a#frag", 0, LUM_SCHEME_HTTP, "h", 80, "/a", "http://h/a"},
    {"http://h/a&#38;b#frag", 0, LUM_SCHEME_HTTP, "h", 80, "/a&#38;b", "http://h/a&#38;b"},
    {"http://h/q?x=1#", 0, LUM_SCHEME_HTTP, "h", 80, "/q?x=1", "http://h/q?x=1"},
    // 1: empty.
    {"", LUM_URL_EMPTY},
    // 2: a scheme that is not in the table (and "name:" looks like one).
    {"gopher://h/", LUM_URL_SCHEME},
    {"mailto:someone", LUM_URL_SCHEME},
    {"localhost:8080/", LUM_URL_SCHEME},
    {"http:/h/", LUM_URL_SCHEME},
    // 3: empty host.
    {"http://", LUM_URL_NO_HOST},
    {"http:///p", LUM_URL_NO_HOST},
    {"http://user@/p", LUM_URL_NO_HOST},
    {":80/x", LUM_URL_NO_HOST},
    // 4: bad port.
    {"http://h:65536/", LUM_URL_BAD_PORT},
    {"http://h:8a/", LUM_URL_BAD_PORT},
    {"http://h:99999999999999999999/", LUM_URL_BAD_PORT},
    {"http://h:80;x", LUM_URL_BAD_PORT},
    // 5: text after the host that is not a path.
    {"http://h?x=1", LUM_URL_BAD_REST},
    {"http://h;x", LUM_URL_BAD_REST},
    {"http://h#top", LUM_URL_BAD_REST},
    {"http://h:80:90/", LUM_URL_BAD_REST},
    // 5: control bytes could end the request line and add header lines.
    {"http://h/a\r\nX-Injected: 1", LUM_URL_BAD_REST},
    {"http://h/a\nb", LUM_URL_BAD_REST},
    {"http://h/a\tb", LUM_URL_BAD_REST},
    {"http://h/a\x7f", LUM_URL_BAD_REST},
    {"http://h\r/", LUM_URL_BAD_REST},
};

// Test names from the URL text: letters and digits kept, the rest "_".
std::string CaseName(const ::testing::TestParamInfo<UrlCase> &info)
{
    std::string name = std::to_string(info.index) + "_";
    for (const char *c = info.param.text; *c; ++c)
        name += isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(Table, UrlParse, ::testing::ValuesIn(kCases), CaseName);

TEST(UrlParseRecord, ReplacesPreviousParseAndSurvivesRefusal)
{
    lum_url url{};
    ASSERT_EQ(lum_url_parse(&url, "https://first.example:8443/one"), 0);
    ASSERT_EQ(lum_url_parse(&url, "second.example/two"), 0);
    EXPECT_EQ(Text(url.full), "http://second.example/two");
    EXPECT_EQ(url.port, 80);
    EXPECT_EQ(lum_url_parse(&url, "http://h:99999/"), LUM_URL_BAD_PORT);
    EXPECT_EQ(Text(url.host), "second.example");
    EXPECT_EQ(lum_url_parse(&url, nullptr), LUM_URL_EMPTY);
    EXPECT_EQ(lum_url_parse(nullptr, "http://h/"), LUM_URL_EMPTY);

    lum_url_empty(&url);
    EXPECT_EQ(url.full.length, 0);
    EXPECT_EQ(url.port, 80);
    lum_url_clear(&url);
    EXPECT_EQ(url.full.text, nullptr);
}

} // namespace
