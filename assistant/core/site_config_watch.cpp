// Keeping the site configuration current for direct posts.
#include "site_config_watch.h"

#include "nox_dir.h"
#include "post_body.h"
#include "site_config.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Leaves problem alone when it is null, so callers may pass no message target.
void set_problem(nox_string *problem, const std::string &text)
{
    if (problem)
        nox_string_copy(problem, text.c_str(), static_cast<int32_t>(text.size()));
}

// Folds a timespec into one count, e.g. 2 s and 5 ns give 2000000005, so two timestamps compare as
// a single number.
int64_t nanoseconds(const timespec &time)
{
    return static_cast<int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// Matches only after a usable read, since failed reads store kSiteConfigUnread. A replaced file
// (new device or inode) or a rewritten or touched one (size, mtime or ctime) fails the match and
// is read again.
bool same_file(const SiteConfigStamp *stamp, const struct stat &info)
{
    return stamp->status == kSiteConfigReady &&
           stamp->device == static_cast<int64_t>(info.st_dev) &&
           stamp->inode == static_cast<int64_t>(info.st_ino) && stamp->size == info.st_size &&
           stamp->modified_ns == nanoseconds(info.st_mtim) &&
           stamp->changed_ns == nanoseconds(info.st_ctim);
}

// Term then init leaves an empty, initialised record, which is what load_site_config expects to
// fill.
void clear_config(PostConfig *config)
{
    post_config_term(config);
    post_config_init(config);
}

// The message for a status; path names the file.
std::string describe(int32_t status, const std::string &path, const std::string &detail)
{
    // Ready and any unknown status give an empty string, so set_problem then clears the message.
    switch (status) {
    case kSiteConfigMissing:
        return "缺少站点配置文件 " + path +
               "，无法直接发布；请按安装目录 share/corvana/ 下的示例建立该文件";
    case kSiteConfigUnreadable:
        return "无法读取站点配置文件 " + path + "（" + detail + "），未发布";
    case kSiteConfigMalformed:
        return "站点配置文件 " + path + " 格式错误（" + detail + "），未发布";
    default:
        return std::string();
    }
}

} // namespace

void site_config_stamp_init(SiteConfigStamp *stamp)
{
    memset(stamp, 0, sizeof *stamp);
    stamp->status = kSiteConfigUnread;
}

int32_t refresh_site_config(PostConfig *config, SiteConfigStamp *stamp, const char *conf_dir,
                            nox_string *problem)
{
    nox_string merged;
    nox_string_init(&merged);
    nox_dir_merge(&merged, conf_dir ? conf_dir : "", kSiteConfigFileName);
    const std::string path = merged.text ? merged.text : kSiteConfigFileName;
    nox_string_term(&merged);

    struct stat info;
    std::string detail;
    int32_t status = kSiteConfigReady;
    // ENOENT alone counts as missing; any other stat failure is unreadable, with the system's
    // error text as detail.
    if (stat(path.c_str(), &info) != 0) {
        status = errno == ENOENT ? kSiteConfigMissing : kSiteConfigUnreadable;
        detail = strerror(errno);
        // Zeroed so the stamp written below holds defined values after a failed stat.
        memset(&info, 0, sizeof info);
    } else if (!S_ISREG(info.st_mode)) {
        status = kSiteConfigUnreadable;
        detail = "不是普通文件";
    } else if (same_file(stamp, info)) {
        set_problem(problem, std::string());
        return kSiteConfigReady;
    } else if (info.st_size == 0) {
        status = kSiteConfigMalformed;
        detail = "文件为空";
    } else if (access(path.c_str(), R_OK) != 0) {
        status = kSiteConfigUnreadable;
        detail = strerror(errno);
    }
    // Cleared on every path that reaches here, so a failed read never leaves the previous file's
    // settings behind.
    clear_config(config);
    if (status == kSiteConfigReady) {
        const int32_t parsed = load_site_config(config, conf_dir ? conf_dir : "");
        // The file can still fail here after stat, for instance when it vanishes in between or
        // passes the 16 MiB read limit.
        if (parsed == pugi::status_file_not_found || parsed == pugi::status_io_error) {
            status = kSiteConfigUnreadable;
            detail = "读取失败";
        } else if (parsed != pugi::status_ok) {
            status = kSiteConfigMalformed;
            // A result is built only to get pugixml's description text for the stored status.
            pugi::xml_parse_result result;
            result.status = static_cast<pugi::xml_parse_status>(parsed);
            detail = std::string("XML: ") + result.description();
        }
        if (status != kSiteConfigReady)
            clear_config(config);
    }
    // Written on failure too, but the Unread status below keeps same_file from ever matching it.
    stamp->device = static_cast<int64_t>(info.st_dev);
    stamp->inode = static_cast<int64_t>(info.st_ino);
    stamp->size = info.st_size;
    stamp->modified_ns = nanoseconds(info.st_mtim);
    stamp->changed_ns = nanoseconds(info.st_ctim);
    // Only a usable file is kept; any other is read again next time, so
    // that the message always says what is wrong now.
    stamp->status = status == kSiteConfigReady ? status : kSiteConfigUnread;
    set_problem(problem, describe(status, path, detail));
    return status;
}

int32_t check_direct_post(PostConfig *config, SiteConfigStamp *stamp, const char *conf_dir,
                          const CmsSettings *cms, const ArticleRecord *article, nox_string *problem)
{
    if (refresh_site_config(config, stamp, conf_dir, problem) != kSiteConfigReady)
        return 0;
    nox_string body;
    nox_string_init(&body);
    // The body is built only to learn whether it is empty, then discarded.
    build_post_body(config, cms, article, &body);
    const bool empty = body.length <= 0;
    nox_string_term(&body);
    if (!empty)
        return 1;
    // The path is built again because refresh_site_config keeps its copy local.
    nox_string merged;
    nox_string_init(&merged);
    nox_dir_merge(&merged, conf_dir ? conf_dir : "", kSiteConfigFileName);
    set_problem(problem,
                std::string("按站点配置文件 ") + (merged.text ? merged.text : "") +
                    " 生成的发布内容为空（没有 postparam，也没有 postmodule 模板），未发布");
    nox_string_term(&merged);
    return 0;
}
