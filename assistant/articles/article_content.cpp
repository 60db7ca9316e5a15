// Body extraction: boilerplate is stripped first, then text blocks score
// their ancestors (text length, commas, class hints, less the share of link
// text); the best ancestor and its article-like siblings are written out as
// clean HTML, dropping leftovers that look like lists of links or widgets.
#include "article_content.h"

#include "html_tree.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace {

// Below this text weight (about 100 Chinese characters or 200 letters) a
// page holds no article worth reprinting.
constexpr size_t kMinArticleWeight = 200;

// Removed with their whole subtree at every strictness, before any name test in drop_entirely.
const char *const kDroppedTags[] = {"script", "style",  "noscript", "iframe",   "nav",
                                    "aside",  "footer", "svg",      "canvas",   "object",
                                    "embed",  "link",   "meta",     "template", "button",
                                    "input",  "select", "textarea", "dialog",   "menu"};

// Words of class and id naming page furniture rather than the article.
const char *const kUnlikelyWords[] = {
    "ad",          "ads",        "advert",    "advertisement", "banner",     "breadcrumb",
    "breadcrumbs", "comment",    "comments",  "community",     "disqus",     "footer",
    "gdpr",        "menu",       "nav",       "navbar",        "navigation", "related",
    "remark",      "replies",    "rss",       "share",         "sharing",    "shoutbox",
    "sidebar",     "skyscraper", "social",    "sponsor",       "sponsored",  "popup",
    "pagination",  "pager",      "recommend", "recommended",   "newsletter", "subscribe",
    "cookie",      "cookies",    "toolbar",   "promo",         "widget",     "masthead",
    "hot",         "rank",       "login",     "signup",        "modal",      "copyright"};
// Matched as substrings anywhere in the class and id text, unlike kUnlikelyWords, which must be
// whole alphanumeric words: "loading" holds "ad" only as a substring, so the word list leaves it
// alone.
const char *const kUnlikelyParts[] = {
    "comment", "disqus", "related", "sidebar", "share", "social", "breadcrumb", "recommend",
    "advert", "sponsor", "newsletter", "footer", "xgyd", "xgwz",
    // bylines and date lines: fields of their own
    "byline", "dateline", "timestamp", "publish-date", "pubdate", "article-date", "post-date",
    "author-info", "author-bio", "credit"};
// Words that keep an element even when it also looks like furniture.
const char *const kMaybeParts[] = {"article", "body",  "content", "main", "column",
                                   "story",   "entry", "post-",   "text", "news"};
// Substring lists for class_weight: any negative hit costs 25, any positive hit adds 25, so a name
// with both, like "article-comment", scores 0.
const char *const kNegativeParts[] = {
    "hidden",   "banner",   "combx",   "comment",    "com-",           "contact",  "foot",
    "masthead", "media",    "meta",    "outbrain",   "promo",          "related",  "scroll",
    "share",    "shoutbox", "sidebar", "skyscraper", "sponsor",        "shopping", "tags",
    "tool",     "widget",   "author",  "byline",     "caption-credit", "subscribe"};
const char *const kPositiveParts[] = {"article", "body", "content", "entry", "hentry", "h-entry",
                                      "main",    "page", "post",    "text",  "blog",   "story"};

// These tags break paragraphs while rendering and stop a div or section from counting as
// inline-only when scoring.
const char *const kBlockTags[] = {
    "p",      "div",        "section", "article", "main",   "header", "ul",     "ol",
    "li",     "blockquote", "pre",     "table",   "thead",  "tbody",  "tfoot",  "tr",
    "td",     "th",         "h1",      "h2",      "h3",     "h4",     "h5",     "h6",
    "figure", "figcaption", "dl",      "dt",      "dd",     "hr",     "center", "address",
    "form",   "fieldset",   "details", "summary", "caption"};

// Exact, case-sensitive match of a whole word.
template <size_t N> bool listed(const std::string &word, const char *const (&list)[N])
{
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char *entry) { return word == entry; });
}

// True when any entry occurs anywhere in text.
template <size_t N> bool contains_any(const std::string &text, const char *const (&list)[N])
{
    return std::any_of(std::begin(list), std::end(list),
                       [&](const char *entry) { return text.find(entry) != std::string::npos; });
}

bool has_unlikely_word(const std::string &names)
{
    std::string word;
    // The loop runs one position past the end with a blank, so the last word is tested too.
    // Example: "top-ad" yields "top", then "ad", which is listed.
    for (size_t at = 0; at <= names.size(); ++at) {
        char c = at < names.size() ? names[at] : ' ';
        if (isalnum(static_cast<unsigned char>(c))) {
            word += c;
            continue;
        }
        if (listed(word, kUnlikelyWords))
            return true;
        word.clear();
    }
    return contains_any(names, kUnlikelyParts);
}

bool is_block(const std::string &tag)
{
    return listed(tag, kBlockTags);
}

bool is_hidden(const xmlNode *node)
{
    if (xmlHasProp(const_cast<xmlNode *>(node), reinterpret_cast<const xmlChar *>("hidden")))
        return true;
    // aria-hidden hides everything but a figure.
    if (attribute(node, "aria-hidden") == "true" && !is_element(node, "figure"))
        return true;
    std::string style = attribute(node, "style");
    // Blanks are removed and letters lowered, so "Display: None" matches "display:none".
    style.erase(std::remove(style.begin(), style.end(), ' '), style.end());
    for (char &c : style)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return style.find("display:none") != std::string::npos ||
           style.find("visibility:hidden") != std::string::npos;
}

bool drop_entirely(const xmlNode *node, bool by_class)
{
    std::string tag = tag_of(node);
    if (listed(tag, kDroppedTags) || is_hidden(node))
        return true;
    if (!by_class)
        return false;
    // These elements are never dropped by their names or role, however they are named.
    if (tag == "html" || tag == "body" || tag == "article" || tag == "main" || tag == "a")
        return false;
    std::string names = class_and_id(node);
    std::string role = attribute(node, "role");
    if (role == "navigation" || role == "complementary" || role == "banner" || role == "dialog" ||
        role == "alert" || role == "menu" || role == "menubar")
        return true;
    // A keeping word rescues the element: "comment-content" holds the unlikely word "comment" but
    // also "content", so it stays.
    return has_unlikely_word(names) && !contains_any(names, kMaybeParts);
}

size_t comma_count(const std::string &text)
{
    size_t count = 0;
    for (size_t at = text.find(','); at != std::string::npos; at = text.find(',', at + 1))
        ++count;
    // The search steps 3 bytes because the full-width comma takes three bytes in UTF-8.
    for (size_t at = text.find("，"); at != std::string::npos; at = text.find("，", at + 3))
        ++count;
    return count;
}

// Counts for one element's whole subtree, kept in stats_ by node.
struct Stats {
    size_t weight = 0;      // text weight of the subtree
    size_t link_weight = 0; // of that, inside links
    size_t commas = 0;
    size_t paragraphs = 0, images = 0, items = 0, embeds = 0;
};

int class_weight(const xmlNode *node, int strictness)
{
    // Strictness 0 ignores class and id entirely.
    if (strictness < 1)
        return 0;
    std::string names = class_and_id(node);
    int weight = 0;
    if (contains_any(names, kNegativeParts))
        weight -= 25;
    if (contains_any(names, kPositiveParts))
        weight += 25;
    return weight;
}

// One extraction: run measures, strips, measures again, scores, picks the top element and renders
// it with its siblings into out_.
class Extractor {
  public:
    Extractor(const std::string &base, const std::string &title, int strictness)
        : base_(base), title_(title), strictness_(strictness)
    {
    }

    bool run(xmlNode *root, ArticleBody &body);

  private:
    void strip(xmlNode *node, size_t page_weight, int depth);
    const Stats &measure(const xmlNode *node, int depth);
    double link_density(const xmlNode *node) const;
    void score(xmlNode *node, int depth);
    void score_inline_runs(xmlNode *node);
    void add_block_points(xmlNode *from, size_t weight, size_t commas);
    void add_score(xmlNode *node, double points);
    xmlNode *best_candidate() const;
    std::vector<xmlNode *> with_siblings(xmlNode *top) const;

    bool keep(const xmlNode *node) const;
    void render(const xmlNode *node, bool wrap_inline, int depth);
    void render_element(const xmlNode *node, int depth);
    void render_image(const xmlNode *node);
    void open_paragraph();
    void close_paragraph();
    void text(const std::string &content);
    // Separators go into both text outputs but never into the HTML.
    void mark(const char *separator)
    {
        out_->text += separator;
        out_->all_text += separator;
    }

    std::string base_, title_;
    int strictness_;
    std::unordered_map<const xmlNode *, Stats> stats_;
    std::unordered_map<xmlNode *, double> scores_;
    ArticleBody *out_ = nullptr;
    bool paragraph_open_ = false;
    int caption_depth_ = 0; // inside a picture's caption or credit
    // Length of the HTML where the open "<p>" was written, so close_paragraph can take back an
    // empty one.
    size_t paragraph_mark_ = 0;
};

// Removes scripts, hidden parts and (when strict) page furniture named by
// class or id. An element holding half the page's text is never furniture:
// wrappers of whole pages carry names like "ad-margins" or "menu-pusher".
void Extractor::strip(xmlNode *node, size_t page_weight, int depth)
{
    for (xmlNode *child = node->children; child;) {
        // The next sibling is saved before child may be freed.
        xmlNode *next = child->next;
        bool drop = child->type == XML_COMMENT_NODE;
        if (child->type == XML_ELEMENT_NODE) {
            auto found = stats_.find(child);
            // Example: with 1000 of page weight, an element weighing 600 is large and keeps its
            // place whatever its names.
            bool large = found != stats_.end() && found->second.weight * 2 > page_weight;
            // Elements deeper than kMaxWalkDepth are removed, which bounds the later recursive
            // walks.
            drop = depth > kMaxWalkDepth || drop_entirely(child, strictness_ >= 2 && !large);
        }
        if (drop) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            strip(child, page_weight, depth + 1);
        }
        child = next;
    }
}

const Stats &Extractor::measure(const xmlNode *node, int depth)
{
    Stats stats;
    std::string tag = tag_of(node);
    if (tag == "p")
        stats.paragraphs = 1;
    else if (tag == "img")
        stats.images = 1;
    else if (tag == "li")
        stats.items = 1;
    else if (tag == "video" || tag == "audio")
        stats.embeds = 1;
    // At the depth limit children are not visited: the node's stats hold only its own tag count,
    // and its children get no entry.
    for (const xmlNode *child = node->children; child && depth < kMaxWalkDepth;
         child = child->next) {
        if (child->type == XML_TEXT_NODE && child->content) {
            std::string content = reinterpret_cast<const char *>(child->content);
            stats.weight += text_weight(collapse_spaces(content));
            stats.commas += comma_count(content);
        } else if (child->type == XML_ELEMENT_NODE) {
            const Stats &inner = measure(child, depth + 1);
            stats.weight += inner.weight;
            // All text under a link counts as link text; a link nested in a link is not counted
            // twice, since the outer link's own weight already holds it.
            stats.link_weight += is_element(child, "a") ? inner.weight : inner.link_weight;
            stats.commas += inner.commas;
            stats.paragraphs += inner.paragraphs;
            stats.images += inner.images;
            stats.items += inner.items;
            stats.embeds += inner.embeds;
        }
    }
    // The reference stays valid while more entries are added, since unordered_map rehashing does
    // not move its elements.
    return stats_[node] = stats;
}

double Extractor::link_density(const xmlNode *node) const
{
    auto found = stats_.find(node);
    // An element with no text or no stats has density 0.
    if (found == stats_.end() || found->second.weight == 0)
        return 0;
    return static_cast<double>(found->second.link_weight) / found->second.weight;
}

void Extractor::add_score(xmlNode *node, double points)
{
    // The first points a node receives are added to a seed of class weight plus tag bias. Example:
    // a div named "article-body" at strictness 1 starts at 25 + 5 = 30.
    auto found = scores_.find(node);
    if (found == scores_.end()) {
        std::string tag = tag_of(node);
        double initial = class_weight(node, strictness_);
        if (tag == "div" || tag == "article" || tag == "section" || tag == "main")
            initial += 5;
        else if (tag == "pre" || tag == "td" || tag == "blockquote")
            initial += 3;
        else if (tag == "ol" || tag == "ul" || tag == "li" || tag == "form" || tag == "dl" ||
                 tag == "dd" || tag == "dt" || tag == "address")
            initial -= 3;
        else if (tag[0] == 'h' || tag == "th")
            initial -= 5;
        found = scores_.emplace(node, initial).first;
    }
    found->second += points;
}

// Whether a div holds only inline content, so that it reads as a paragraph.
bool holds_only_inline(const xmlNode *node)
{
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (child->type == XML_ELEMENT_NODE && is_block(tag_of(child)))
            return false;
    }
    return true;
}

void Extractor::add_block_points(xmlNode *from, size_t weight, size_t commas)
{
    // Blocks lighter than 25 give no points.
    if (weight < 25)
        return;
    // Example: weight 450 with 4 commas gives 1 + 4 + 3 = 8 points; from gets 8, its parent 4,
    // then 8/6, 8/9 and 8/12 up the next levels, stopping at the document node.
    double points = 1 + commas + std::min<size_t>(weight / 100, 3);
    xmlNode *ancestor = from;
    for (int level = 0; ancestor && ancestor->type == XML_ELEMENT_NODE && level < 5;
         ++level, ancestor = ancestor->parent)
        add_score(ancestor, level == 0 ? points : level == 1 ? points / 2 : points / (level * 3));
}

// Text written straight into a container between its blocks (lines split by
// <br>) reads as one more paragraph of that container.
void Extractor::score_inline_runs(xmlNode *node)
{
    // Loose text and inline elements count; links are left out and blocks are scored on their own.
    size_t weight = 0, commas = 0;
    for (const xmlNode *part = node->children; part; part = part->next) {
        if (part->type == XML_TEXT_NODE && part->content) {
            std::string content = reinterpret_cast<const char *>(part->content);
            weight += text_weight(collapse_spaces(content));
            commas += comma_count(content);
        } else if (part->type == XML_ELEMENT_NODE && !is_block(tag_of(part)) &&
                   !is_element(part, "a")) {
            auto found = stats_.find(part);
            if (found != stats_.end()) {
                weight += found->second.weight;
                commas += found->second.commas;
            }
        }
    }
    add_block_points(node, weight, commas);
}

void Extractor::score(xmlNode *node, int depth)
{
    for (xmlNode *child = node->children; child && depth < kMaxWalkDepth; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        std::string tag = tag_of(child);
        // Paragraph-like blocks: p, pre, td, and a div or section holding only inline content.
        bool block = tag == "p" || tag == "pre" || tag == "td" ||
                     ((tag == "div" || tag == "section") && holds_only_inline(child));
        const Stats &stats = stats_[child];
        // A block's points go to its container, never to the block itself.
        if (block)
            add_block_points(child->parent, stats.weight, stats.commas);
        if (!block)
            score_inline_runs(child);
        // Blocks are not descended into, except td, whose cell may hold paragraphs of its own.
        if (!block || tag == "td")
            score(child, depth + 1);
    }
}

xmlNode *Extractor::best_candidate() const
{
    xmlNode *best = nullptr;
    double best_score = 0;
    for (const auto &[node, points] : scores_) {
        // Scores shrink by the share of link text: 40 points at density 0.25 count 30. Equal
        // scores go to the heavier element.
        double adjusted = points * (1 - link_density(node));
        if (!best || adjusted > best_score ||
            (adjusted == best_score && stats_.at(node).weight > stats_.at(best).weight)) {
            best = node;
            best_score = adjusted;
        }
    }
    if (!best)
        return nullptr;
    // Several strong candidates under one ancestor are chunks of one body
    // (split between ads or grid cells): the ancestor is the article.
    std::vector<std::pair<double, xmlNode *>> ranked;
    for (const auto &[node, points] : scores_) {
        double adjusted = points * (1 - link_density(node));
        // Rivals are other candidates within 75% of the best score.
        if (node != best && adjusted >= best_score * 0.75)
            ranked.emplace_back(adjusted, node);
    }
    // With three or more rivals, best's ancestors below body are climbed and the first that
    // contains at least three of them becomes the choice.
    if (ranked.size() >= 3) {
        for (xmlNode *parent = best->parent;
             parent && parent->type == XML_ELEMENT_NODE && !is_element(parent, "body");
             parent = parent->parent) {
            int sharing = 0;
            for (const auto &[points, node] : ranked) {
                for (xmlNode *up = node->parent; up; up = up->parent) {
                    if (up == parent) {
                        ++sharing;
                        break;
                    }
                }
            }
            if (sharing >= 3) {
                best = parent;
                break;
            }
        }
    }
    // A parent that scores nearly as well holds more of the same article
    // (text split over several containers).
    double last = best_score / 3;
    for (xmlNode *parent = best->parent;
         parent && parent->type == XML_ELEMENT_NODE && !is_element(parent, "body");
         parent = parent->parent) {
        auto found = scores_.find(parent);
        if (found == scores_.end())
            continue;
        double parent_score = found->second * (1 - link_density(parent));
        // The climb stops at an ancestor scoring below last and takes one scoring above 2.7 ×
        // last. Example: best 60, last 20; a parent at 56 (> 54) is taken; one at 30 is passed,
        // and the next would need more than 81.
        if (parent_score < last)
            break;
        if (parent_score > last * 3 * 0.9) {
            best = parent;
            break;
        }
        last = parent_score;
    }
    // Wrappers whose only element child is best are climbed, so the result includes them.
    while (best->parent && best->parent->type == XML_ELEMENT_NODE &&
           !is_element(best->parent, "body") && xmlChildElementCount(best->parent) == 1)
        best = best->parent;
    return best;
}

bool ends_sentence(const std::string &text)
{
    static const char *const endings[] = {".", "。", "！", "？", "!", "?", "”", "\""};
    return std::any_of(std::begin(endings), std::end(endings), [&](const char *end) {
        size_t n = strlen(end);
        return text.size() >= n && text.compare(text.size() - n, n, end) == 0;
    });
}

std::vector<xmlNode *> Extractor::with_siblings(xmlNode *top) const
{
    std::vector<xmlNode *> parts;
    auto top_score = scores_.find(top);
    double top_points = top_score == scores_.end() ? 0 : top_score->second;
    // Example: a top element with 80 points sets a threshold of 16; below 50 points it stays 10.
    double threshold = std::max(10.0, top_points * 0.2);
    std::string top_class = attribute(top, "class");
    // A top element that is body or has no parent is rendered alone.
    if (!top->parent || is_element(top, "body")) {
        parts.push_back(top);
        return parts;
    }
    for (xmlNode *sibling = top->parent->children; sibling; sibling = sibling->next) {
        if (sibling->type != XML_ELEMENT_NODE)
            continue;
        bool append = sibling == top;
        if (!append) {
            auto found = scores_.find(sibling);
            // A sibling with the same class as top gets 20% of top's points: with top at 80, a
            // sibling at 5 counts 21 and joins.
            double bonus = (!top_class.empty() && attribute(sibling, "class") == top_class)
                               ? top_points * 0.2
                               : 0;
            if (found != scores_.end() &&
                found->second * (1 - link_density(sibling)) + bonus >= threshold)
                append = true;
            else if (is_element(sibling, "p")) {
                const Stats &stats = stats_.at(sibling);
                double density = link_density(sibling);
                std::string content = text_of(sibling);
                // An unscored paragraph joins when it is long with few links, or short, link-free
                // and ends like a sentence.
                append = (stats.weight > 80 && density < 0.25) ||
                         (stats.weight > 0 && stats.weight <= 80 && density == 0 &&
                          ends_sentence(content));
            } else if (stats_.count(sibling)) {
                // The body split into several containers (between ads):
                // a sibling made of paragraphs with few links is more of it.
                const Stats &stats = stats_.at(sibling);
                append = stats.paragraphs >= 2 && stats.weight > 300 &&
                         link_density(sibling) < 0.15 && class_weight(sibling, strictness_) >= 0;
            }
        }
        if (append)
            parts.push_back(sibling);
    }
    return parts;
}

// Readability's conditional cleaning: containers that read like widgets,
// link lists or picture strips are dropped from the body.
bool Extractor::keep(const xmlNode *node) const
{
    std::string tag = tag_of(node);
    // Only these container tags are judged; every other element is kept.
    if (tag != "div" && tag != "section" && tag != "ul" && tag != "ol" && tag != "table" &&
        tag != "form" && tag != "header" && tag != "dl")
        return true;
    auto found = stats_.find(node);
    if (found == stats_.end())
        return true;
    const Stats &stats = found->second;
    int weight = class_weight(node, strictness_);
    // With strictness of at least 1, a negatively named container is dropped whatever it holds.
    if (weight < 0)
        return false;
    // Ten or more commas read as prose and keep the container.
    if (stats.commas >= 10)
        return true;
    double density = link_density(node);
    bool list = tag == "ul" || tag == "ol";
    // Example: 5 images with 2 paragraphs gives 0.4, under 0.5, so a container with any text is
    // dropped as a picture strip.
    if (stats.images > 1 && static_cast<double>(stats.paragraphs) / stats.images < 0.5 &&
        stats.weight > 0)
        return false;
    if (!list && stats.items > stats.paragraphs + 3 && density > 0.2)
        return false;
    // A container without text weight of 25, images or embeds holds nothing to show.
    if (stats.weight < 25 && stats.images == 0 && stats.embeds == 0)
        return false;
    // The link share allowed is 0.3, or 0.5 for a container named like an article.
    if (weight < 25 && density > 0.3)
        return false;
    if (weight >= 25 && density > 0.5)
        return false;
    return true;
}

void Extractor::open_paragraph()
{
    if (paragraph_open_)
        return;
    paragraph_open_ = true;
    paragraph_mark_ = out_->html.size();
    out_->html += "<p>";
    mark("\n\n");
}

void Extractor::close_paragraph()
{
    if (!paragraph_open_)
        return;
    paragraph_open_ = false;
    // Only the three characters of "<p>" since the mark mean the paragraph stayed empty; its
    // separator stays in the text.
    if (out_->html.size() == paragraph_mark_ + 3)
        out_->html.resize(paragraph_mark_); // nothing went in
    else
        out_->html += "</p>";
}

void Extractor::text(const std::string &content)
{
    // Runs of white space (with no-break and ideographic spaces, which
    // Chinese pages use to indent paragraphs) become one space; none at the
    // start of a block.
    std::string collapsed;
    bool space = false;
    for (size_t at = 0; at < content.size();) {
        size_t length = space_length(content, at);
        if (length) {
            space = true;
            at += length;
            continue;
        }
        // No blank is needed where the text already ends with a line break or a blank.
        bool block_start =
            out_->all_text.empty() || out_->all_text.back() == '\n' || out_->all_text.back() == ' ';
        if (space && (!collapsed.empty() || !block_start))
            collapsed += ' ';
        space = false;
        collapsed += content[at++];
    }
    // A trailing run becomes one blank, so the next run does not stick to this one: "a  b " gives
    // "a b ".
    if (space && !collapsed.empty())
        collapsed += ' ';
    append_escaped(out_->html, collapsed);
    out_->all_text += collapsed;
    // Caption text goes into all_text and the HTML only.
    if (caption_depth_ == 0)
        out_->text += collapsed;
}

// The picture's real address: lazy loaders keep it in data-* attributes or
// a srcset while src holds a placeholder.
std::string image_source(const xmlNode *node)
{
    static const char *const lazy[] = {"data-src",       "data-original",    "data-lazy-src",
                                       "data-actualsrc", "data-url",         "data-echo",
                                       "data-lazyload",  "data-original-src"};
    for (const char *name : lazy) {
        std::string value = attribute(node, name);
        if (!value.empty())
            return value;
    }
    std::string src = attribute(node, "src");
    bool placeholder = src.empty() || src.rfind("data:", 0) == 0 ||
                       src.find("blank.gif") != std::string::npos ||
                       src.find("placeholder") != std::string::npos;
    if (!placeholder)
        return src;
    // The widest srcset candidate wins; an entry with no descriptor counts 0. Example: "a.jpg
    // 320w, b.jpg 640w" gives b.jpg.
    for (const char *name : {"data-srcset", "srcset"}) {
        std::string set = attribute(node, name);
        std::string best;
        long best_width = -1;
        size_t at = 0;
        while (at < set.size()) {
            size_t end = set.find(',', at);
            std::string entry =
                collapse_spaces(set.substr(at, end == std::string::npos ? end : end - at));
            at = end == std::string::npos ? set.size() : end + 1;
            size_t space = entry.find(' ');
            std::string url = entry.substr(0, space);
            long width =
                space == std::string::npos ? 0 : strtol(entry.c_str() + space + 1, nullptr, 10);
            if (!url.empty() && width > best_width) {
                best = url;
                best_width = width;
            }
        }
        if (!best.empty())
            return best;
    }
    // Here src was a placeholder, so this gives an empty address.
    return placeholder ? "" : src;
}

void Extractor::render_image(const xmlNode *node)
{
    std::string address = absolute_url(base_, image_source(node));
    // An image without a usable absolute address is left out.
    if (address.empty())
        return;
    out_->html += "<img src=\"";
    append_escaped(out_->html, address);
    out_->html += "\"";
    std::string alt = collapse_spaces(attribute(node, "alt"));
    if (!alt.empty()) {
        out_->html += " alt=\"";
        append_escaped(out_->html, alt);
        out_->html += "\"";
    }
    out_->html += ">";
    out_->has_image = true;
    if (out_->first_image.empty())
        out_->first_image = address;
}

bool same_as_title(const std::string &heading, const std::string &title)
{
    // Example: title "Foo Bar Baz - Site" and heading "Foo Bar Baz" (11 bytes, over 8) is a repeat
    // of the title.
    return !title.empty() && (heading == title || (heading.size() > 8 && title.find(heading) == 0));
}

void Extractor::render_element(const xmlNode *node, int depth)
{
    std::string tag = tag_of(node);
    if (!keep(node))
        return;
    if (tag == "img") {
        render_image(node);
        return;
    }
    // Captions stay in the HTML but are not running text.
    struct CaptionScope {
        int &depth;
        bool on;
        ~CaptionScope()
        {
            if (on)
                --depth;
        }
    } caption{caption_depth_,
              tag == "figcaption" || class_and_id(node).find("caption") != std::string::npos};
    if (caption.on)
        ++caption_depth_;
    // A line break is written only inside an open paragraph; elsewhere it is dropped.
    if (tag == "br") {
        if (paragraph_open_) {
            out_->html += "<br>";
            mark("\n");
        }
        return;
    }
    bool heading = tag.size() == 2 && tag[0] == 'h' && tag[1] >= '1' && tag[1] <= '6';
    // A paragraph, item or heading that is mostly a link points elsewhere
    // ("Related: ...", "Read more ..."): it is not the article's text.
    if ((heading || tag == "p" || tag == "li") && link_density(node) > 0.5)
        return;
    if (heading) {
        std::string content = text_of(node);
        // h1, empty headings and headings that repeat the title are left out.
        if (tag == "h1" || same_as_title(content, title_) || content.empty())
            return;
    }
    static const char *const kept[] = {
        "p",  "h2",         "h3",      "h4",     "h5",         "h6",    "ul",     "ol",
        "li", "blockquote", "pre",     "table",  "thead",      "tbody", "tfoot",  "tr",
        "td", "th",         "caption", "figure", "figcaption", "code",  "strong", "b",
        "em", "i",          "u",       "sub",    "sup"};
    bool block = is_block(tag);
    if (block)
        close_paragraph();
    // Definition terms and descriptions are written as paragraphs.
    if (tag == "dt" || tag == "dd")
        tag = "p";
    if (listed(tag, kept) || tag == "dt" || tag == "dd") {
        out_->html += "<" + tag;
        if (tag == "td" || tag == "th") {
            // Spans are copied only when one to three characters long.
            for (const char *span : {"colspan", "rowspan"}) {
                std::string value = attribute(node, span);
                if (!value.empty() && value.size() < 4)
                    out_->html += std::string(" ") + span + "=\"" + value + "\"";
            }
        }
        out_->html += ">";
        if (tag == "table")
            out_->has_table = true;
        if (block)
            mark("\n\n");
        bool container =
            tag == "blockquote" || tag == "figure" || tag == "li" || tag == "td" || tag == "th";
        // Of these tags only blockquote wraps its loose inline content in paragraphs.
        render(node, container && tag == "blockquote", depth + 1);
        close_paragraph();
        out_->html += "</" + tag + ">";
        if (block)
            mark("\n\n");
        return;
    }
    if (tag == "a") {
        std::string href = absolute_url(base_, attribute(node, "href"));
        if (href.empty()) {
            // A link without an absolute address keeps its text but not the link.
            render(node, false, depth + 1);
            return;
        }
        out_->html += "<a href=\"";
        append_escaped(out_->html, href);
        out_->html += "\">";
        render(node, false, depth + 1);
        out_->html += "</a>";
        return;
    }
    // Other containers (div, section, span, font, ...) give only their content.
    if (block) {
        // A dropped block tag still separates: its loose inline content is wrapped in paragraphs
        // and closed before what follows.
        mark("\n\n");
        render(node, true, depth + 1);
        close_paragraph();
        mark("\n\n");
    } else {
        render(node, false, depth + 1);
    }
}

void Extractor::render(const xmlNode *node, bool wrap_inline, int depth)
{
    if (depth > kMaxWalkDepth)
        return;
    for (const xmlNode *child = node->children; child; child = child->next) {
        bool inline_child = child->type == XML_TEXT_NODE ||
                            (child->type == XML_ELEMENT_NODE && !is_block(tag_of(child)));
        // Only an inline child with something to show opens a paragraph; whitespace text and empty
        // inline elements do not.
        if (wrap_inline && inline_child && !paragraph_open_) {
            bool visible =
                child->type == XML_ELEMENT_NODE
                    ? (stats_.count(child) &&
                       (stats_.at(child).weight > 0 || stats_.at(child).images > 0))
                    : !collapse_spaces(reinterpret_cast<const char *>(
                                           child->content ? child->content : BAD_CAST ""))
                           .empty();
            if (visible)
                open_paragraph();
        }
        if (child->type == XML_TEXT_NODE && child->content)
            text(reinterpret_cast<const char *>(child->content));
        else if (child->type == XML_ELEMENT_NODE)
            render_element(child, depth);
    }
}

// Runs of separators collapse: two or more newlines give a blank line, one gives a line break, and
// blanks at line starts and ends go. Example: "a \n\n\n b" gives "a\n\nb".
std::string tidy_text(const std::string &raw)
{
    std::string out;
    size_t newlines = 0;
    for (size_t at = 0; at < raw.size(); ++at) {
        char c = raw[at];
        if (c == '\n') {
            ++newlines;
            continue;
        }
        if (c == ' ' && (out.empty() || newlines > 0))
            continue;
        if (newlines > 0 && !out.empty()) {
            while (!out.empty() && out.back() == ' ')
                out.pop_back();
            out += newlines > 1 ? "\n\n" : "\n";
        }
        newlines = 0;
        out += c;
    }
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out;
}

bool Extractor::run(xmlNode *root, ArticleBody &body)
{
    // The first measure gives strip its page weight; stats are then cleared and measured again,
    // since stripping freed nodes that were keys of the map and changed the weights.
    size_t page_weight = measure(root, 0).weight;
    strip(root, page_weight, 0);
    stats_.clear();
    measure(root, 0);
    score(root, 0);
    xmlNode *top = best_candidate();
    if (!top)
        return false;
    out_ = &body;
    for (xmlNode *part : with_siblings(top)) {
        // The top element is rendered as content wrapped in paragraphs, bypassing keep; siblings
        // go through render_element, which applies keep and writes their own tag.
        if (part == top) {
            // The chosen element itself is never dropped by the cleaning.
            mark("\n\n");
            render(part, true, 1);
            close_paragraph();
        } else {
            close_paragraph();
            render_element(part, 1);
        }
    }
    close_paragraph();
    body.text = tidy_text(body.text);
    body.all_text = tidy_text(body.all_text);
    size_t weight = text_weight(body.all_text);
    auto found = stats_.find(top);
    double density = link_density(top);
    // Success needs at least kMinArticleWeight of output text and a top element with stats whose
    // link share is under half.
    return weight >= kMinArticleWeight && found != stats_.end() && density < 0.5;
}

} // namespace

bool extract_body(htmlDocPtr doc, const std::string &base, const std::string &title, int strictness,
                  ArticleBody &body)
{
    // The body is reset first, so a failed extraction leaves an empty result.
    body = ArticleBody();
    xmlNode *root = doc ? xmlDocGetRootElement(doc) : nullptr;
    if (!root)
        return false;
    Extractor extractor(base, title, strictness);
    return extractor.run(root, body);
}
