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

// Largest prepared content: twice the largest reply of the data service.
// Page separators and picture addresses make the content grow; past this the
// article is refused rather than carried through the fill script and the
// browser, where each byte costs many times over.
constexpr int32_t kPreparedContentLimit = 64 * 1024 * 1024;

// Longest keyword splitter and page separator a request may set; a longer
// one is ignored.
constexpr int32_t kContentOptionTextLimit = 256;

// Prepares article in place; lowers options->keyword_limit to 8 at most.
// False when the content would grow past kPreparedContentLimit: the content
// is then left without its separators and picture addresses replaced.
bool prepare_content(ArticleRecord *article, ContentOptions *options,
                     const ServiceEndpoint *endpoint);

#endif
