// One article page (UTF-8 HTML) into the article's fields.
#ifndef CORVANA_ARTICLE_EXTRACT_H
#define CORVANA_ARTICLE_EXTRACT_H

#include "article_content.h"
#include "article_metadata.h"

#include <string>

struct PageArticle {
    ArticleMetadata meta;
    ArticleBody body;
    std::string next_page; // the next page of the same article, or ""
};

// Parses html (UTF-8) of the page at url and extracts the article. False
// when the page holds no article; the fields found are still filled.
bool extract_page(const std::string &html, const std::string &url, PageArticle &page);

#endif
