// corvana-handoff --register and --unregister: the host manifest written
// where each browser reads it, naming this tool and allowing the right
// extension, and removed again.
#include "e2e_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using e2e::Json;
using e2e::RunResult;
using e2e::Text;

constexpr char kOurChromiumId[] = "ckeaibofeelckaoifnbjldbahfgmdljm";
constexpr char kOtherChromiumId[] = "abcdefghijklmnopabcdefghijklmnop";

class HostRegistrationTest : public ::testing::Test {
  protected:
    // A failed temp directory stops the test here, before the tool is ever run with paths that do
    // not exist.
    void SetUp() override { ASSERT_TRUE(dir_.ok()); }

    RunResult Tool(const std::vector<std::string> &args)
    {
        // CORVANA_HANDOFF is the tool's own path and becomes argv[0]; the given options follow it
        // unchanged.
        std::vector<std::string> argv = {CORVANA_HANDOFF};
        argv.insert(argv.end(), args.begin(), args.end());
        // The tool gets empty standard input, and HOME and XDG_CONFIG_HOME point inside dir_, so
        // every manifest it writes lands under the temp directory where each case can wipe and
        // count it.
        return e2e::Run(argv, "",
                        {"HOME=" + dir_.at("home"), "XDG_CONFIG_HOME=" + dir_.at("config")});
    }

    // What a manifest allows: the one origin or extension, or "" when the
    // file is missing or not as the browser expects it.
    std::string Allowed(const std::string &path)
    {
        const std::string text = e2e::ReadFile(path);
        if (text.empty())
            return "";
        Json json(text);
        // The path must equal the canonical form of CORVANA_HANDOFF, so the tool has to write its
        // absolute path with symlinks resolved; any mismatch returns the whole text so the failure
        // shows it.
        if (!json.ok() || Text(json.root(), "name") != "com.corvana.handoff" ||
            Text(json.root(), "type") != "stdio" ||
            Text(json.root(), "path") != std::filesystem::canonical(CORVANA_HANDOFF).string())
            return "bad manifest: " + text;
        for (const char *key : {"allowed_origins", "allowed_extensions"}) {
            const cJSON *list = cJSON_GetObjectItemCaseSensitive(json.root(), key);
            if (cJSON_IsArray(list) && cJSON_GetArraySize(list) == 1)
                return std::string(key) + " " + cJSON_GetArrayItem(list, 0)->valuestring;
        }
        return "no allowed list: " + text;
    }

    TempDir dir_{"corvana_register"};
};

TEST_F(HostRegistrationTest, EachBrowserGetsItsManifestAndLosesItAgain)
{
    // The expected manifest directories: two under the config root, one under home, and one inside
    // a directory passed with --user-data-dir.
    const std::string chromium = dir_.at("config") + "/chromium/NativeMessagingHosts/";
    const std::string chrome = dir_.at("config") + "/google-chrome/NativeMessagingHosts/";
    const std::string firefox = dir_.at("home") + "/.mozilla/native-messaging-hosts/";
    const std::string profile = dir_.at("profile") + "/NativeMessagingHosts/";
    const std::string file = "com.corvana.handoff.json";
    const std::string ours =
        std::string("allowed_origins chrome-extension://") + kOurChromiumId + "/";
    const std::string other =
        std::string("allowed_origins chrome-extension://") + kOtherChromiumId + "/";
    const std::string firefox_ours = "allowed_extensions extension@corvana.app";
    struct Case {
        std::vector<std::string> args;
        std::vector<std::pair<std::string, std::string>> written; // path, allowed
    };
    // Each case gives the options added after --register and exactly the manifests, with their
    // allowed entry, that those options must produce.
    const std::vector<Case> cases = {
        {{}, {{chromium + file, ours}, {chrome + file, ours}, {firefox + file, firefox_ours}}},
        {{"--browser", "chrome"}, {{chrome + file, ours}}},
        // A given id goes to the browsers it fits; the others keep ours.
        {{kOtherChromiumId},
         {{chromium + file, other}, {chrome + file, other}, {firefox + file, firefox_ours}}},
        {{"me@example.org", "--browser", "firefox"},
         {{firefox + file, "allowed_extensions me@example.org"}}},
        {{kOtherChromiumId, "--user-data-dir", dir_.at("profile")}, {{profile + file, other}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.empty() ? "no options" : c.args[0]);
        // The three roots are wiped so that files from an earlier case are neither checked nor
        // counted.
        std::filesystem::remove_all(dir_.at("home"));
        std::filesystem::remove_all(dir_.at("config"));
        std::filesystem::remove_all(dir_.at("profile"));
        std::vector<std::string> args = {"--register"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult run = Tool(args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        for (const auto &[path, allowed] : c.written)
            EXPECT_EQ(Allowed(path), allowed) << path;
        // Every regular file under the three roots is counted, so a manifest written anywhere
        // beyond the expected ones fails the case.
        size_t files = 0;
        for (const std::string &root : {dir_.at("home"), dir_.at("config"), dir_.at("profile")})
            if (std::filesystem::exists(root))
                for (const auto &entry : std::filesystem::recursive_directory_iterator(root))
                    files += entry.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, c.written.size());

        // Unregistering reuses the same options, so it must remove exactly the manifests those
        // options wrote.
        args[0] = "--unregister";
        run = Tool(args);
        EXPECT_EQ(run.exit_code, 0) << run.err;
        for (const auto &written : c.written)
            EXPECT_FALSE(std::filesystem::exists(written.first)) << written.first;
        // Removing what is not there is no failure.
        EXPECT_EQ(Tool(args).exit_code, 0);
    }
}

TEST_F(HostRegistrationTest, UnfitOptionsWriteNothing)
{
    // Each set is expected to be refused: an id that fits no browser, an id for a browser it does
    // not fit, an unknown or missing browser name, --user-data-dir with firefox or with --system,
    // and two ids at once.
    const std::vector<std::vector<std::string>> cases = {
        {"--register", "not an id"},
        {"--register", kOtherChromiumId, "--browser", "firefox"},
        {"--register", "--browser", "opera"},
        {"--register", "--browser"},
        {"--register", "--user-data-dir", "/tmp/x", "--browser", "firefox"},
        {"--register", "--system", "--user-data-dir", "/tmp/x"},
        {"--register", kOtherChromiumId, kOurChromiumId},
    };
    for (const auto &args : cases) {
        // The trace names the last option, because every case starts with --register.
        SCOPED_TRACE(args.back());
        const RunResult run = Tool(args);
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_FALSE(run.err.empty());
        // Neither root may appear, so a refusal must happen before any directory is created.
        EXPECT_FALSE(std::filesystem::exists(dir_.at("home")));
        EXPECT_FALSE(std::filesystem::exists(dir_.at("config")));
    }
}

} // namespace
