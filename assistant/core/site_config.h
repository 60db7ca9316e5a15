// Loading the site configuration "ZUDEZ45.xml" from the configuration folder.
#ifndef CORVANA_SITE_CONFIG_H
#define CORVANA_SITE_CONFIG_H

#include "assist_records.h"

#include <string>

// Name of the site configuration file inside the configuration folder.
constexpr const char kSiteConfigFileName[] = "ZUDEZ45.xml";

// Reads conf_dir/ZUDEZ45.xml into config (an initialised, empty record),
// reading the "$FILE$(" values and the postmodule file from conf_dir too.
// A missing or malformed file leaves config empty. Only regular files are
// read (never a FIFO, which would block); a path that is something else, or
// a file over 16 MiB, is skipped and named in problems (one line each) when
// given. Returns pugixml's parse status (0 = parsed).
int32_t load_site_config(PostConfig *config, const char *conf_dir, std::string *problems = nullptr);

#endif
