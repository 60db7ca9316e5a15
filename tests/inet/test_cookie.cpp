// Cookie rules through the handle: Set-Cookie parsing, domain, path, port,
// secure and lifetime decisions, and the Cookie string of a request.
#include "lum_cookie.h"
#include "lum_http.h"
#include "lum_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace {

// A sentinel preloaded into the output: a check expecting it means the get call wrote nothing,
// while an expected empty string means it wrote an empty Cookie value.
const char *const kUntouched = "<untouched>";

class CookieJar {
  public:
    // The handle points at the session that the cookie calls need; the destructor ends the handle
    // before the session it refers to.
    CookieJar()
    {
        lum_session_init(&session_);
        lum_http_init(&http_);
        http_.session = &session_;
    }
    ~CookieJar()
    {
        lum_http_term(&http_);
        lum_session_term(&session_);
    }
    void set(const char *url, const char *value) { lum_http_set_cookie(&http_, url, value); }
    // The Cookie string for url, or kUntouched when no domain list matched.
    std::string get(const char *url)
    {
        nox_string output;
        nox_string_init(&output);
        nox_string_copy(&output, kUntouched, -1);
        lum_http_get_cookie(&http_, url, &output);
        // A null text after the call maps to an empty string instead of being handed to
        // std::string.
        std::string result = output.text ? output.text : "";
        nox_string_term(&output);
        return result;
    }
    lum_http *http() { return &http_; }

  private:
    lum_session session_;
    lum_http http_;
};

// Stores run in order on one fresh jar, then every check compares the Cookie string for its URL.
struct CookieCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> stores; // url, Set-Cookie
    std::vector<std::pair<const char *, const char *>> checks; // url, Cookie string
};

class CookieRules : public ::testing::TestWithParam<CookieCase> {
  protected:
    void SetUp() override
    {
        // TZ is fixed to UTC and reloaded with tzset, so any local-time conversion done for the
        // Expires rows gives the same result on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

TEST_P(CookieRules, StoresAndSends)
{
    CookieJar jar;
    for (const auto &store : GetParam().stores)
        jar.set(store.first, store.second);
    for (const auto &check : GetParam().checks)
        EXPECT_EQ(jar.get(check.first), check.second) << check.first;
}

// A default-port http URL used as the host for most rows.
const char *const kHost = "http://www.example.com/";

const CookieCase kCookieCases[] = {
    // Parsing.
    {"Plain", {{kHost, "id=1"}}, {{kHost, "id=1"}}},
    {"EmptyValue", {{kHost, "id="}}, {{kHost, "id="}}},
    {"FirstPairWithoutValue", {{kHost, "id"}}, {{kHost, kUntouched}}},
    {"EmptyText", {{kHost, ""}}, {{kHost, kUntouched}}},
    {"QuotedValue", {{kHost, "id=\"a; b\" ; path=/"}}, {{kHost, "id=a; b"}}},
    {"UnclosedQuote", {{kHost, "id=\"abc"}}, {{kHost, kUntouched}}},
    {"TextAfterQuote", {{kHost, "id=\"a\"b"}}, {{kHost, kUntouched}}},
    {"ValueWhiteSpace", {{kHost, "  id =  a b  ;Path=/"}}, {{kHost, "id=a b"}}},
    {"NameStartsWithQuote", {{kHost, "\"id=1"}}, {{kHost, kUntouched}}},
    {"NameStartsWithEquals", {{kHost, "=1"}}, {{kHost, kUntouched}}},
    {"CommaInName", {{kHost, "i,d=1"}}, {{kHost, kUntouched}}},
    {"ControlInName",
     {{kHost, "i\x01"
              "d=1"}},
     {{kHost, kUntouched}}},
    {"WordAfterName", {{kHost, "id x=1"}}, {{kHost, kUntouched}}},
    {"BadAttributeName", {{kHost, "id=1; ,x"}}, {{kHost, kUntouched}}},
    {"LineBreakInValue", {{kHost, "id=1\r\nX-Injected: 1"}}, {{kHost, kUntouched}}},
    {"UnknownAttributesIgnored", {{kHost, "id=1; HttpOnly; SameSite=Lax"}}, {{kHost, "id=1"}}},
    {"EmptyDomainRefused", {{kHost, "id=1; Domain="}}, {{kHost, kUntouched}}},
    {"PathWithoutValueRefused", {{kHost, "id=1; Path"}}, {{kHost, kUntouched}}},
    // Store, replace and delete.
    {"Replace", {{kHost, "id=1"}, {kHost, "id=2"}}, {{kHost, "id=2"}}},
    {"SameNameOtherPath",
     {{kHost, "id=1; Path=/"}, {"http://www.example.com/a/b", "id=2; Path=/a"}},
     {{"http://www.example.com/a/b", "id=2; id=1"}, {kHost, "id=1"}}},
    {"MaxAgeZeroDeletes", {{kHost, "id=1"}, {kHost, "id=1; Max-Age=0"}}, {{kHost, kUntouched}}},
    {"MaxAgeZeroKeepsOthers",
     {{kHost, "a=1"}, {kHost, "id=1"}, {kHost, "id=x; max-age=0"}},
     {{kHost, "a=1"}}},
    {"MaxAgeMinusOneRefused", {{kHost, "id=1"}, {kHost, "id=2; Max-Age=-1"}}, {{kHost, "id=1"}}},
    {"MaxAgeNotNumberRefused", {{kHost, "id=1"}, {kHost, "id=2; Max-Age=soon"}}, {{kHost, "id=1"}}},
    {"MaxAgePositive", {{kHost, "id=1; Max-Age=3600"}}, {{kHost, "id=1"}}},
    {"MaxAgeHuge", {{kHost, "id=1; Max-Age=99999999999999999999999"}}, {{kHost, "id=1"}}},
    {"ExpiresPastDeletes",
     {{kHost, "id=1"}, {kHost, "id=1; Expires=Sun, 06 Nov 1994 08:49:37 GMT"}},
     {{kHost, kUntouched}}},
    {"ExpiresFuture", {{kHost, "id=1; expires=Wed, 01 Jan 2098 00:00:00 GMT"}}, {{kHost, "id=1"}}},
    // An unreadable date is ignored: the cookie lives for the session.
    {"ExpiresUnparsableIgnored",
     {{kHost, "id=1"}, {kHost, "id=2; Expires=later"}, {kHost, "x=3; Expires=later; Max-Age=0"}},
     {{kHost, "id=2"}}},
    // Domains.
    {"ParentDomainSentToSiblings",
     {{kHost, "id=1; Domain=.EXAMPLE.com"}},
     {{"http://other.example.com/", "id=1"},
      {"http://example.com/", "id=1"},
      {"http://a.b.example.com/", "id=1"},
      {"http://example.org/", kUntouched}}},
    {"ForeignDomainBecomesHostOnly",
     {{"http://www.other.org/", "id=1; Domain=example.com"}},
     {{"http://www.other.org/", "id=1"}, {kHost, kUntouched}, {"http://x.www.other.org/", ""}}},
    {"DomainMustEndAtALabel",
     {{"http://www.badexample.com/", "id=1; Domain=example.com"}},
     {{kHost, kUntouched}, {"http://www.badexample.com/", "id=1"}}},
    {"ShortTwoLabelDomainRefused",
     {{"http://a.foo.io/", "id=1; Domain=foo.io"}},
     {{"http://b.foo.io/", kUntouched}, {"http://a.foo.io/", "id=1"}}},
    {"LongFirstLabelTwoLabelDomain",
     {{"http://a.abcd.io/", "id=1; Domain=abcd.io"}},
     {{"http://b.abcd.io/", "id=1"}}},
    {"ThreeLabelDomain",
     {{"http://a.x.co.uk/", "id=1; Domain=x.co.uk"}},
     {{"http://b.x.co.uk/", "id=1"}}},
    // Public suffixes: a Domain naming one is refused; the cookie is kept
    // host-only when the suffix is the host itself.
    {"SingleLabelSuffixIgnored",
     {{kHost, "id=1; Domain=com"}},
     {{"http://other.example.com/", kUntouched}, {kHost, kUntouched}}},
    {"PrivateSuffixesIgnored",
     {{"http://attacker.github.io/", "id=1; Domain=github.io"},
      {"http://evil.appspot.com/", "id=2; Domain=.APPSPOT.com"},
      {"http://a.tokyo.jp/", "id=3; Domain=tokyo.jp"}},
     {{"http://victim.github.io/", kUntouched},
      {"http://attacker.github.io/", kUntouched},
      {"http://victim.appspot.com/", kUntouched},
      {"http://b.tokyo.jp/", kUntouched}}},
    {"TwoLabelSuffixIgnored",
     {{"http://www.shop.co.uk/", "id=1; Domain=.co.uk"}},
     {{"http://other.co.uk/", kUntouched}, {"http://www.shop.co.uk/", kUntouched}}},
    {"SuffixEqualToHostBecomesHostOnly",
     {{"http://github.io/", "id=1; Domain=github.io"},
      {"http://localhost/", "lh=2; Domain=localhost"}},
     {{"http://github.io/", "id=1"}, {"http://x.github.io/", ""}, {"http://localhost/", "lh=2"}}},
    {"RegisteredNameUnderASuffixIsShared",
     {{"http://www.victim.github.io/", "id=1; Domain=victim.github.io"},
      {"http://www.city.kawasaki.jp/", "c=2; Domain=city.kawasaki.jp"}},
     {{"http://api.victim.github.io/", "id=1"},
      {"http://other.github.io/", kUntouched},
      {"http://a.city.kawasaki.jp/", "c=2"}}},
    {"EmptyLabelDomainRefused",
     {{"http://a.b..example.com/", "id=1; Domain=b..example.com"}},
     {{"http://c.b..example.com/", kUntouched}}},
    {"NumericDomainNeedsSameHost",
     {{"http://110.0.0.1/", "id=1; Domain=10.0.0.1"},
      {"http://10.0.0.1/", "ip=2; Domain=10.0.0.1"}},
     {{"http://10.0.0.1/", "ip=2"}, {"http://110.0.0.1/", "id=1"}}},
    {"HostOnlyNotSentToSubdomain",
     {{"http://example.com/", "id=1"}},
     {{"http://example.com/", "id=1"}, {"http://www.example.com/", ""}}},
    // Ports and secure.
    {"OtherPortBindsHostOnlyCookie",
     {{"http://www.example.com:8080/", "id=1"}},
     {{"http://www.example.com:8080/", "id=1"}, {"http://www.example.com:9090/", ""}, {kHost, ""}}},
    {"DefaultPortsSendAnywhere",
     {{kHost, "a=1"}, {"https://www.example.com/", "b=2"}},
     {{"http://www.example.com:8080/", "b=2; a=1"}}},
    {"DomainCookieOnOtherPortSendsAnywhere",
     {{"http://www.example.com:8080/", "id=1; Domain=example.com"}},
     {{"http://www.example.com:9090/", "id=1"}}},
    {"SecureOnlyOverHttps",
     {{"https://www.example.com/", "id=1; Secure"}, {kHost, "p=2; secure=no"}},
     {{kHost, ""}, {"https://www.example.com/", "p=2; id=1"}}},
    // Paths and order.
    {"DefaultPathIsDirectory",
     {{"http://www.example.com/a/b", "id=1"}},
     {{"http://www.example.com/a/x", "id=1"}, {"http://www.example.com/b", ""}}},
    {"DefaultPathIgnoresQuery",
     {{"http://www.example.com/a/b?next=/c/d", "id=1"}},
     {{"http://www.example.com/a/x", "id=1"}}},
    {"PathMustCoverRequest",
     {{"http://www.example.com/a/b", "id=1; Path=/c"}},
     {{"http://www.example.com/c", kUntouched}}},
    {"PathComparedWithoutCase",
     {{"http://www.example.com/a/b", "id=1; Path=/A"}},
     {{"http://www.example.com/a/x", "id=1"}, {"http://www.example.com/b", ""}}},
    {"HostCookieBeforeParentCookie",
     {{kHost, "own=1; Path=/"}, {kHost, "parent=2; Domain=example.com; Path=/"}},
     {{kHost, "own=1; parent=2"}}},
    {"DomainLengthBeforePathLength",
     {{"http://www.example.com/a/", "deep=1; Domain=example.com; Path=/a/"},
      {"http://www.example.com/a/", "shallow=2; Path=/"}},
     {{"http://www.example.com/a/", "shallow=2; deep=1"}}},
    {"NewestFirstWithinEqualLengths",
     {{kHost, "old=1; Path=/"}, {kHost, "new=2; Path=/"}},
     {{kHost, "new=2; old=1"}}},
};

// Rows are named by their name field, which gtest accepts only when it holds letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, CookieRules, ::testing::ValuesIn(kCookieCases),
                         [](const ::testing::TestParamInfo<CookieCase> &info) {
                             return std::string(info.param.name);
                         });

// How many "name=" items a Cookie string holds.
size_t CountCookies(const std::string &header)
{
    // Counts '=' signs, which is exact only while no value holds one, as in these tests;
    // kUntouched holds none, so a get that wrote nothing counts as zero.
    return header.empty() ? 0 : std::count(header.begin(), header.end(), '=');
}

TEST(CookieBounds, AFloodStaysWithinTheDomainAndJarBoundsEvictingTheLeastRecentlyUsed)
{
    CookieJar jar;
    const char *const host = "http://flood.example.com/";
    // keep=1 is stored first and then read after each batch of 100, which keeps it recently used.
    jar.set(host, "keep=1");
    for (int answer = 0; answer < 5; ++answer) {
        for (int i = 0; i < 100; ++i) {
            // Names c0 to c499 are all distinct, so each set adds a cookie with a 20-byte value
            // instead of replacing one.
            std::string value = "c" + std::to_string(answer * 100 + i) + "=" + std::string(20, 'v');
            jar.set(host, value.c_str());
        }
        // Sending counts as a use: the early cookie outlives newer ones.
        EXPECT_NE(jar.get(host).find("keep=1"), std::string::npos) << answer;
    }
    std::string header = jar.get(host);
    // After 500 new names the domain holds exactly its cap, with keep=1 among them.
    EXPECT_EQ(CountCookies(header), size_t{LUM_COOKIE_MAX_PER_DOMAIN});
    EXPECT_NE(header.find("c499="), std::string::npos); // the newest stays

    // Without sending, the oldest stored goes first.
    CookieJar quiet;
    // Cap + 1 distinct names with no get in between force exactly one eviction on the last set.
    for (int i = 0; i <= LUM_COOKIE_MAX_PER_DOMAIN; ++i)
        quiet.set(kHost, ("n" + std::to_string(i) + "=1").c_str());
    std::string kept = quiet.get(kHost);
    EXPECT_EQ(CountCookies(kept), size_t{LUM_COOKIE_MAX_PER_DOMAIN});
    // n0, stored first, is the one dropped, and n1, the next oldest, remains.
    EXPECT_EQ(kept.find(" n0="), std::string::npos);
    EXPECT_NE(kept.find(" n1="), std::string::npos);

    // Across domains the jar holds at most its total; the domain used last
    // keeps its cookies.
    for (int domain = 0; domain < 20; ++domain) {
        // Twenty hosts under example.org, each filled to the per-domain cap, none sharing the
        // flood host's domain.
        std::string url = "http://d" + std::to_string(domain) + ".example.org/";
        for (int i = 0; i < LUM_COOKIE_MAX_PER_DOMAIN; ++i)
            jar.set(url.c_str(), ("n" + std::to_string(i) + "=1").c_str());
    }
    size_t total = 0;
    for (int domain = 0; domain < 20; ++domain) {
        std::string url = "http://d" + std::to_string(domain) + ".example.org/";
        // These gets only read; the sum covers all 21 hosts this jar has been given cookies for.
        total += CountCookies(jar.get(url.c_str()));
    }
    total += CountCookies(jar.get(host));
    // The sum equals the jar total, so the twenty fills evicted older cookies to stay within it.
    EXPECT_EQ(total, size_t{LUM_COOKIE_MAX_TOTAL});
    EXPECT_EQ(CountCookies(jar.get("http://d19.example.org/")), size_t{LUM_COOKIE_MAX_PER_DOMAIN});
    // flood.example.com was last used before every d host, so all its cookies were evicted and,
    // with no domain list left for it, the get writes nothing.
    EXPECT_EQ(jar.get(host), kUntouched); // the least recently used domain went first
}

TEST(CookieBounds, OversizedCookiesAreRefusedAndTheHeaderStaysBounded)
{
    CookieJar jar;
    std::string big(LUM_COOKIE_MAX_SIZE, 'x');
    jar.set(kHost, ("a=" + big).c_str()); // name and value one byte over
    // With nothing stored, no domain list matches and the output stays kUntouched.
    EXPECT_EQ(jar.get(kHost), kUntouched);
    // 40 cookies of 4 KiB are 160 KiB; the header keeps what fits.
    for (int i = 0; i < 40; ++i)
        jar.set(kHost, ("c" + std::to_string(i) + "=" + big.substr(0, 4000)).c_str());
    std::string header = jar.get(kHost);
    // The header may stop short of the limit by less than one more item: cNN= plus 4000 bytes plus
    // "; " is at most 4006, under the 4100 slack.
    EXPECT_LE(header.size(), size_t{LUM_COOKIE_HEADER_LIMIT});
    EXPECT_GE(header.size(), size_t{LUM_COOKIE_HEADER_LIMIT} - 4100);
    // A cookie left out adds no empty separator.
    EXPECT_EQ(header.find("; ; "), std::string::npos);
}

TEST(CookieHandle, WithoutSessionOrValidUrlNothingHappens)
{
    // Without a session, set stores nothing and get leaves the output as it was.
    lum_http http;
    lum_http_init(&http);
    nox_string output;
    nox_string_init(&output);
    nox_string_copy(&output, "keep", -1);
    lum_http_set_cookie(&http, kHost, "id=1");
    lum_http_get_cookie(&http, kHost, &output);
    EXPECT_STREQ(output.text, "keep");

    lum_session session;
    lum_session_init(&session);
    http.session = &session;
    // With a session, an unsupported scheme, a null URL and a null value each store nothing, so
    // the get still leaves keep.
    lum_http_set_cookie(&http, "gopher://www.example.com/", "id=1");
    lum_http_set_cookie(&http, nullptr, "id=1");
    lum_http_set_cookie(&http, kHost, nullptr);
    lum_http_get_cookie(&http, kHost, &output);
    EXPECT_STREQ(output.text, "keep");
    // Null output and null handle carry no result to check; these calls pass by returning.
    lum_http_get_cookie(&http, kHost, nullptr);
    lum_http_set_cookie(nullptr, kHost, "id=1");
    lum_http_get_cookie(nullptr, kHost, &output);

    nox_string_term(&output);
    // The handle is ended before the session it points at, as in CookieJar.
    lum_http_term(&http);
    lum_session_term(&session);
}

} // namespace
