/*
 * Finds the link to the next page of a multi-page article and decides whether one address is a
 * later page of another. Each address is split into origin, a stem with extension and trailing
 * page number removed, and a sorted query without its page parameter. A link counts only when its
 * rel or exact text marks it as "next" and its address has the same origin, stem and query with a
 * higher page number. The search is depth-first and stops at the first link that passes.
 */
#include "article_pages.h"

#include "html_tree.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Page numbers above this are not read as pages (ids of other articles are).
constexpr int kHighestPage = 99;

const char *const kNextTexts[] = {"下一页",   "下页",     "下一頁",      "下一页>",    "下一页>>",
                                  "下一页 >", "下一页 »", "next page",   "next",       "next »",
                                  "next ›",   "next >",   "next page »", "next page ›"};
const char *const kPageParameters[] = {"page",   "p",       "pg",      "pn",
                                       "pageno", "page_no", "pagenum", "paged"};

// An address as pages of one article share it; valid is false without "://" or when the page
// number is above kHighestPage.
struct PageAddress {
    std::string origin, stem, query; // query without its page parameter
    int page = 1;
    bool valid = false;
};

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Takes a trailing page number (1 or 2 digits after "_", "-" or "/") off
// text; returns it, or 0 when there is none.
int take_page_number(std::string &text)
{
    // At most three trailing digits are counted so that a run of three or more can be refused:
    // "/news/a_2" gives 2 and leaves "/news/a", "/news/a_123" gives 0, and an all-digit text gives
    // 0.
    size_t digits = 0;
    while (digits < text.size() && digits < 3 &&
           isdigit(static_cast<unsigned char>(text[text.size() - 1 - digits])))
        ++digits;
    if (digits == 0 || digits > 2 || digits == text.size())
        return 0;
    char before = text[text.size() - 1 - digits];
    if (before != '_' && before != '-' && before != '/')
        return 0;
    int number = atoi(text.c_str() + text.size() - digits);
    text.resize(text.size() - digits - 1);
    return number;
}

PageAddress split(const std::string &url)
{
    PageAddress address;
    size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return address;
    size_t path_at = url.find('/', scheme + 3);
    std::string rest = path_at == std::string::npos ? "/" : url.substr(path_at);
    address.origin = lower(url.substr(0, path_at));
    rest = rest.substr(0, rest.find('#'));
    size_t query_at = rest.find('?');
    std::string path = rest.substr(0, query_at);
    std::string query = query_at == std::string::npos ? "" : rest.substr(query_at + 1);
    size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > slash)
        path.resize(dot);
    if (!path.empty() && path.back() == '/' && path.size() > 1)
        path.pop_back();
    int from_path = take_page_number(path);
    address.stem = path;
    std::vector<std::string> kept;
    int from_query = 0;
    size_t at = 0;
    while (at <= query.size() && !query.empty()) {
        size_t end = query.find('&', at);
        std::string pair = query.substr(at, end == std::string::npos ? end : end - at);
        std::string name = lower(pair.substr(0, pair.find('=')));
        bool page_parameter = std::any_of(std::begin(kPageParameters), std::end(kPageParameters),
                                          [&](const char *entry) { return name == entry; });
        if (page_parameter && pair.find('=') != std::string::npos)
            from_query = atoi(pair.c_str() + pair.find('=') + 1);
        else if (!pair.empty())
            kept.push_back(pair);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    // Sorting makes parameter order irrelevant, so "?b=1&a=2" and "?a=2&b=1" compare equal.
    std::sort(kept.begin(), kept.end());
    for (const std::string &pair : kept)
        address.query += pair + "&";
    address.page = std::max({1, from_path, from_query});
    address.valid = address.page <= kHighestPage;
    return address;
}

// rel="next" is enough; otherwise the lower-cased link text of at most 24 bytes must equal one of
// kNextTexts exactly, so "next story" does not match.
bool names_next_page(const xmlNode *link)
{
    std::string rel = lower(attribute(link, "rel"));
    if (rel == "next")
        return true;
    std::string text = lower(text_of(link));
    if (text.size() > 24)
        return false;
    return std::any_of(std::begin(kNextTexts), std::end(kNextTexts),
                       [&](const char *entry) { return text == entry; });
}

// A matching link that fails later_page_of is skipped without searching inside it, and the walk
// ends as soon as found is set or kMaxWalkDepth is reached.
void find_links(const xmlNode *node, const std::string &page_url, std::string &found, int depth)
{
    for (const xmlNode *child = node->children; child && found.empty() && depth < kMaxWalkDepth;
         child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        if ((is_element(child, "a") || is_element(child, "link")) && names_next_page(child)) {
            std::string url = absolute_url(page_url, attribute(child, "href"));
            if (!url.empty() && later_page_of(page_url, url))
                found = url;
            continue;
        }
        find_links(child, page_url, found, depth + 1);
    }
}

} // namespace

// Pages without a number count as page 1, so "a.html" to "a_2.html" is accepted and "a_2.html" to
// "a.html" is not.
bool later_page_of(const std::string &current, const std::string &candidate)
{
    PageAddress from = split(current), to = split(candidate);
    return from.valid && to.valid && from.origin == to.origin && from.stem == to.stem &&
           from.query == to.query && to.page > from.page;
}

std::string next_page_url(htmlDocPtr doc, const std::string &page_url)
{
    std::string found;
    xmlNode *root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (root)
        find_links(root, page_url, found, 0);
    return found;
}
