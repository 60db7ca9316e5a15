// Articles split over several pages: the link to the next page.
#ifndef CORVANA_ARTICLE_PAGES_H
#define CORVANA_ARTICLE_PAGES_H

#include <libxml/HTMLparser.h>

#include <string>

// Absolute address of the next page of the same article ("下一页", "next
// page", rel="next", ...), or "" when the page has none. Must run before the
// body extraction strips the pager.
std::string next_page_url(htmlDocPtr doc, const std::string &page_url);

// Whether candidate is a later page of the article at current: same host,
// and the same path and query once page numbers ("_2.html", "-3",
// "/4", "?page=2") are set aside, with a higher page number.
bool later_page_of(const std::string &current, const std::string &candidate);

#endif
