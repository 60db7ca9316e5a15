// MIME and type records: copies and the MIME list lookup.
#include "lum_mime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A MIME list of lum_mime pointers built from media-type texts.
class MimeList {
  public:
    // records_ is sized in full before any address is taken, so the pointers stored in the list,
    // as uintptr_t, stay valid for the list's whole life.
    explicit MimeList(const std::vector<const char *> &types)
    {
        nox_lists_init(&list_, 1, 0);
        records_.resize(types.size());
        for (size_t i = 0; i < types.size(); ++i) {
            lum_mime_init(&records_[i]);
            nox_string_copy(&records_[i].first, types[i], -1);
            nox_lists_add_tail(&list_, reinterpret_cast<uintptr_t>(&records_[i]));
        }
    }
    // The list is terminated before the records it points to are released.
    ~MimeList()
    {
        nox_lists_term(&list_);
        for (lum_mime &record : records_)
            lum_mime_term(&record);
    }
    nox_lists *list() { return &list_; }
    // This maps the pointer returned by the lookup back to its position in the list; null or an
    // unknown pointer gives -1.
    int index_of(const lum_mime *record) const
    {
        for (size_t i = 0; i < records_.size(); ++i)
            if (&records_[i] == record)
                return static_cast<int>(i);
        return -1;
    }

  private:
    nox_lists list_;
    std::vector<lum_mime> records_;
};

struct FindCase {
    std::vector<const char *> entries;
    const char *query;
    int expected; // index of the entry returned, -1 for none
    // lowered is the query text expected after the call, since the lookup lowercases the query in
    // place.
    const char *lowered;
};

class MimeFind : public ::testing::TestWithParam<FindCase> {};

TEST_P(MimeFind, ReturnsFirstMatchAndLowersTheQuery)
{
    const FindCase &c = GetParam();
    MimeList list(c.entries);
    nox_string query;
    nox_string_init(&query);
    nox_string_copy(&query, c.query, -1);
    EXPECT_EQ(list.index_of(lum_mime_list_find(list.list(), &query)), c.expected);
    EXPECT_STREQ(query.text ? query.text : "", c.lowered);
    nox_string_term(&query);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MimeFind,
    ::testing::Values(FindCase{{"image/*", "text/*"}, "Text/HTML", 1, "text/html"},
                      FindCase{{"image/png", "TEXT/HTML"}, "text/html", 1, "text/html"},
                      FindCase{{"text/*", "text/html"}, "text/html", 0, "text/html"},
                      FindCase{{"text/html", "text/*"}, "text/html", 0, "text/html"},
                      FindCase{{"image/*", "text/plain"}, "text/html", -1, "text/html"},
                      FindCase{{"text/*", "", "plain"}, "PLAIN", 1, "plain"},
                      FindCase{{"text/*", "plain"}, "plain", 1, "plain"},
                      FindCase{{"image/*", ""}, "text/html", -1, "text/html"},
                      FindCase{{"text/*"}, "/x", -1, "/x"}, FindCase{{"/*"}, "/x", 0, "/x"},
                      FindCase{{}, "text/html", -1, "text/html"}));

TEST(MimeFind, NullArgumentsGiveNull)
{
    nox_string query;
    nox_string_init(&query);
    nox_lists list;
    nox_lists_init(&list, 1, 0);
    // A null list or a null query yields null instead of a lookup.
    EXPECT_EQ(lum_mime_list_find(nullptr, &query), nullptr);
    EXPECT_EQ(lum_mime_list_find(&list, nullptr), nullptr);
    nox_lists_term(&list);
}

TEST(MimeRecords, CopiesAreDeepAndComplete)
{
    lum_mime source, copy;
    lum_mime_init(&source);
    lum_mime_init(&copy);
    nox_string_copy(&source.first, "Accept", -1);
    nox_string_copy(&source.second, "text/html", -1);
    // The stale value is longer than "text/html", so a copy that kept an old tail would fail the
    // check below.
    nox_string_copy(&copy.second, "stale and longer value", -1);
    lum_mime_copy(&copy, &source);
    // Terminating source before the checks shows the copy owns its own text.
    lum_mime_term(&source);
    EXPECT_STREQ(copy.first.text, "Accept");
    EXPECT_STREQ(copy.second.text, "text/html");
    // Copying a record onto itself must keep its value.
    lum_mime_copy(&copy, &copy);
    EXPECT_STREQ(copy.first.text, "Accept");
    lum_mime_term(&copy);

    lum_type type, type_copy;
    lum_type_init(&type);
    lum_type_init(&type_copy);
    // Init sets number to 0, and lum_type_copy must carry number along with the three texts.
    EXPECT_EQ(type.number, 0);
    nox_string_copy(&type.first, "html", -1);
    nox_string_copy(&type.second, "TEXT", -1);
    nox_string_copy(&type.third, "web page", -1);
    type.number = 7;
    lum_type_copy(&type_copy, &type);
    lum_type_term(&type);
    EXPECT_STREQ(type_copy.first.text, "html");
    EXPECT_STREQ(type_copy.second.text, "TEXT");
    EXPECT_STREQ(type_copy.third.text, "web page");
    EXPECT_EQ(type_copy.number, 7);
    lum_type_term(&type_copy);

    // Null arguments to init, copy and term must all be tolerated.
    lum_mime_init(nullptr);
    lum_mime_copy(nullptr, &copy);
    lum_type_copy(&type_copy, nullptr);
    lum_type_term(nullptr);
}

} // namespace
