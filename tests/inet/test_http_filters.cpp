// Content filters of GET and POST responses: the type check against a MIME
// list and type table, size limits (announced, received and decoded), and
// the unchanged-since-last-fetch checks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_handle_fixture.h"
#include "scripted_server.h"
#include "zlib_runtime.h"

namespace {

using http_fixture::HttpHandleTest;
using http_fixture::Text;
using http_fixture::Word;
using scripted::ScriptedServer;

// The date sent in Last-Modified; previous_time is derived from it when a row needs the times to
// match.
const char kLastModified[] = "Sun, 06 Nov 1994 08:49:37 GMT";

// A small MIME list (media type -> extension) and type table (extension ->
// type name), as a caller builds them.
class TypeTables {
  public:
    // Builds a list mapping media types to extensions and a hash mapping extensions to type names;
    // a Content-Type is looked up through both to reach a name.
    TypeTables()
    {
        nox_lists_init(&mime_list, 1, 0);
        nox_hash_init(&type_table, 1, 0);
        // Reserving keeps the vectors from reallocating, since the list and the hash hold raw
        // addresses of their elements; 8 must stay at least the count of AddMime (3) and AddType
        // (5) calls.
        mimes_.reserve(8);
        types_.reserve(8);
        AddMime("text/html", "html");
        // A family entry: the TypeFromFamilyEntry row shows "Image/PNG; q=1" matching it despite
        // case and parameters.
        AddMime("image/*", "img");
        AddMime("application/octet-stream", "bin");
        AddType("html", "TEXT");
        AddType("txt", "TEXT");
        AddType("jpg", "IMAGE");
        AddType("img", "IMAGE");
        // An extension with an empty type name, which mode 1 refuses as unknown.
        AddType("bin", "");
    }
    // The containers are termed before the entries whose addresses they hold.
    ~TypeTables()
    {
        nox_lists_term(&mime_list);
        nox_hash_term(&type_table);
        for (lum_mime &mime : mimes_)
            lum_mime_term(&mime);
        for (lum_type &type : types_)
            lum_type_term(&type);
    }

    nox_lists mime_list;
    nox_hash type_table;

  private:
    // The list stores the element's address as an integer, which stays valid only while mimes_
    // does not grow past its reserve.
    void AddMime(const char *media_type, const char *extension)
    {
        mimes_.emplace_back();
        lum_mime *mime = &mimes_.back();
        lum_mime_init(mime);
        nox_string_copy(&mime->first, media_type, -1);
        nox_string_copy(&mime->second, extension, -1);
        nox_lists_add_tail(&mime_list, reinterpret_cast<uintptr_t>(mime));
    }
    void AddType(const char *extension, const char *name)
    {
        types_.emplace_back();
        lum_type *type = &types_.back();
        lum_type_init(type);
        nox_string_copy(&type->second, name, -1);
        // As with the MIME list, the hash stores the type by address, keyed by the extension.
        nox_hash_insert(&type_table, extension, -1, reinterpret_cast<uintptr_t>(type));
    }

    std::vector<lum_mime> mimes_;
    std::vector<lum_type> types_;
};

// One table row: the response to serve, the options and previous-fetch state to set, and the
// expected result, status word and type name.
struct FilterCase {
    const char *name;
    const char *path;
    std::string headers; // header lines after the status line
    size_t body_size;
    // Without a length the body ends at the server's close, so the limit can only be found while
    // receiving.
    bool with_length;
    // Options and conditions.
    int32_t mode;
    int32_t soap;
    int32_t text_limit;
    int32_t other_limit;
    int16_t conditional;
    const char *previous_etag;
    bool previous_time_matches;
    int32_t previous_length;
    int32_t always_compare_time;
    // Outcome.
    int32_t result;
    Word word;
    const char *type_name;
    // Only the redirect rows set a status other than 200.
    const char *status = "200 OK";
};

class ContentFilters : public HttpHandleTest, public ::testing::WithParamInterface<FilterCase> {
  protected:
    TypeTables tables;
};

TEST_P(ContentFilters, ResultWordAndTypeName)
{
    const FilterCase &c = GetParam();
    std::string response = std::string("HTTP/1.1 ") + c.status + "\r\n" + c.headers;
    if (c.with_length)
        response += "Content-Length: " + std::to_string(c.body_size) + "\r\n";
    response += "\r\n" + std::string(c.body_size, 'b');
    ScriptedServer server(ScriptedServer::Reply(response));

    http.mime_list = &tables.mime_list;
    http.type_table = &tables.type_table;
    // Mode 1 refuses types that are unknown or map to an empty name, mode 2 lets them through, and
    // mode 0 fetches without size limits.
    http.option.type_filter_mode = c.mode;
    // soap lets an unknown type through in mode 1 and turns off size limits, as mode 0 does.
    http.option.soap = c.soap;
    // Limits are in KiB: text_limit 1 passes a 1024-byte page and refuses 1025 bytes; unknown
    // types count against the text limit, while IMAGE counts only against other_limit.
    http.option.text_limit = c.text_limit;
    http.option.other_limit = c.other_limit;
    http.option.always_compare_time = c.always_compare_time;
    // A conditional request reports class LUM_CLASS_FETCHED_CONDITIONAL instead of
    // LUM_CLASS_FETCHED.
    http.conditional = c.conditional;
    // An etag equal to the response's refuses with ETAG_UNCHANGED; a different etag fetches even
    // when the time matches.
    nox_string_copy(&http.previous_etag, c.previous_etag, -1);
    // A matching time is kLastModified parsed by lum_http_atotm plus a fixed offset; 0 stands for
    // a time that differs.
    http.previous_time = c.previous_time_matches ? lum_http_atotm(kLastModified) + 28800 : 0;
    // For a 9000-byte IMAGE with matching time, an equal previous length refuses with
    // LENGTH_UNCHANGED and 8999 fetches, unless always_compare_time refuses on the time; a
    // 9000-byte TEXT page is judged by time alone.
    http.previous_length = c.previous_length;

    // An announced length over the limit gives LUM_RESULT_REFUSED; without a length, the excess
    // found while receiving gives LUM_RESULT_TOO_BIG with the same status word.
    EXPECT_EQ(lum_http_get(&http, server.Url(c.path).c_str(), &body), c.result);
    EXPECT_EQ(StatusWord(), c.word);
    // A Content-Disposition filename beats the URL extension, which beats Content-Type (/a.jpg
    // sent as text/html is IMAGE); a query value such as file=a/b.JPG also yields an extension, in
    // any case.
    EXPECT_EQ(Text(http.response.type_name), c.type_name);
    // Body length is checked only for successes without a Location header; the redirect rows skip
    // it.
    if (c.result == 0 && http.response.location.length == 0) {
        EXPECT_EQ(body.length, static_cast<int32_t>(c.body_size));
    }
    // The conditions hold for one request only.
    EXPECT_EQ(http.conditional, 0);
    EXPECT_EQ(http.previous_etag.length, 0);
    EXPECT_EQ(http.previous_time, 0);
    EXPECT_EQ(http.previous_length, 0);
}

// Content-Type for rows that serve HTML from a path with no extension.
const std::string kHtml = "Content-Type: text/html\r\n";
// Last-Modified header that the unchanged rows compare against previous_time.
const std::string kStamped = std::string("Last-Modified: ") + kLastModified + "\r\n";

// name, path, headers, body size, with length; mode, soap, text KiB, other
// KiB, conditional, previous etag, previous time matches, previous length,
// always compare time; result, word, type name.
const FilterCase kFilterCases[] = {
    {"TypeFromUrl",
     "/page.html",
     "",
     10,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "TEXT"},
    {"TypeFromMimeList",
     "/cgi",
     kHtml,
     10,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "TEXT"},
    {"TypeFromFamilyEntry",
     "/pic",
     "Content-Type: Image/PNG; q=1\r\n",
     10,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "IMAGE"},
    {"UrlExtensionBeforeContentType",
     "/a.jpg",
     kHtml,
     10,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "IMAGE"},
    {"ExtensionFromQuery",
     "/get?file=a/b.JPG&x=1",
     "",
     10,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "IMAGE"},
    {"ExtensionFromFileName",
     "/download.html",
     "Content-Disposition: attachment; filename=\"Pic.JPG\"\r\n",
     10,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "IMAGE"},
    {"UnknownRefusedInMode1",
     "/x",
     "Content-Type: application/zip\r\n",
     10,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_TYPE_UNKNOWN},
     ""},
    {"TypeWithoutNameRefusedInMode1",
     "/f.bin",
     "",
     10,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_TYPE_UNKNOWN},
     ""},
    {"UnknownAllowedInOtherModes",
     "/x",
     "Content-Type: application/zip\r\n",
     10,
     true,
     2,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     ""},
    {"UnknownAllowedWithSoap",
     "/x",
     "",
     10,
     true,
     1,
     1,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     ""},
    {"TextLimitExceeded",
     "/a.html",
     "",
     1025,
     true,
     1,
     0,
     1,
     0,
     0,
     "",
     false,
     0,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG},
     "TEXT"},
    {"TextLimitReached",
     "/a.html",
     "",
     1024,
     true,
     1,
     0,
     1,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "TEXT"},
    {"UnknownTypeUsesTextLimit",
     "/x",
     "",
     2000,
     true,
     2,
     0,
     1,
     0,
     0,
     "",
     false,
     0,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG},
     ""},
    {"OtherLimitExceeded",
     "/a.jpg",
     "",
     1500,
     true,
     1,
     0,
     0,
     1,
     0,
     "",
     false,
     0,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG},
     "IMAGE"},
    {"OtherTypeIgnoresTextLimit",
     "/a.jpg",
     "",
     1500,
     true,
     1,
     0,
     1,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "IMAGE"},
    {"NoSizeLimitsInMode0",
     "/a.html",
     "",
     2000,
     true,
     0,
     0,
     1,
     1,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "TEXT"},
    {"NoSizeLimitsWithSoap",
     "/a.html",
     "",
     2000,
     true,
     1,
     1,
     1,
     1,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "TEXT"},
    {"LimitWhileReceivingWithoutLength",
     "/a.html",
     "",
     6000,
     false,
     1,
     0,
     1,
     0,
     0,
     "",
     false,
     0,
     0,
     LUM_RESULT_TOO_BIG,
     {LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG},
     "TEXT"},
    {"EtagUnchanged",
     "/a.html",
     "Etag: \"v1\"\r\n" + kStamped,
     10,
     true,
     0,
     0,
     0,
     0,
     0,
     "\"v1\"",
     true,
     0,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_ETAG_UNCHANGED},
     "TEXT"},
    {"EtagChangedDecidesAlone",
     "/a.html",
     "Etag: \"v2\"\r\n" + kStamped,
     10,
     true,
     0,
     0,
     0,
     0,
     0,
     "\"v1\"",
     true,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "TEXT"},
    {"TimeUnchanged",
     "/a.html",
     kStamped,
     10,
     true,
     0,
     0,
     0,
     0,
     0,
     "",
     true,
     0,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_TIME_UNCHANGED},
     "TEXT"},
    {"TimeChanged",
     "/a.html",
     kStamped,
     10,
     true,
     0,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "TEXT"},
    {"LargeTypedBodyComparesLength",
     "/a.jpg",
     kStamped,
     9000,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     true,
     9000,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_LENGTH_UNCHANGED},
     "IMAGE"},
    {"LargeTypedBodyNewLength",
     "/a.jpg",
     kStamped,
     9000,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     true,
     8999,
     0,
     0,
     {LUM_CLASS_FETCHED, 0},
     "IMAGE"},
    {"AlwaysCompareTime",
     "/a.jpg",
     kStamped,
     9000,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     true,
     8999,
     1,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_TIME_UNCHANGED},
     "IMAGE"},
    {"LargeTextBodyComparesTime",
     "/a.html",
     kStamped,
     9000,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     true,
     9000,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_TIME_UNCHANGED},
     "TEXT"},
    {"ConditionalFetch",
     "/a.html",
     "",
     10,
     true,
     1,
     0,
     0,
     0,
     1,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED_CONDITIONAL, 0},
     "TEXT"},
    {"RedirectOfRefusedType",
     "/x",
     "Location: /y\r\nContent-Type: application/zip\r\n",
     10,
     true,
     1,
     0,
     0,
     0,
     0,
     "",
     false,
     0,
     0,
     LUM_RESULT_REFUSED,
     {LUM_CLASS_REFUSED, LUM_CODE_TYPE_REFUSED},
     "",
     "302 Found"},
    {"RedirectOfKnownType",
     "/x.html",
     "Location: /y\r\n",
     10,
     true,
     1,
     0,
     0,
     0,
     1,
     "",
     false,
     0,
     0,
     0,
     {LUM_CLASS_FETCHED_CONDITIONAL, 0},
     "TEXT",
     "301 Moved"},
};

// Each row's name becomes the test name, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Table, ContentFilters, ::testing::ValuesIn(kFilterCases),
                         [](const ::testing::TestParamInfo<FilterCase> &info) {
                             return std::string(info.param.name);
                         });

class Filters : public HttpHandleTest {};

// Without tables nothing maps to a name, so mode 1 refuses nothing, yet the extension is still
// taken from the URL.
TEST_F(Filters, WithoutTablesEveryTypePasses)
{
    ScriptedServer server(
        ScriptedServer::Reply("HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\n\r\nzip"));
    http.option.type_filter_mode = 1;
    ASSERT_EQ(lum_http_get(&http, server.Url("/a.zip").c_str(), &body), LUM_RESULT_OK);
    EXPECT_EQ(Body(), "zip");
    EXPECT_EQ(http.response.type_name.length, 0);
    EXPECT_EQ(Text(http.response.extension), "zip");
}

TEST_F(Filters, DecodedBodyOverTheLimitIsRefused)
{
    TypeTables tables;
    http.mime_list = &tables.mime_list;
    http.type_table = &tables.type_table;
    http.option.type_filter_mode = 1;
    // 4 KiB, that is 4096 bytes of decoded text.
    http.option.text_limit = 4;
    // 10000 identical bytes compress to far under 4096, so only the decoded size is over the
    // limit.
    std::string coded = zlib_runtime::Compress(std::string(10000, 'z'), zlib_runtime::kGzip);
    ScriptedServer server(
        ScriptedServer::Reply("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                              std::to_string(coded.size()) + "\r\n\r\n" + coded));
    // The decoded body passes 4096 bytes while inflating, which gives TOO_BIG just as an
    // over-limit body without a length does.
    EXPECT_EQ(lum_http_get(&http, server.Url("/a.html").c_str(), &body), LUM_RESULT_TOO_BIG);
    EXPECT_EQ(StatusWord(), (Word{LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG}));
}

} // namespace
