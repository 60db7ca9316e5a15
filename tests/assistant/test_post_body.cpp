// Template expansion (markers, lookups, character sets, bounds) and the
// direct-post body in its multipart and form layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nox_memory.h"
#include "post_body.h"

namespace {

// The UTF-8 form takes 6 bytes and the GB18030 form 4, which is how the charset tests tell the two
// encodings apart.
const std::string kZhUtf8 = "\xE4\xB8\xAD\xE6\x96\x87"; // two Chinese characters
const std::string kZhGb = "\xD6\xD0\xCE\xC4";           // the same in GB18030

std::string text_of(const nox_string &s)
{
    // A null text maps to the empty string, so a cleared output compares equal to "".
    return s.text ? std::string(s.text, static_cast<size_t>(s.length)) : std::string();
}

void set(nox_string *s, const std::string &text)
{
    // The explicit length keeps embedded zero bytes, which the bound tests depend on.
    nox_string_copy(s, text.data(), static_cast<int32_t>(text.size()));
}

class PostBodyTest : public ::testing::Test {
  protected:
    // The class data holds "category" twice in different case to show which pair wins. "content"
    // and "username" also name article and account values, to show which source has priority.
    void SetUp() override
    {
        article_record_init(&article);
        cms_settings_init(&cms);
        post_config_init(&config);
        nox_string_init(&out);
        set(&article.urlname, "http://a.example/1");
        set(&article.urltitle, "T");
        set(&article.quotetitle, "Q");
        set(&article.abstract_content, "ABS");
        set(&article.content, "BODY");
        set(&article.authors, kZhUtf8);
        // A value that looks like a marker must come out as it stands.
        set(&article.subtitle, "$VEKKX${urltitle}");
        set(&cms.account_name, "editor");
        set(&cms.account_password, "secret");
        add_pair(&cms.class_data, "category", "news");
        add_pair(&cms.class_data, "Category", "second");
        add_pair(&cms.class_data, "content", "from-classdata");
        add_pair(&cms.class_data, "username", "from-classdata");
        add_pair(&cms.class_data, "zh", kZhUtf8);
    }
    void TearDown() override
    {
        // Allocation-failure injection is switched off here, so a failed assertion inside the
        // exhausted-memory test cannot leave later tests with failing allocations.
        nox_heap_fail_after(-1);
        nox_string_term(&out);
        post_config_term(&config);
        cms_settings_term(&cms);
        article_record_term(&article);
    }
    // The len field set here is the byte cut that build_post_body applies to a parameter's
    // expanded value. The parser test shows that parsed pairs carry 0.
    static void add_pair(nox_lists *list, const std::string &name, const std::string &value,
                         int32_t len = 0)
    {
        NameValue *pair = record_list_append<NameValue>(list, name_value_init);
        ASSERT_NE(pair, nullptr);
        set(&pair->name, name);
        set(&pair->value, value);
        pair->len = len;
    }
    void add_param(const std::string &name, const std::string &value, int32_t len = 0)
    {
        add_pair(&config.postparams, name, value, len);
    }
    // Expands from a heap buffer of exactly the template's size, without a
    // terminator, so that a read past the length is caught.
    std::string expand(const std::string &tmpl, const char *charset,
                       const ArticleRecord *from = nullptr)
    {
        // Only tmpl.size() bytes are copied and the last byte is left unset, so nothing after the
        // template acts as a terminator.
        std::unique_ptr<char[]> exact(new char[tmpl.size() + 1]);
        memcpy(exact.get(), tmpl.data(), tmpl.size());
        // Without an explicit article the fixture's article is used.
        expand_template(from ? from : &article, &cms, charset, exact.get(),
                        static_cast<int32_t>(tmpl.size()), &out);
        return text_of(out);
    }
    std::string body()
    {
        build_post_body(&config, &cms, &article, &out);
        return text_of(out);
    }

    ArticleRecord article;
    CmsSettings cms;
    PostConfig config;
    nox_string out;
};

// expand_template

struct ExpandCase {
    const char *label;
    std::string tmpl;
    const char *charset;
    std::string expected;
};

// Makes gtest print the case label instead of a byte dump of the whole struct.
void PrintTo(const ExpandCase &c, std::ostream *os)
{
    *os << c.label;
}

class ExpandTest : public PostBodyTest, public ::testing::WithParamInterface<ExpandCase> {};

TEST_P(ExpandTest, Expands)
{
    set(&out, "left over");
    EXPECT_EQ(expand(GetParam().tmpl, GetParam().charset), GetParam().expected);
}

// A marker is "$VEKKX${" followed by a name up to the first "}", with the name matched in any
// case. An unterminated marker drops the rest of the template, and expanded values are not scanned
// again. For UTF-8 the literal GB18030 text is converted only when no complete marker occurs; for
// GB18030 values are converted and literal text is kept; any other charset converts nothing.
const ExpandCase kExpandCases[] = {
    {"ArticleField", "title=$VEKKX${urltitle}&x=1", "", "title=T&x=1"},
    {"UnterminatedDropsRest", "a$VEKKX${content", "", "a"},
    {"MarkerAtEnd", "ab$VEKKX${", "", "ab"},
    {"AccountAnyCase", "$VEKKX${USERNAME}/$VEKKX${Password}", "", "editor/secret"},
    {"FirstClassDataPair", "$VEKKX${category}|$VEKKX${CATEGORY}", "", "news|news"},
    {"ArticleBeatsClassData", "$VEKKX${content}", "", "BODY"},
    {"AliasLookupNames", "$VEKKX${CiteTitle}|$VEKKX${abstract}", "", "Q|ABS"},
    {"UnknownAndEmptyNames", "[$VEKKX${nothing}][$VEKKX${}]", "", "[][]"},
    {"SeveralMarkers", "x$VEKKX${urltitle}y$VEKKX${urltitle}z$VEKKX${urlname", "", "xTyTz"},
    {"NotMarkers", "$vekkx${urltitle} $VEKKX$ {urltitle}", "",
     "$vekkx${urltitle} $VEKKX$ {urltitle}"},
    {"NameRunsToFirstBrace", "$VEKKX${a$VEKKX${urltitle}}", "", "}"},
    {"BracesOutsideMarkers", "}$VEKKX${urltitle}}", "", "}T}"},
    {"ValueNotExpandedAgain", "$VEKKX${subtitle}", "", "$VEKKX${urltitle}"},
    {"Utf8LiteralTemplateFromGb", kZhGb, "UTF-8", kZhUtf8},
    {"Utf8AnyCaseWithUnterminatedMarker", kZhGb + "$VEKKX${authors", "utf-8", kZhUtf8},
    {"Utf8WithMarkerKeepsLiteral", kZhGb + "$VEKKX${authors}", "UTF-8", kZhGb + kZhUtf8},
    {"GbConvertsValues", kZhGb + "[$VEKKX${authors}][$VEKKX${zh}]", "GB18030",
     kZhGb + "[" + kZhGb + "][" + kZhGb + "]"},
    {"GbAnyCaseUnknownStaysEmpty", "$VEKKX${authors}$VEKKX${nothing}", "gb18030", kZhGb},
    {"GbLiteralTemplateUnchanged", kZhUtf8, "GB18030", kZhUtf8},
    {"OtherCharsetNoConversion", kZhGb + "$VEKKX${authors}", "", kZhGb + kZhUtf8},
    {"OtherCharsetLiteral", kZhGb, "BIG5", kZhGb},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExpandTest, ::testing::ValuesIn(kExpandCases),
                         [](const ::testing::TestParamInfo<ExpandCase> &info) {
                             // The label becomes each case's test name.
                             return std::string(info.param.label);
                         });

TEST_F(PostBodyTest, TemplateBoundsAreHonoured)
{
    const char text[] = "$VEKKX${urltitle}XYZ";
    // "$VEKKX${" is 8 bytes, "urltitle" 8 and "}" 1, so a length of 17 covers the marker exactly.
    // A length of 16 cuts off the brace, making the marker unterminated.
    expand_template(&article, &cms, "", text, 17, &out);
    EXPECT_EQ(text_of(out), "T");
    expand_template(&article, &cms, "", text, 16, &out);
    EXPECT_EQ(text_of(out), "") << "the closing brace lies past the length";

    set(&out, "left over");
    // A null template, or a length of 0 or -1, gives an empty output even with a charset that
    // would convert.
    expand_template(&article, &cms, "", nullptr, 5, &out);
    EXPECT_EQ(text_of(out), "");
    set(&out, "left over");
    expand_template(&article, &cms, "UTF-8", text, -1, &out);
    EXPECT_EQ(text_of(out), "");
    set(&out, "left over");
    expand_template(&article, &cms, "UTF-8", text, 0, &out);
    EXPECT_EQ(text_of(out), "");

    // Zero bytes are template text like any other; a name holding one names nothing.
    EXPECT_EQ(expand(std::string("a\0b", 3), ""), std::string("a\0b", 3));
    // The length 21 counts "[", "$VEKKX${", "urltitle", the zero byte, "x", "}" and "]". The name
    // "urltitle\0x" matches nothing, so the marker expands to nothing.
    EXPECT_EQ(expand(std::string("[$VEKKX${urltitle\0x}]", 21), ""), "[]");
}

TEST_F(PostBodyTest, TemplateMayLieInTheOutputBuffer)
{
    // Long enough that the output has to grow while the template is read.
    set(&article.content, std::string(500, 'c'));
    set(&out, "$VEKKX${content}-$VEKKX${urltitle}");
    // The template points into out's own buffer, and the 502-byte result is longer than the
    // template. The expansion must still read the whole template after the output grows.
    expand_template(&article, &cms, "", out.text, out.length, &out);
    EXPECT_EQ(text_of(out), std::string(500, 'c') + "-T");
}

TEST_F(PostBodyTest, WithoutArticleArticleNamesStayEmpty)
{
    ArticleRecord *none = nullptr;
    // 34 is 16 bytes for the first marker, 1 for "|" and 17 for the second. With no article the
    // content name finds nothing, while the class-data name still resolves.
    expand_template(none, &cms, "", "$VEKKX${content}|$VEKKX${category}", 34, &out);
    EXPECT_EQ(text_of(out), "|news");
}

// lookup_cms_value

TEST_F(PostBodyTest, CmsValueLookup)
{
    struct {
        const char *name;
        int32_t found;
        const char *value;
    } cases[] = {
        {"username", 1, "editor"}, {"UserName", 1, "editor"},
        {"PASSWORD", 1, "secret"}, {"category", 1, "news"},
        {"CATEGORY", 1, "news"},   {"content", 1, "from-classdata"},
        {"name", 0, ""},           {"", 0, ""},
        {"categor", 0, ""},
    };
    // The account names resolve in any case, and class data returns its first pair whose name
    // matches in any case. Matching is on the whole name, so "categor" misses. "content" comes
    // from class data because this lookup does not read the article.
    for (const auto &c : cases) {
        set(&out, "left over");
        EXPECT_EQ(lookup_cms_value(&cms, c.name, &out), c.found) << c.name;
        EXPECT_EQ(text_of(out), c.value) << c.name;
    }

    set(&out, "left over");
    // A null name gives 0 and clears the output. A null settings or output pointer also gives 0.
    EXPECT_EQ(lookup_cms_value(&cms, nullptr, &out), 0);
    EXPECT_EQ(text_of(out), "");
    EXPECT_EQ(lookup_cms_value(nullptr, "username", &out), 0);
    EXPECT_EQ(lookup_cms_value(&cms, "username", nullptr), 0);

    CmsSettings bare;
    cms_settings_init(&bare);
    EXPECT_EQ(lookup_cms_value(&bare, "category", &out), 0);
    // An account name counts as known even when empty, while a class-data name with no pair is not
    // found.
    EXPECT_EQ(lookup_cms_value(&bare, "username", &out), 1) << "an empty account name is known";
    EXPECT_EQ(text_of(out), "");
    cms_settings_term(&bare);
}

// build_post_body

std::string part(const std::string &boundary, const std::string &name, const std::string &value)
{
    // Builds one part: the boundary line, the disposition header, a blank line, the value and
    // CRLF.
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" +
           value + "\r\n";
}

TEST_F(PostBodyTest, MultipartBytes)
{
    set(&config.posttype, "multipart/form-data; boundary=  XYZ ");
    add_param("title", "[$VEKKX${urltitle}]");
    add_param("raw", "a&b c=d%");
    // A len of 3 cuts the expanded "BODY" to "BOD". The values in this layout are not
    // percent-encoded, and the body ends with "--XYZ--" and no CRLF after it.
    add_param("cut", "$VEKKX${content}", 3);
    set(&out, "left over");
    EXPECT_EQ(body(), "--XYZ\r\n"
                      "Content-Disposition: form-data; name=\"title\"\r\n"
                      "\r\n"
                      "[T]\r\n"
                      "--XYZ\r\n"
                      "Content-Disposition: form-data; name=\"raw\"\r\n"
                      "\r\n"
                      "a&b c=d%\r\n"
                      "--XYZ\r\n"
                      "Content-Disposition: form-data; name=\"cut\"\r\n"
                      "\r\n"
                      "BOD\r\n"
                      "--XYZ--");
}

TEST_F(PostBodyTest, MultipartBoundary)
{
    struct {
        const char *posttype;
        std::string boundary;
    } cases[] = {
        {"multipart/form-data", kDefaultBoundary},
        {"multipart/form-data; boundary=", kDefaultBoundary},
        {"multipart/form-data; boundary= \t\r\n", kDefaultBoundary},
        {"multipart/form-data;boundary=abc", "abc"},
        {"multipart/form-data; boundary=\tA B\n", "A B"},
    };
    // A missing or blank boundary falls back to kDefaultBoundary. Spaces, tabs, CR and LF are
    // trimmed only at the ends, so "A B" keeps its inner space.
    add_param("p", "v");
    for (const auto &c : cases) {
        set(&config.posttype, c.posttype);
        EXPECT_EQ(body(), part(c.boundary, "p", "v") + "--" + c.boundary + "--") << c.posttype;
    }
}

TEST_F(PostBodyTest, FirstApplicableRuleChoosesTheLayout)
{
    struct {
        const char *posttype;
        const char *module;
        bool params;
        std::string expected;
    } cases[] = {
        {"", "", false, ""},
        {"multipart/form-data", "", false, ""},
        {"application/json", "", true, ""},
        {"text/xml; charset=utf-8", "", true, ""},
        {"Multipart/Form-Data", "", true, "a=1&b="},
        {"application/x-www-form-urlencoded", "", true, "a=1&b="},
        {"", "", true, "a=1&b="},
        {"multipart/form-data", "m=$VEKKX${urltitle}", true, "m=T"},
        {"application/json", "{\"t\":\"$VEKKX${urltitle}\"}", false, "{\"t\":\"T\"}"},
    };
    for (const auto &c : cases) {
        // Rebuilding the config for each case keeps parameters from the previous case out of this
        // one.
        post_config_term(&config);
        post_config_init(&config);
        set(&config.posttype, c.posttype);
        set(&config.postmodule_text, c.module);
        if (c.params) {
            add_param("a", "1");
            add_param("b", "");
        }
        set(&out, "left over");
        // A non-empty module is expanded whatever the post type is. Without one, parameters are
        // required and only an empty, urlencoded or not exactly lower-case multipart type gives
        // the form layout. "Multipart/Form-Data" thus yields "a=1&b=", and JSON or XML yields
        // nothing.
        EXPECT_EQ(body(), c.expected) << c.posttype << " / " << c.module;
    }
    // A null config gives an empty output.
    build_post_body(nullptr, &cms, &article, &out);
    EXPECT_EQ(text_of(out), "");
}

TEST_F(PostBodyTest, FormValuesAreEncodedNamesAreNot)
{
    set(&config.charset, "UTF-8");
    add_param("amp", "x&y");
    add_param("eq", "k=v");
    add_param("sp", "a b");
    add_param("zh", "$VEKKX${authors}");
    add_param("gb", kZhGb); // literal value: read as GB18030 for a UTF-8 CMS
    add_param("n m", "1");
    // Values are percent-encoded, with the space as %20, but the name "n m" is written as it
    // stands. With a UTF-8 CMS the literal GB18030 value is converted to UTF-8 before encoding.
    EXPECT_EQ(body(),
              "amp=x%26y&eq=k%3Dv&sp=a%20b&zh=%E4%B8%AD%E6%96%87&gb=%E4%B8%AD%E6%96%87&n m=1");

    set(&config.charset, "GB18030");
    // With GB18030 the UTF-8 author value is converted, so both Chinese values encode as the 4
    // GB18030 bytes.
    EXPECT_EQ(body(), "amp=x%26y&eq=k%3Dv&sp=a%20b&zh=%D6%D0%CE%C4&gb=%D6%D0%CE%C4&n m=1");
}

TEST_F(PostBodyTest, LengthLimitCutsExpandedBytesBeforeEncoding)
{
    add_param("a", "abcdef", 3);
    add_param("b", "abcdef", 0);
    add_param("c", "abcdef", -1);
    add_param("d", "abcdef", 6);
    add_param("e", "$VEKKX${content}", 2);
    add_param("f", "a b", 2);
    // The limit counts bytes: a character may be cut in two.
    add_param("g", "$VEKKX${authors}", 4);
    // A positive len cuts to that many bytes, while 0 and negative values cut nothing. The cut
    // comes before encoding: "a b" cut to 2 is "a ", which encodes as "a%20". The 6-byte author
    // cut to 4 keeps the first character and one byte of the second.
    EXPECT_EQ(body(), "a=abc&b=abcdef&c=abcdef&d=abcdef&e=BO&f=a%20&g=%E4%B8%AD%E6");
}

TEST_F(PostBodyTest, ExhaustedMemoryGivesABoundedBodyAndNoLeak)
{
    set(&article.content, std::string(300, 'c'));
    add_param("title", "$VEKKX${urltitle}");
    add_param("content", "$VEKKX${content}");
    add_param("zh", "$VEKKX${authors}");
    set(&config.charset, "GB18030");
    for (const char *posttype : {"multipart/form-data", ""}) {
        set(&config.posttype, posttype);
        // The unlimited body is the reference for every limited run of this layout.
        std::string full = body();
        nox_string_term(&out);
        bool completed = false;
        // Allowing 0, 1, 2 and so on allocations before failing walks the failure point through
        // the build. The loop stops at the first allowance that yields the full body, at most 500.
        for (int64_t allowed = 0; allowed < 500 && !completed; ++allowed) {
            nox_heap_fail_after(allowed);
            build_post_body(&config, &cms, &article, &out);
            // Injection is switched off at once, so the rest of the round allocates normally.
            nox_heap_fail_after(-1);
            std::string got = text_of(out);
            nox_string_term(&out);
            // A failing run may leave a shorter body but never a longer one than the full build.
            ASSERT_LE(got.size(), full.size()) << posttype << " " << allowed;
            completed = got == full;
        }
        EXPECT_TRUE(completed) << posttype;
    }
}

} // namespace
