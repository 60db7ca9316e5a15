// The article's descriptive fields: title, authors, time, source, keywords.
#ifndef CORVANA_ARTICLE_METADATA_H
#define CORVANA_ARTICLE_METADATA_H

#include <libxml/HTMLparser.h>

#include <cstdint>
#include <string>

struct ArticleMetadata {
    std::string title; // headline without the site's suffix
    std::string subtitle;
    std::string authors;
    std::string sitename;
    std::string srcname;  // the source ("来源") or publisher
    std::string abstract; // description
    std::string keywords; // separated by ";"
    std::string coverpic; // absolute address
    int64_t time_ms = -1; // publication time, -1 when unknown
    bool chinese = false; // the page is in Chinese
};

// Reads the fields from structured data (JSON-LD), meta tags, time elements
// and the page's own lines ("来源：", "作者：", date lines). Must run before
// the body extraction strips the page.
ArticleMetadata read_metadata(htmlDocPtr doc, const std::string &base);

// Splits keywords on the usual separators (, ， ; ； 、 |) and joins them
// with ";", the separator the content preparation expects.
std::string normalise_keywords(const std::string &keywords);

#endif
