// Session lifecycle and the jar's structure: one list per domain, newest
// first, replaced and removed cookies, destroy and reuse, shared use.
#include "lum_cookie.h"
#include "lum_http.h"
#include "lum_session.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// Each test gets a fresh session and an HTTP handle whose session pointer is set to it, so every
// cookie set through the handle lands in that session's domains hash.
class SessionTest : public ::testing::Test {
  protected:
    // The session is initialised before the handle points at it. TearDown ends the handle first
    // and the session last, the reverse order.
    void SetUp() override
    {
        lum_session_init(&session_);
        lum_http_init(&http_);
        http_.session = &session_;
    }
    void TearDown() override
    {
        lum_http_term(&http_);
        lum_session_term(&session_);
    }
    void set(const char *value)
    {
        lum_http_set_cookie(&http_, "http://www.example.com/a/b", value);
    }
    // Looks the per-domain list up directly in the session's hash. The tests treat a null result
    // as "no entry for that domain".
    nox_lists *domain_list(const char *domain)
    {
        return reinterpret_cast<nox_lists *>(nox_hash_get(&session_.domains, domain, -1));
    }
    // Seeds the output with a marker. A call that wrote nothing can then be told apart from one
    // that wrote an empty string: the marker comes back unchanged when no cookie matched.
    std::string get(const char *url)
    {
        nox_string output;
        nox_string_init(&output);
        nox_string_copy(&output, "<untouched>", -1);
        lum_http_get_cookie(&http_, url, &output);
        std::string result = output.text ? output.text : "";
        nox_string_term(&output);
        return result;
    }

    lum_session session_;
    lum_http http_;
};

// The tests expect the head of a domain's list to be the cookie stored most recently.
const lum_cookie *cookie_at_head(nox_lists *list)
{
    return reinterpret_cast<const lum_cookie *>(nox_lists_get_head(list));
}

TEST_F(SessionTest, SameCookieReplacesAndOtherPathStaysBeside)
{
    set("id=1; Path=/");
    set("id=2; Path=/");
    // Same name and same path means the second set replaces the first instead of adding to the
    // list.
    nox_lists *list = domain_list("www.example.com");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 1);
    EXPECT_STREQ(cookie_at_head(list)->value, "2");

    set("id=3; Path=/a/");
    // Same name but path /a/ counts as a different cookie, so it is added beside the first. It
    // goes to the head because it is the newest.
    EXPECT_EQ(list->count, 2);
    const lum_cookie *newest = cookie_at_head(list);
    EXPECT_STREQ(newest->path, "/a/");
    EXPECT_STREQ(newest->domain, "www.example.com");
    // These are the values the jar gives a cookie set without Domain, Port, Max-Age or Expires.
    EXPECT_EQ(newest->port, -1);
    EXPECT_EQ(newest->host_only, 1);
    EXPECT_EQ(newest->expiry, 0);
}

TEST_F(SessionTest, RemovingTheLastCookieDropsTheDomain)
{
    set("a=1");
    set("b=1");
    set("a=1; Max-Age=0");
    // Max-Age=0 removes only the cookie named a, so b keeps the domain's list alive.
    ASSERT_NE(domain_list("www.example.com"), nullptr);
    EXPECT_EQ(domain_list("www.example.com")->count, 1);
    set("b=1; Max-Age=0");
    // With b gone the list is empty and the domain's entry leaves the hash.
    EXPECT_EQ(session_.domains.count, 0);
    set("b=1; Max-Age=0"); // deleting from an empty jar
    EXPECT_EQ(session_.domains.count, 0);
}

TEST_F(SessionTest, DestroyEmptiesTheJarWhichStaysUsable)
{
    set("a=1");
    set("b=2; Domain=example.com");
    lum_http_set_cookie(&http_, "http://other.org/", "c=3");
    EXPECT_EQ(session_.domains.count, 3);
    lum_session_destroy(&session_);
    EXPECT_EQ(session_.domains.count, 0);
    // Nothing matches after destroy, so the marker seeded by get() is returned unchanged.
    EXPECT_EQ(get("http://www.example.com/a/x"), "<untouched>");

    set("a=4");
    EXPECT_EQ(get("http://www.example.com/a/x"), "a=4");
    // Destroying an already empty jar twice in a row must not break later sets.
    lum_session_destroy(&session_);
    lum_session_destroy(&session_);
    set("a=5");
    EXPECT_EQ(get("http://www.example.com/a/x"), "a=5");
}

// Each call must simply return when given a null session.
TEST(Session, NullRecordsAreIgnored)
{
    lum_session_destroy(nullptr);
    lum_session_init(nullptr);
    lum_session_term(nullptr);
}

TEST(Session, TermReleasesEverythingWithoutDestroy)
{
    lum_session session;
    lum_session_init(&session);
    lum_http http;
    lum_http_init(&http);
    http.session = &session;
    const char *const paths[] = {"/", "/p", "/p0"};
    // Forty cookies over two hosts. Names cycle n0..n6 and paths cycle /, /p, /p0. Odd i go to
    // a.example.com and even i go to b.example.org, so many sets replace earlier ones.
    for (int i = 0; i < 40; ++i) {
        std::string value =
            "n" + std::to_string(i % 7) + "=" + std::to_string(i) + "; Path=" + paths[i % 3];
        lum_http_set_cookie(&http, i % 2 ? "http://a.example.com/p012" : "http://b.example.org/p0/",
                            value.c_str());
    }
    // The hash is keyed by domain, so only two entries exist however many cookies were stored.
    EXPECT_EQ(session.domains.count, 2);
    lum_http_term(&http);
    // Term alone must release every list and cookie; destroy was never called.
    lum_session_term(&session);
}

// Handles on different threads share one jar; its lock keeps lists whole.
TEST_F(SessionTest, HandlesOnTwoThreadsShareTheJar)
{
    const int rounds = 300;
    // Each worker owns its own handle on the shared session. Domain=shared.com sends every cookie
    // from both hosts into one list.
    auto worker = [this, rounds](const char *host) {
        lum_http http;
        lum_http_init(&http);
        http.session = &session_;
        nox_string output;
        nox_string_init(&output);
        std::string url = std::string("http://") + host + "/";
        for (int i = 0; i < rounds; ++i) {
            // For example, i=14 gives "k4=14; Domain=shared.com; Max-Age=0", which deletes k4.
            // Every i with i % 5 == 4 deletes instead of setting.
            std::string value = "k" + std::to_string(i % 10) + "=" + std::to_string(i) +
                                "; Domain=shared.com" + (i % 5 == 4 ? "; Max-Age=0" : "");
            lum_http_set_cookie(&http, url.c_str(), value.c_str());
            // A read follows every write, so lookups run interleaved with the other thread's
            // changes to the same list.
            lum_http_get_cookie(&http, url.c_str(), &output);
        }
        nox_string_term(&output);
        lum_http_term(&http);
    };
    std::thread first(worker, "a.shared.com"), second(worker, "b.shared.com");
    first.join();
    second.join();
    nox_lists *list = domain_list("shared.com");
    ASSERT_NE(list, nullptr);
    // Names k0-k9; the ones deleted last (i % 5 == 4) are k4 and k9.
    EXPECT_EQ(list->count, 8);
}

} // namespace
