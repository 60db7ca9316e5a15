// Descriptive fields, each from the most reliable place a page offers it:
// structured data, then meta tags, then the page's visible lines.
#include "article_metadata.h"

#include "article_dates.h"
#include "html_tree.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

// How far after the headline a date, source or author line is looked for.
constexpr size_t kLineWindow = 1500;
// Longest text taken for one short field (an author, a source).
constexpr size_t kShortField = 60;

// Everything one walk of the tree gathers; each single string field keeps the first match met in
// document order.
struct PageFacts {
    std::map<std::string, std::string> meta; // lower-case name/property -> content
    std::string title_tag, h1, lang, time_attr, byline, subtitle;
    std::vector<std::string> json_ld;
    // Body text with spaces around block elements, collapsed by read_metadata before any search.
    std::string body_text;
    size_t h1_at = std::string::npos; // where the headline's text starts in body_text
};

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// True when any byte is a lead byte from 0xE4 to 0xE9. These start the three-byte UTF-8 characters
// from U+4000 to U+9FFF, which hold most common Chinese characters.
bool contains_cjk(const std::string &text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        unsigned char b = static_cast<unsigned char>(c);
        return b >= 0xE4 && b <= 0xE9;
    });
}

std::string text_of_script(const xmlNode *node)
{
    std::string text;
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (child->content)
            text += reinterpret_cast<const char *>(child->content);
    }
    return text;
}

// Stores content, or datetime when content is empty, under the lower-cased value of each naming
// attribute present. emplace keeps the first value a name got, so a later tag with the same name
// never replaces it.
void note_meta(PageFacts &facts, const xmlNode *node)
{
    std::string content = attribute(node, "content");
    if (content.empty())
        content = attribute(node, "datetime");
    if (content.empty())
        return;
    for (const char *key : {"name", "property", "itemprop", "http-equiv"}) {
        std::string name = lower(attribute(node, key));
        if (!name.empty())
            facts.meta.emplace(name, collapse_spaces(content));
    }
}

// Depth-first walk that collects text only inside body but takes meta and JSON-LD anywhere.
// Script, style, noscript and the first title are not descended, and recursion stops past
// kMaxWalkDepth.
void walk(PageFacts &facts, const xmlNode *node, bool in_body, int depth)
{
    if (depth > kMaxWalkDepth)
        return;
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE && in_body && child->content) {
            facts.body_text += reinterpret_cast<const char *>(child->content);
            continue;
        }
        if (child->type != XML_ELEMENT_NODE)
            continue;
        std::string tag = tag_of(child);
        if (tag == "meta") {
            note_meta(facts, child);
            continue;
        }
        if (tag == "script") {
            if (lower(attribute(child, "type")) == "application/ld+json" &&
                facts.json_ld.size() < 8)
                facts.json_ld.push_back(text_of_script(child));
            continue;
        }
        if (tag == "style" || tag == "noscript")
            continue;
        if (tag == "title" && facts.title_tag.empty()) {
            facts.title_tag = text_of(child);
            continue;
        }
        if (tag == "html")
            facts.lang = lower(attribute(child, "lang"));
        // The first h1 marks with a space where the headline starts; it is still walked below, so
        // its text follows that position.
        if (tag == "h1" && facts.h1.empty()) {
            facts.h1 = text_of(child);
            facts.body_text += ' ';
            facts.h1_at = facts.body_text.size();
        }
        if (tag == "time" && facts.time_attr.empty())
            facts.time_attr = attribute(child, "datetime");
        std::string itemprop = lower(attribute(child, "itemprop"));
        // Microdata such as <span itemprop="datePublished" content="..."> is stored like a meta
        // tag.
        if (!itemprop.empty() && !attribute(child, "content").empty())
            note_meta(facts, child);
        std::string names = class_and_id(child);
        // The byline takes text of up to 120 bytes (kShortField * 2); an empty or longer text is
        // skipped, and a later match can still fill it.
        if (facts.byline.empty() && (itemprop == "author" || attribute(child, "rel") == "author" ||
                                     names.find("byline") != std::string::npos ||
                                     names.find("author-name") != std::string::npos)) {
            std::string text = text_of(child);
            if (!text.empty() && text.size() <= kShortField * 2)
                facts.byline = text;
        }
        if (facts.subtitle.empty() && (names.find("subtitle") != std::string::npos ||
                                       names.find("sub-title") != std::string::npos ||
                                       names.find("subhead") != std::string::npos)) {
            std::string text = text_of(child);
            if (text.size() <= 300)
                facts.subtitle = text;
        }
        // Padding block-like elements with spaces keeps "<p>来源：本报</p><p>编辑</p>" from joining into
        // one value; collapse_spaces later reduces runs to one.
        bool block = tag == "p" || tag == "div" || tag == "br" || tag == "li" || tag[0] == 'h' ||
                     tag == "span" || tag == "td";
        if (block && in_body)
            facts.body_text += ' ';
        walk(facts, child, in_body || tag == "body", depth + 1);
        if (block && in_body)
            facts.body_text += ' ';
    }
}

// Returns the first key, in order, with a non-empty value; keys must be lower case because
// note_meta lower-cases names.
std::string meta_of(const PageFacts &facts, std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        auto found = facts.meta.find(key);
        if (found != facts.meta.end() && !found->second.empty())
            return found->second;
    }
    return "";
}

// Fields of the first JSON-LD object that describes an article.
struct LinkedData {
    std::string headline, date, authors, publisher, image, description, keywords;
};

std::string json_text(const cJSON *item)
{
    return cJSON_IsString(item) && item->valuestring ? collapse_spaces(item->valuestring) : "";
}

// Reduces a string, an object's "name", or an array of either to text, joining non-empty names:
// [{"name":"A"},"B"] with ", " gives "A, B". Numbers give "".
std::string json_names(const cJSON *item, const char *joiner)
{
    if (cJSON_IsString(item))
        return json_text(item);
    if (cJSON_IsObject(item))
        return json_text(cJSON_GetObjectItem(item, "name"));
    std::string joined;
    if (cJSON_IsArray(item)) {
        for (const cJSON *entry = item->child; entry; entry = entry->next) {
            std::string name = json_names(entry, joiner);
            if (!name.empty())
                joined += (joined.empty() ? "" : joiner) + name;
        }
    }
    return joined;
}

// Only the first element of an array is read.
std::string json_image(const cJSON *item)
{
    if (cJSON_IsString(item))
        return json_text(item);
    if (cJSON_IsObject(item))
        return json_text(cJSON_GetObjectItem(item, "url"));
    if (cJSON_IsArray(item) && item->child)
        return json_image(item->child);
    return "";
}

// A substring test also accepts subtypes such as "NewsArticle" or "BlogPosting"; an array of types
// is joined first.
bool describes_article(const cJSON *object)
{
    const cJSON *type = cJSON_GetObjectItem(object, "@type");
    std::string types = cJSON_IsArray(type) ? json_names(type, " ") : json_text(type);
    return types.find("Article") != std::string::npos ||
           types.find("Posting") != std::string::npos || types.find("Report") != std::string::npos;
}

// Capped at 8 levels. A non-article object is searched only through its "@graph", and array
// entries are tried in order.
const cJSON *find_article_object(const cJSON *item, int depth)
{
    if (!item || depth > 8)
        return nullptr;
    if (cJSON_IsObject(item) && describes_article(item))
        return item;
    if (cJSON_IsObject(item))
        return find_article_object(cJSON_GetObjectItem(item, "@graph"), depth + 1);
    if (cJSON_IsArray(item)) {
        for (const cJSON *entry = item->child; entry; entry = entry->next) {
            if (const cJSON *found = find_article_object(entry, depth + 1))
                return found;
        }
    }
    return nullptr;
}

LinkedData read_linked_data(const PageFacts &facts, const char *joiner)
{
    LinkedData data;
    // Scripts that fail to parse or hold no article are passed over; strings are copied out before
    // cJSON_Delete frees the tree.
    for (const std::string &script : facts.json_ld) {
        cJSON *document = cJSON_ParseWithLength(script.data(), script.size());
        const cJSON *article = find_article_object(document, 0);
        if (article) {
            data.headline = json_text(cJSON_GetObjectItem(article, "headline"));
            data.date = json_text(cJSON_GetObjectItem(article, "datePublished"));
            data.authors = json_names(cJSON_GetObjectItem(article, "author"), joiner);
            data.publisher = json_names(cJSON_GetObjectItem(article, "publisher"), joiner);
            data.image = json_image(cJSON_GetObjectItem(article, "image"));
            data.description = json_text(cJSON_GetObjectItem(article, "description"));
            // Keywords join with "," whatever the language, since normalise_keywords splits on it.
            data.keywords = json_names(cJSON_GetObjectItem(article, "keywords"), ",");
        }
        cJSON_Delete(document);
        if (article)
            break;
    }
    return data;
}

// The first separator yielding two or more non-empty parts is used, so " | " is tried before "|"
// and leaves no stray spaces.
const char *const kTitleSeparators[] = {" | ", " - ", " – ", " — ", " :: ", "_", "|", " · "};

// "Flood warning issued - City News" splits on " - " into two parts; a title with no separator
// returns as one part.
std::vector<std::string> title_parts(const std::string &title)
{
    for (const char *separator : kTitleSeparators) {
        if (title.find(separator) == std::string::npos)
            continue;
        std::vector<std::string> parts;
        size_t at = 0, length = strlen(separator);
        for (size_t found; (found = title.find(separator, at)) != std::string::npos;
             at = found + length)
            parts.push_back(collapse_spaces(title.substr(at, found - at)));
        parts.push_back(collapse_spaces(title.substr(at)));
        parts.erase(std::remove(parts.begin(), parts.end(), ""), parts.end());
        if (parts.size() > 1)
            return parts;
    }
    return {title};
}

// The headline without the site's name: the longest part of the title.
std::string without_site_suffix(const std::string &title)
{
    std::vector<std::string> parts = title_parts(title);
    return *std::max_element(parts.begin(), parts.end(), [](const auto &a, const auto &b) {
        return text_weight(a) < text_weight(b);
    });
}

// An h1 under 400 bytes wins when the title tag contains it or it equals the og title or JSON-LD
// headline. Otherwise the og title, headline and title tag follow, and the unconfirmed h1,
// possibly empty, comes last.
std::string choose_title(const PageFacts &facts, const LinkedData &data)
{
    std::string og = meta_of(facts, {"og:title", "twitter:title"});
    if (!facts.h1.empty() && facts.h1.size() < 400 &&
        (facts.title_tag.find(facts.h1) != std::string::npos || og == facts.h1 ||
         data.headline == facts.h1))
        return facts.h1;
    if (!og.empty())
        return without_site_suffix(og);
    if (!data.headline.empty())
        return data.headline;
    if (!facts.title_tag.empty())
        return without_site_suffix(facts.title_tag);
    return facts.h1;
}

// The text after a label such as "来源：" up to the next space or label.
std::string labelled_value(const std::string &text, size_t from, size_t window,
                           std::initializer_list<const char *> labels)
{
    std::string span = utf8_prefix(text.substr(from == std::string::npos ? 0 : from), window);
    for (const char *label : labels) {
        size_t at = span.find(label);
        if (at == std::string::npos)
            continue;
        at += strlen(label);
        // Skips ASCII spaces and colons (one byte) and the full-width colon and ideographic space
        // (three bytes in UTF-8).
        while (at < span.size() && (span[at] == ' ' || span.compare(at, 3, "：") == 0 ||
                                    span[at] == ':' || span.compare(at, 3, "　") == 0))
            at += span[at] == ' ' || span[at] == ':' ? 1 : 3;
        size_t end = at;
        while (end < span.size() && end - at < kShortField) {
            unsigned char c = static_cast<unsigned char>(span[end]);
            if (c == ' ' || c == '\t' || c == '\n' || c == '|' || c == '(' ||
                span.compare(end, 3, "　") == 0 || span.compare(end, 3, "（") == 0 ||
                span.compare(end, 3, "【") == 0 || span.compare(end, 3, "，") == 0)
                break;
            ++end;
        }
        // Never cut a character: step back to the start of the one at end.
        while (end > at && end < span.size() &&
               (static_cast<unsigned char>(span[end]) & 0xC0) == 0x80)
            --end;
        std::string value = span.substr(at, end - at);
        if (!value.empty())
            return value;
    }
    return "";
}

// The byline is cut at each date marker past its first character, then one prefix is dropped: "By
// Staff Reporter | 5 min read" gives "Staff Reporter".
std::string strip_by(const std::string &byline)
{
    std::string text = collapse_spaces(byline);
    // Bylines often run on into the date line.
    for (const char *tail : {" Published", " Updated", " |", " on ", "发布时间", "日期"}) {
        size_t at = text.find(tail);
        if (at != std::string::npos && at > 0)
            text.resize(at);
    }
    for (const char *prefix : {"By ", "by ", "BY ", "作者：", "作者:", "文/", "文／"}) {
        if (text.rfind(prefix, 0) == 0)
            return collapse_spaces(text.substr(strlen(prefix)));
    }
    return text;
}

// A port is excluded; without "://" the result is "".
std::string host_of(const std::string &url)
{
    size_t start = url.find("://");
    if (start == std::string::npos)
        return "";
    start += 3;
    size_t end = url.find_first_of("/:?#", start);
    return url.substr(start, end == std::string::npos ? end : end - start);
}

} // namespace

// Multi-byte separators are matched as whole UTF-8 sequences and empty words are dropped: "a,
// b；；c" gives "a;b;c".
std::string normalise_keywords(const std::string &keywords)
{
    std::string joined, current;
    auto flush = [&]() {
        std::string word = collapse_spaces(current);
        current.clear();
        if (word.empty())
            return;
        joined += (joined.empty() ? "" : ";") + word;
    };
    for (size_t at = 0; at < keywords.size();) {
        size_t length = 0;
        for (const char *separator : {",", ";", "|", "，", "；", "、", "\n"}) {
            if (keywords.compare(at, strlen(separator), separator) == 0) {
                length = strlen(separator);
                break;
            }
        }
        if (length) {
            flush();
            at += length;
        } else {
            current += keywords[at++];
        }
    }
    flush();
    return joined;
}

ArticleMetadata read_metadata(htmlDocPtr doc, const std::string &base)
{
    ArticleMetadata result;
    xmlNode *root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root)
        return result;
    PageFacts facts;
    if (tag_of(root) == "html")
        facts.lang = lower(attribute(root, "lang"));
    walk(facts, root, tag_of(root) == "body", 0);
    facts.body_text = collapse_spaces(facts.body_text);
    if (facts.h1_at != std::string::npos) {
        // Collapsing moved the text; find the headline again.
        facts.h1_at = facts.h1.empty() ? std::string::npos : facts.body_text.find(facts.h1);
    }

    // Chinese pages get "、" between authors and UTC+8 for dates without a zone.
    result.chinese =
        facts.lang.rfind("zh", 0) == 0 || contains_cjk(facts.title_tag) || contains_cjk(facts.h1);
    const char *joiner = result.chinese ? "、" : ", ";
    LinkedData data = read_linked_data(facts, joiner);
    result.title = choose_title(facts, data);

    // Site name fallbacks: meta tags, JSON-LD publisher, the last title part ("Headline - City
    // News" gives "City News"), then the host.
    std::vector<std::string> parts = title_parts(facts.title_tag);
    result.sitename = meta_of(facts, {"og:site_name", "application-name"});
    if (result.sitename.empty())
        result.sitename = data.publisher;
    if (result.sitename.empty() && parts.size() > 1)
        result.sitename = parts.back();
    if (result.sitename.empty())
        result.sitename = host_of(base);

    // Labels are looked for in the kLineWindow after the headline, or from the start when no
    // headline was found; failing that, only "来源：" is searched across the whole body.
    size_t after_title = facts.h1_at;
    result.srcname =
        labelled_value(facts.body_text, after_title, kLineWindow, {"来源：", "来源:", "来源 "});
    if (result.srcname.empty())
        result.srcname = labelled_value(facts.body_text, 0, facts.body_text.size(), {"来源："});
    if (result.srcname.empty())
        result.srcname = meta_of(facts, {"source", "article:publisher"});
    // A source starting with "http" is not a name and is replaced by the publisher or the site
    // name.
    if (result.srcname.empty() || result.srcname.rfind("http", 0) == 0)
        result.srcname = data.publisher.empty() ? result.sitename : data.publisher;

    result.authors = data.authors;
    if (result.authors.empty()) {
        std::string meta_author = meta_of(facts, {"author", "article:author", "dc.creator"});
        if (meta_author.rfind("http", 0) != 0)
            result.authors = meta_author;
    }
    if (result.authors.empty())
        result.authors = labelled_value(facts.body_text, after_title, kLineWindow,
                                        {"作者：", "作者:", "记者：", "记者 ", "文/", "文／"});
    if (result.authors.empty() && !facts.byline.empty())
        result.authors = strip_by(facts.byline);

    int offset = result.chinese ? kShanghaiOffsetMinutes : 0;
    for (const std::string &candidate :
         {data.date,
          meta_of(facts, {"article:published_time", "og:published_time", "datepublished", "pubdate",
                          "publishdate", "publish_date", "publication_date", "dc.date.issued",
                          "dc.date", "date", "sailthru.date", "parsely-pub-date",
                          "weibo:article:create_at", "ptime"}),
          facts.time_attr}) {
        // The first candidate that parses ends the loop; if none does, time_ms holds -1.
        if (!candidate.empty() && (result.time_ms = find_date_millis(candidate, offset)) >= 0)
            break;
    }
    // Then the window after the headline, and lastly the first 30000 bytes (20 × kLineWindow) of
    // body text.
    if (result.time_ms < 0 && after_title != std::string::npos)
        result.time_ms = find_date_millis(facts.body_text.substr(after_title, kLineWindow), offset);
    if (result.time_ms < 0)
        result.time_ms = find_date_millis(facts.body_text.substr(0, 20 * kLineWindow), offset);

    result.abstract = meta_of(facts, {"description", "og:description", "twitter:description"});
    if (result.abstract.empty())
        result.abstract = data.description;
    std::string keywords = meta_of(facts, {"keywords", "news_keywords"});
    result.keywords = normalise_keywords(keywords.empty() ? data.keywords : keywords);
    std::string cover = meta_of(facts, {"og:image", "twitter:image", "twitter:image:src"});
    // The cover is resolved against base, which is the page's <base href> when present.
    result.coverpic = absolute_url(base, cover.empty() ? data.image : cover);
    result.subtitle = facts.subtitle == result.title ? "" : facts.subtitle;
    return result;
}
