// Template expansion and the body of a direct CMS post.
#ifndef CORVANA_POST_BODY_H
#define CORVANA_POST_BODY_H

#include "assist_records.h"

// Marker of a value in a template: "$VEKKX${" name "}".
constexpr const char kTemplateMarker[] = "$VEKKX${";
// Multipart boundary when the post type names none.
constexpr const char kDefaultBoundary[] = "----BzhBmpNgjbHlaasknvvOLWMX6vwDi5VltI";

// The account name ("username"), password ("password") or the first
// classData value named name (any case) into out; 1 found, 0 not. out is
// emptied first.
int32_t lookup_cms_value(const CmsSettings *cms, const char *name, nox_string *out);

// Expands the markers of template_text (length bytes) with article fields and
// CMS values into out (emptied first), re-encoding for charset.
void expand_template(const ArticleRecord *article, const CmsSettings *cms, const char *charset,
                     const char *template_text, int32_t length, nox_string *out);

// Builds the direct-post body from the site configuration into out.
void build_post_body(const PostConfig *config, const CmsSettings *cms, const ArticleRecord *article,
                     nox_string *out);

#endif
