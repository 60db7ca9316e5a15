#include "article_extract.h"

#include "article_pages.h"
#include "html_tree.h"

namespace {

// Bodies shorter than this (about 250 Chinese characters or 500 letters)
// are checked by a second, more lenient reading.
constexpr size_t kShortBodyWeight = 500;

// The <base href> of the page, resolved against its address.
std::string base_address(htmlDocPtr doc, const std::string &url)
{
    xmlNode *root = xmlDocGetRootElement(doc);
    for (xmlNode *part = root ? root->children : nullptr; part; part = part->next) {
        if (!is_element(part, "head"))
            continue;
        for (xmlNode *child = part->children; child; child = child->next) {
            if (is_element(child, "base")) {
                std::string href = absolute_url(url, attribute(child, "href"));
                return href.empty() ? url : href;
            }
        }
    }
    return url;
}

// First paragraph of the body text, cut at a character boundary.
std::string first_paragraph(const std::string &text)
{
    constexpr size_t kLimit = 300;
    return utf8_prefix(text.substr(0, text.find("\n\n")), kLimit);
}

} // namespace

bool extract_page(const std::string &html, const std::string &url, PageArticle &page)
{
    page = PageArticle();
    htmlDocPtr doc = parse_html(html, url);
    if (!doc)
        return false;
    std::string base = base_address(doc, url);
    page.meta = read_metadata(doc, base);
    page.next_page = next_page_url(doc, url);
    bool found = extract_body(doc, base, page.meta.title, 2, page.body);
    xmlFreeDoc(doc);
    // A short result may come from names that misled the strict pass: the
    // page is read again with less trust in them, and the longest body wins.
    for (int strictness = 1; strictness >= 0 && text_weight(page.body.all_text) < kShortBodyWeight;
         --strictness) {
        doc = parse_html(html, url);
        ArticleBody again;
        bool found_again = doc && extract_body(doc, base, page.meta.title, strictness, again);
        if (doc)
            xmlFreeDoc(doc);
        if (text_weight(again.all_text) > text_weight(page.body.all_text)) {
            page.body = std::move(again);
            found = found_again;
        }
    }
    if (page.meta.abstract.empty())
        page.meta.abstract = first_paragraph(page.body.text);
    if (page.meta.coverpic.empty())
        page.meta.coverpic = page.body.first_image;
    return found;
}
