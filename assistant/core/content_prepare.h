// Preparing a fetched article for the CMS: keywords, publication time, page
// separators and picture proxy addresses.
#ifndef CORVANA_CONTENT_PREPARE_H
#define CORVANA_CONTENT_PREPARE_H

#include "assist_records.h"

// Host of the public article platform whose pictures the data service
// serves through its picture proxy.
constexpr const char kArticlePlatformHost[] = "mp.weixin.qq.com";

// The data service's page-separator tag, and the option value that keeps it.
constexpr const char kPageSeparatorTag[] = "<VEK_PAGE_SEPARATOR></VEK_PAGE_SEPARATOR>";
constexpr const char kKeepPageSeparator[] = "VEK_PAGE_SEPARATOR";

// Prepares article in place; lowers options->keyword_limit to 8 at most.
void prepare_content(ArticleRecord *article, ContentOptions *options,
                     const ServiceEndpoint *endpoint);

#endif
