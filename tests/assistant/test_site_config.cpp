// Site configuration: the full schema, "$FILE$(" values and the body
// template file, names in any case, numbers, and the files that leave the
// configuration empty (missing, malformed, without root).
#include "site_config.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace {

// Builds the std::string from the explicit length, so zero bytes inside the text survive. A null
// text reads as "", which lets expect_empty treat unset and empty fields alike.
std::string str(const nox_string &s)
{
    return s.text ? std::string(s.text, static_cast<size_t>(s.length)) : std::string();
}

using Param = std::tuple<std::string, std::string, int32_t>;

// One PostConfig per test plus a temporary folder named "conf". The constructor's init and the
// destructor's term bracket every test. Tests that load more than once call term and then init
// again, so the earlier contents are released before the next load.
class SiteConfig : public ::testing::Test {
  protected:
    SiteConfig() { post_config_init(&config); }
    ~SiteConfig() override { post_config_term(&config); }

    // Writes the bytes in binary mode, so "\r\n" stays two bytes. Parent folders are created
    // first, which is what lets names such as "sub/part.txt" work.
    void write(const std::string &name, const std::string &bytes)
    {
        std::filesystem::create_directories(std::filesystem::path(dir.at(name)).parent_path());
        std::ofstream out(dir.at(name), std::ios::binary);
        out << bytes;
    }
    // Writes the XML under kSiteConfigFileName in the temporary folder, then loads that folder
    // into the fixture's config. Returns the pugixml status, so status_ok means parsed, not that
    // anything was filled.
    int32_t load(const std::string &xml)
    {
        write(kSiteConfigFileName, xml);
        return load_site_config(&config, dir.path().c_str());
    }
    // Flattens postparams into (name, value, len) tuples in record order, so a whole list is
    // compared in one EXPECT_EQ.
    std::vector<Param> params() const
    {
        std::vector<Param> out;
        for (NameValue *pair : RecordRange<NameValue>(&config.postparams))
            out.emplace_back(str(pair->name), str(pair->value), pair->len);
        return out;
    }
    // The state every failed or rootless load must leave: each text field reads as "", postsoap is
    // 0 and there are no parameters.
    void expect_empty() const
    {
        const nox_string *texts[] = {&config.posturl,    &config.postrefer,       &config.posttype,
                                     &config.postmodule, &config.postmodule_text, &config.charset,
                                     &config.useragent,  &config.postsuccess};
        for (const nox_string *text : texts)
            EXPECT_EQ(str(*text), "");
        EXPECT_EQ(config.postsoap, 0);
        EXPECT_EQ(config.postparams.count, 0);
    }

    TempDir dir{"conf"};
    PostConfig config;
};

TEST_F(SiteConfig, ReadsTheFullSchema)
{
    // The template ends in CRLF and holds a placeholder. postmodule_text must match it byte for
    // byte, so loading neither translates line ends nor substitutes anything.
    write("body.tpl", "--body $VEKKX${urltitle}--\r\n");
    // Every element of the schema appears once. Entity escapes arrive decoded in text and in
    // attributes: "&amp;" becomes "&" and "&lt;p&gt;" becomes "<p>".
    ASSERT_EQ(load(R"xml(<?xml version="1.0" encoding="utf-8"?>
<root>
  <useragent>Agent/1.0</useragent>
  <posturl>http://cms/post</posturl>
  <postrefer>http://cms/ref</postrefer>
  <charset>GB18030</charset>
  <posttype>multipart/form-data; boundary=XyZ</posttype>
  <postsoap>12</postsoap>
  <postmodule>body.tpl</postmodule>
  <postsuccess>ok &amp; done</postsuccess>
  <postparam name="title" value="$VEKKX${urltitle}" len="80"/>
  <postparam name="body" value="&lt;p&gt;"/>
  <postparam name="flag"/>
</root>)xml"),
              pugi::status_ok);
    EXPECT_EQ(str(config.useragent), "Agent/1.0");
    EXPECT_EQ(str(config.posturl), "http://cms/post");
    EXPECT_EQ(str(config.postrefer), "http://cms/ref");
    EXPECT_EQ(str(config.charset), "GB18030");
    EXPECT_EQ(str(config.posttype), "multipart/form-data; boundary=XyZ");
    EXPECT_EQ(config.postsoap, 12);
    EXPECT_EQ(str(config.postmodule), "body.tpl");
    EXPECT_EQ(str(config.postmodule_text), "--body $VEKKX${urltitle}--\r\n");
    EXPECT_EQ(str(config.postsuccess), "ok & done");
    // A missing len reads as 0 and a missing value as "", so "flag" with only a name gives
    // ("flag", "", 0).
    EXPECT_EQ(params(),
              (std::vector<Param>{
                  {"title", "$VEKKX${urltitle}", 80}, {"body", "<p>", 0}, {"flag", "", 0}}));
}

TEST_F(SiteConfig, FileValuesTakeTheNamedFile)
{
    write("body.txt", "from file\n");
    write("sub/part.txt", "part");
    // A value is replaced only when it is exactly "$FILE$(" + path + ")", matched in that case. b
    // lacks the closing bracket, f has a prefix, g a trailing space, h is lower case and i has no
    // path, so all stay literal. c, d and j name nothing readable and become "".
    ASSERT_EQ(load(R"xml(<root>
  <postparam name="a" value="$FILE$(body.txt)"/>
  <postparam name="b" value="$FILE$(body.txt"/>
  <postparam name="c" value="$FILE$(missing.txt)"/>
  <postparam name="d" value="$FILE$()"/>
  <postparam name="e" value="$FILE$(sub/part.txt)" len="2"/>
  <postparam name="f" value="x$FILE$(body.txt)"/>
  <postparam name="g" value="$FILE$(body.txt) "/>
  <postparam name="h" value="$file$(body.txt)"/>
  <postparam name="i" value="$FILE$("/>
  <postparam name="j" value="$FILE$(sub)"/>
</root>)xml"),
              pugi::status_ok);
    // e shows that len is kept next to a file value, and that the path is taken relative to the
    // configuration folder.
    EXPECT_EQ(params(), (std::vector<Param>{
                            {"a", "from file\n", 0},
                            {"b", "$FILE$(body.txt", 0},
                            {"c", "", 0},
                            {"d", "", 0},
                            {"e", "part", 2},
                            {"f", "x$FILE$(body.txt)", 0},
                            {"g", "$FILE$(body.txt) ", 0},
                            {"h", "$file$(body.txt)", 0},
                            {"i", "$FILE$(", 0},
                            {"j", "", 0}, // a folder is not a readable file
                        }));
}

TEST_F(SiteConfig, BodyTemplateFileIsReadAfterTheWalk)
{
    // Two template files with different texts, so only the last-named postmodule can produce
    // "second".
    write("first.tpl", "first");
    write("second.tpl", "second");
    // The last postmodule counts and its file is the one read.
    ASSERT_EQ(load("<root><postmodule>first.tpl</postmodule>"
                   "<postmodule>second.tpl</postmodule></root>"),
              pugi::status_ok);
    EXPECT_EQ(str(config.postmodule_text), "second");
}

TEST_F(SiteConfig, UnreadableBodyTemplateGivesAnEmptyText)
{
    // A missing template does not fail the load, and it does not stop the elements after it: the
    // charset that follows is still read.
    ASSERT_EQ(load("<root><postmodule>absent.tpl</postmodule><charset>UTF-8</charset></root>"),
              pugi::status_ok);
    EXPECT_EQ(str(config.postmodule), "absent.tpl");
    EXPECT_EQ(str(config.postmodule_text), "");
    EXPECT_EQ(str(config.charset), "UTF-8");
}

TEST_F(SiteConfig, NamesMatchInAnyCaseAndUnknownOnesAreSkipped)
{
    // Element and attribute names match in any case (ROOT, Charset, PostParam NAME). Comments,
    // loose text and unknown elements are skipped. posturls is not taken as posturl, so a name
    // must match whole, not as a prefix.
    ASSERT_EQ(load(R"xml(<ROOT>
  <!-- a comment -->
  loose text
  <Charset>UTF-8</Charset>
  <extra>ignored</extra>
  <POSTTYPE>text/plain</POSTTYPE>
  <posturls>ignored</posturls>
  <PostParam NAME="n" Value="v" LEN="5"/>
  <charset>GB18030</charset>
  <postparam value="no name" len="3"/>
  <postparam name="" value="empty name"/>
  <useragent><inner>nested</inner></useragent>
</ROOT>)xml"),
              pugi::status_ok);
    // The later charset replaces the earlier one.
    EXPECT_EQ(str(config.charset), "GB18030");
    EXPECT_EQ(str(config.posttype), "text/plain");
    EXPECT_EQ(str(config.posturl), "");
    // A useragent holding only a child element and no text reads as "".
    EXPECT_EQ(str(config.useragent), "");
    // A postparam with no name attribute is dropped, while name="" is kept as an empty name.
    EXPECT_EQ(params(), (std::vector<Param>{{"n", "v", 5}, {"", "empty name", 0}}));
}

TEST_F(SiteConfig, NumbersReadTheirLeadingDigitsAndClamp)
{
    // postsoap is an int16_t. Leading space and a sign are accepted, and digits are read up to the
    // first non-digit, so "12abc" gives 12. No digits gives 0. Out-of-range values saturate:
    // "70000" is above 32767 and gives INT16_MAX.
    const std::pair<const char *, int16_t> soap[] = {{"7", 7},
                                                     {" -3 ", -3},
                                                     {"abc", 0},
                                                     {"", 0},
                                                     {"12abc", 12},
                                                     {"70000", INT16_MAX},
                                                     {"-70000", INT16_MIN},
                                                     {"99999999999", INT16_MAX}};
    for (const auto &c : soap) {
        // A fresh config for each case, so a value from the case before cannot hide a wrong 0 for
        // "abc" or "".
        PostConfig fresh;
        post_config_init(&fresh);
        write(kSiteConfigFileName,
              std::string("<root><postsoap>") + c.first + "</postsoap></root>");
        EXPECT_EQ(load_site_config(&fresh, dir.path().c_str()), pugi::status_ok);
        EXPECT_EQ(fresh.postsoap, c.second) << c.first;
        post_config_term(&fresh);
    }

    ASSERT_EQ(load(R"xml(<root>
  <postparam name="a" len="abc"/>
  <postparam name="b" len="-5"/>
  <postparam name="c" len="99999999999"/>
  <postparam name="d" len=""/>
</root>)xml"),
              pugi::status_ok);
    // len is an int32_t. "-5" keeps its sign, 99999999999 clamps to INT32_MAX, and non-digits or
    // "" give 0.
    EXPECT_EQ(params(), (std::vector<Param>{
                            {"a", "", 0}, {"b", "", -5}, {"c", "", INT32_MAX}, {"d", "", 0}}));
}

TEST_F(SiteConfig, MissingFileLeavesTheConfigurationEmpty)
{
    // Only an unrelated file exists, so there is no configuration file and the load must fail.
    write("body.txt", "x");
    EXPECT_NE(load_site_config(&config, dir.path().c_str()), pugi::status_ok);
    expect_empty();
    // A null folder also fails and leaves the config untouched.
    EXPECT_NE(load_site_config(&config, nullptr), pugi::status_ok);
    expect_empty();
}

TEST_F(SiteConfig, UnusableFilesLeaveTheConfigurationEmpty)
{
    write("body.tpl", "template");
    // Each pair holds a document and whether pugixml still reports status_ok for it. Either way
    // the config must end up empty.
    const std::pair<const char *, bool> cases[] = {
        // Broken documents: the elements before the fault are not kept.
        {"<root><charset>UTF-8</charset><postmodule>body.tpl</postmodule><posttype>", false},
        {"<root><charset>UTF-8</charset></Root>", false},
        {"<root><postparam name=\"a\" value=\"v\"/><postparam name=></root>", false},
        {"", false},
        {"   \n", false},
        // Well formed, but nothing under a root element.
        {"<config><charset>UTF-8</charset><postmodule>body.tpl</postmodule></config>", true},
        {"<!-- only a comment --><other/>", true},
        {"<root/>", true},
    };
    for (const auto &c : cases) {
        // Resets the config between cases. expect_empty then shows that even a parse which failed
        // part-way keeps nothing.
        post_config_term(&config);
        post_config_init(&config);
        int32_t status = load(c.first);
        // Broken documents give a non-ok status. Well-formed ones without a root element give
        // status_ok, yet fill nothing.
        EXPECT_EQ(status == pugi::status_ok, c.second) << c.first;
        expect_empty();
    }
}

TEST_F(SiteConfig, FifosAreRefusedWithoutBlocking)
{
    // A FIFO with no writer would block open() for ever.
    ASSERT_EQ(mkfifo(dir.at("pipe.txt").c_str(), 0600), 0);
    write("body.tpl", "template");
    // Collects the text reports that load_site_config writes through its optional third argument.
    std::string problems;
    write(kSiteConfigFileName, R"xml(<root><postparam name="a" value="$FILE$(pipe.txt)"/>
        <postmodule>body.tpl</postmodule></root>)xml");
    // The load still succeeds with a FIFO as a $FILE$ target: that value becomes "" and a report
    // names the file. The template named after it is still read.
    ASSERT_EQ(load_site_config(&config, dir.path().c_str(), &problems), pugi::status_ok);
    ASSERT_EQ(params().size(), 1u);
    EXPECT_EQ(std::get<1>(params()[0]), "");
    EXPECT_EQ(str(config.postmodule_text), "template");
    EXPECT_NE(problems.find("pipe.txt: not a regular file"), std::string::npos) << problems;

    std::filesystem::remove(dir.at(kSiteConfigFileName));
    // The configuration file itself is now a FIFO. The load returns status_file_not_found instead
    // of blocking, and the config stays empty.
    ASSERT_EQ(mkfifo(dir.at(kSiteConfigFileName).c_str(), 0600), 0);
    post_config_term(&config);
    post_config_init(&config);
    problems.clear();
    EXPECT_EQ(load_site_config(&config, dir.path().c_str(), &problems),
              pugi::status_file_not_found);
    expect_empty();
    EXPECT_NE(problems.find("not a regular file"), std::string::npos) << problems;
}

} // namespace
