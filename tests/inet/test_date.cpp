// HTTP date parser: the four formats, zones, and the limits of each field.
#include "lum_date.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

// Sun, 06 Nov 1994 08:49:37 UTC in seconds since the epoch.
const int64_t kBase = 784111777;

void set_zone(const char *zone)
{
    setenv("TZ", zone, 1);
    tzset();
}

class DateTest : public ::testing::Test {
  protected:
    void SetUp() override { set_zone("UTC"); }
    void TearDown() override { set_zone("UTC"); }
};

struct DateCase {
    const char *text;
    int64_t expected; // -1 for refused texts
};

class DateTable : public DateTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateTable, Parses)
{
    EXPECT_EQ(lum_http_atotm(GetParam().text), GetParam().expected) << GetParam().text;
}

const DateCase kDates[] = {
    // The four formats, in full and three-letter names, any letter case.
    {"Sun, 06 Nov 1994 08:49:37 GMT", kBase},
    {"Sunday, 06-Nov-94 08:49:37 GMT", kBase},
    {"Sun Nov  6 08:49:37 1994", kBase},
    {"Sun, 06-Nov-1994 08:49:37 GMT", kBase},
    {"sunday, 6 november 1994 08:49:37 gmt", kBase},
    {"Sun, 06 Nov 1994 08:49:37 GMT  ", kBase},
    {"Sun,06 Nov 1994 08:49:37 GMT", kBase},
    // Zones: +hhmm, the name table, no "-hhmm", nothing unknown.
    {"Sun, 06 Nov 1994 08:49:37 +0800", kBase - 28800},
    {"Sun, 06 Nov 1994 08:49:37 +0130", kBase - 5400},
    {"Sun, 06 Nov 1994 08:49:37 +1400", kBase - 50400},
    {"Sun, 06 Nov 1994 08:49:37 +1401", -1},
    {"Sun, 06 Nov 1994 08:49:37 +800", -1},
    {"Sun, 06 Nov 1994 08:49:37 +08000", -1},
    {"Sun, 06 Nov 1994 08:49:37 -0500", -1},
    {"Sun, 06 Nov 1994 08:49:37 UTC", kBase},
    {"Sun, 06 Nov 1994 08:49:37 EST", kBase + 300 * 60},
    {"Sun, 06 Nov 1994 08:49:37 bst", kBase - 60 * 60},
    {"Sun, 06 Nov 1994 08:49:37 AHST", kBase + 600 * 60},
    {"Sun, 06 Nov 1994 08:49:37 CCT", kBase - 28800},
    {"Sun, 06 Nov 1994 08:49:37 NZDT", kBase - 780 * 60},
    {"Sun, 06 Nov 1994 08:49:37 XYZ", -1},
    {"Sun, 06 Nov 1994 08:49:37 GMT x", -1},
    {"Sun, 06 Nov 1994 08:49:37 GMTX", -1},
    // Names.
    {"Sux, 06 Nov 1994 08:49:37 GMT", -1},
    {"Sun, 06 Nox 1994 08:49:37 GMT", -1},
    // Field limits.
    {"Sun, 31 Dec 1994 23:59:59 GMT", 788918399},
    {"Sun, 32 Dec 1994 00:00:00 GMT", -1},
    {"Sun, 00 Dec 1994 00:00:00 GMT", -1},
    {"Sun, 06 Nov 1994 24:00:00 GMT", -1},
    {"Sun, 06 Nov 1994 08:60:00 GMT", -1},
    {"Sun, 06 Nov 1994 08:49:61 GMT", kBase + 24},
    {"Sun, 06 Nov 1994 08:49:62 GMT", -1},
    {"Sun, 06 Nov 10000 08:49:37 GMT", -1},
    {"Thursday, 01-Jan-70 00:00:00 GMT", 0},
    {"Friday, 01-Jan-38 00:00:00 GMT", 2145916800},
    {"Tuesday, 31-Dec-69 00:00:00 GMT", -86400},
    // Nothing that matches.
    {"", -1},
    {"yesterday", -1},
    {"Sun, 06 Nov 1994", -1},
};

INSTANTIATE_TEST_SUITE_P(Formats, DateTable, ::testing::ValuesIn(kDates));

TEST_F(DateTest, NullTextIsRefused)
{
    EXPECT_EQ(lum_http_atotm(nullptr), -1);
}

// The fields are read as local time, so the value moves with the time zone.
TEST_F(DateTest, FieldsAreReadAsLocalTime)
{
    set_zone(access("/usr/share/zoneinfo/Asia/Shanghai", R_OK) == 0 ? "Asia/Shanghai" : "CST-8");
    EXPECT_EQ(lum_http_atotm("Sun, 06 Nov 1994 08:49:37 GMT"), kBase - 28800);
    EXPECT_EQ(lum_http_atotm("Sun, 06 Nov 1994 08:49:37 +0800"), kBase - 2 * 28800);
}

} // namespace
