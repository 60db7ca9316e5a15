// The site configuration kept current for direct posts: each state of the
// file gives its status and a message naming the file, a change is read
// again, an empty body is refused, and the shipped examples are usable.
#include "site_config_watch.h"

#include "temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Reads by length, so zero bytes inside the text are kept; a null text gives "".
std::string str(const nox_string &s)
{
    return s.text ? std::string(s.text, static_cast<size_t>(s.length)) : std::string();
}

// A minimal usable configuration with a form post type and a single parameter, so a ready config
// holds exactly one postparam.
const char kFormConfig[] = R"(<root><posttype>application/x-www-form-urlencoded</posttype>
  <postparam name="title" value="$VEKKX${urltitle}"/></root>)";

class SiteConfigWatch : public ::testing::Test {
  protected:
    // Every toolkit object is initialised before any test uses it and termed in the destructor.
    // The article gets a urltitle, so check_direct_post is given a filled article.
    SiteConfigWatch()
    {
        post_config_init(&config_);
        site_config_stamp_init(&stamp_);
        nox_string_init(&problem_);
        cms_settings_init(&cms_);
        article_record_init(&article_);
        nox_string_copy(&article_.urltitle, "标题", -1);
    }
    ~SiteConfigWatch() override
    {
        post_config_term(&config_);
        nox_string_term(&problem_);
        cms_settings_term(&cms_);
        article_record_term(&article_);
    }
    // Truncates and rewrites the watched file, so its contents can change between checks.
    void Write(const std::string &bytes)
    {
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << bytes;
    }
    // Returns one of the kSiteConfig* statuses and writes the reason into problem_.
    int32_t Refresh()
    {
        return refresh_site_config(&config_, &stamp_, dir_.path().c_str(), &problem_);
    }
    // Returns 1 when a direct post may go ahead and 0 otherwise, leaving the reason in problem_.
    int32_t Check()
    {
        return check_direct_post(&config_, &stamp_, dir_.path().c_str(), &cms_, &article_,
                                 &problem_);
    }

    TempDir dir_{"site_config_watch"};
    // The watched file. Each failure message must contain this full path.
    std::string path_ = dir_.at("ZUDEZ45.xml");
    PostConfig config_;
    SiteConfigStamp stamp_;
    nox_string problem_;
    CmsSettings cms_;
    ArticleRecord article_;
};

TEST_F(SiteConfigWatch, EveryStateOfTheFileIsNamedAndOnlyAUsableOnePosts)
{
    struct Case {
        const char *what;
        std::function<void()> make;
        int32_t status;
        const char *said;
    };
    // The cases run in order on one file and one fixture, so each starts from what the previous
    // one left. "a folder" removes the empty file before making the folder, and "usable" needs
    // remove_all to clear that folder before writing.
    const std::vector<Case> cases = {
        {"missing", [&] { std::filesystem::remove(path_); }, kSiteConfigMissing,
         "缺少站点配置文件"},
        {"malformed", [&] { Write("<root><postparam name="); }, kSiteConfigMalformed, "格式错误"},
        {"empty", [&] { Write(""); }, kSiteConfigMalformed, "格式错误"},
        {"a folder",
         [&] {
             std::filesystem::remove(path_);
             std::filesystem::create_directory(path_);
         },
         kSiteConfigUnreadable, "无法读取"},
        {"usable",
         [&] {
             std::filesystem::remove_all(path_);
             Write(kFormConfig);
         },
         kSiteConfigReady, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        EXPECT_EQ(Refresh(), c.status);
        // Check agrees with Refresh: it gives 1 only in the ready state.
        EXPECT_EQ(Check(), c.status == kSiteConfigReady ? 1 : 0);
        const std::string said = str(problem_);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        if (c.status != kSiteConfigReady) {
            EXPECT_NE(said.find(path_), std::string::npos) << said;
            // Nothing of an earlier configuration is left to post with.
            EXPECT_EQ(config_.postparams.count, 0);
        } else {
            // A usable file leaves no message at all.
            EXPECT_EQ(said, "");
            EXPECT_EQ(config_.postparams.count, 1);
        }
    }
}

TEST_F(SiteConfigWatch, ChangedFileIsReadAgainAndAnEmptyBodyIsRefused)
{
    Write(kFormConfig);
    ASSERT_EQ(Check(), 1);
    // Parsed, but it names nothing to post: refused with the reason.
    Write("<root><posttype>application/x-www-form-urlencoded</posttype></root>");
    // Check notices the changed file and rereads it itself; there is no Refresh call in between.
    EXPECT_EQ(Check(), 0);
    EXPECT_NE(str(problem_).find("发布内容为空"), std::string::npos) << str(problem_);
    EXPECT_NE(str(problem_).find(path_), std::string::npos);
    // Fixed again (another size, and a new file in its place).
    const std::string fixed = dir_.at("fixed.xml");
    // The new contents are written elsewhere and renamed over the watched path, so a new file of
    // another size takes its place. Check still rereads it and finds two parameters.
    std::ofstream(fixed)
        << R"(<root><postparam name="a" value="1"/><postparam name="b" value="2"/></root>)";
    std::filesystem::rename(fixed, path_);
    EXPECT_EQ(Check(), 1);
    EXPECT_EQ(config_.postparams.count, 2);
}

TEST_F(SiteConfigWatch, ShippedExamplesPost)
{
    // Each shipped example is copied from EXAMPLES_DIR over the watched path. It must pass the
    // check with this article and define at least 8 parameters.
    nox_string_copy(&article_.content, "<p>正文</p>", -1);
    for (const char *example : {"ZUDEZ45.form.xml", "ZUDEZ45.multipart.xml"}) {
        SCOPED_TRACE(example);
        std::filesystem::copy_file(std::string(EXAMPLES_DIR) + "/" + example, path_,
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(Check(), 1) << str(problem_);
        EXPECT_GE(config_.postparams.count, 8);
    }
}

} // namespace
