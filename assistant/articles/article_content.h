// Finding the article body in a parsed page and writing it as clean HTML.
#ifndef CORVANA_ARTICLE_CONTENT_H
#define CORVANA_ARTICLE_CONTENT_H

#include <libxml/HTMLparser.h>

#include <string>

struct ArticleBody {
    std::string html; // clean HTML: paragraphs, headings, lists, quotes, tables, figures
    // The running text, blocks separated by blank lines; captions and
    // credits of pictures are left out (they are in html and all_text).
    std::string text;
    std::string all_text; // every text of html

    bool has_table = false;
    bool has_image = false;
    std::string first_image; // absolute address of the first picture
};

// Strips boilerplate (scripts, navigation, share bars, comments, related
// lists, hidden parts) from doc, picks the element holding the article text
// and writes it into body. title is left out of the body when it appears as
// a heading. base resolves relative addresses. strictness 2 strips
// furniture by class and id names and weighs those names, 1 only weighs
// them, 0 ignores them (for pages whose names mislead). False when no part
// of the page reads like an article (an index, a login wall, an empty page).
bool extract_body(htmlDocPtr doc, const std::string &base, const std::string &title, int strictness,
                  ArticleBody &body);

#endif
