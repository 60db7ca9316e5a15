// Keeping the site configuration current for direct posts: the file is read
// again whenever it changed, and a post goes out only with a usable
// configuration and a body that is not empty.
#ifndef CORVANA_SITE_CONFIG_WATCH_H
#define CORVANA_SITE_CONFIG_WATCH_H

#include "assist_records.h"

#include <cstdint>

// What is known of the configuration file as last read.
struct SiteConfigStamp {
    int64_t device;
    int64_t inode;
    int64_t size;
    int64_t modified_ns;
    int64_t changed_ns;
    int32_t status; // kSiteConfigReady after a usable read, else kSiteConfigUnread
};

enum : int32_t {
    kSiteConfigUnread = -1,
    kSiteConfigReady = 0,
    kSiteConfigMissing = 1,
    kSiteConfigUnreadable = 2,
    kSiteConfigMalformed = 3,
};

// Stamp of no read yet.
void site_config_stamp_init(SiteConfigStamp *stamp);

// Reads conf_dir/ZUDEZ45.xml into config again when the file differs from
// stamp (or was never read); a missing, unreadable or malformed file leaves
// config empty. Returns the file's status; problem (may be null) gets a
// message for the user naming the file and what is wrong, or "" when ready.
int32_t refresh_site_config(PostConfig *config, SiteConfigStamp *stamp, const char *conf_dir,
                            nox_string *problem);

// Whether a direct post of article may go out: the configuration refreshed
// as above and the body built from it not empty. 1 when it may; else 0 with
// problem set. Runs where the configuration is used (the window side).
int32_t check_direct_post(PostConfig *config, SiteConfigStamp *stamp, const char *conf_dir,
                          const CmsSettings *cms, const ArticleRecord *article,
                          nox_string *problem);

#endif
