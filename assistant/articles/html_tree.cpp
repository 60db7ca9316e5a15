/*
 * Helpers that the extraction steps use over libxml2's lenient HTML tree: parsing UTF-8 input,
 * reading element names, attributes and text, and normalising strings. Subtree text goes through
 * gather_text and then collapse_spaces, whose space rule is space_length, so tree text and hrefs
 * share one notion of white space. text_weight and utf8_prefix measure and cut UTF-8 without
 * splitting characters. absolute_url turns links into http or https addresses, and append_escaped
 * writes text back out as HTML.
 */
#include "html_tree.h"

#include <libxml/uri.h>

#include <cctype>
#include <cstring>

htmlDocPtr parse_html(const std::string &utf8, const std::string &url)
{
    // htmlReadMemory takes an int length, so larger input is refused, and so is empty input; the
    // caller owns a returned document and frees it with xmlFreeDoc.
    if (utf8.empty() || utf8.size() > static_cast<size_t>(INT32_MAX))
        return nullptr;
    return htmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), url.c_str(), "UTF-8",
                          HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                              HTML_PARSE_NONET | HTML_PARSE_COMPACT);
}

std::string tag_of(const xmlNode *node)
{
    if (!node || node->type != XML_ELEMENT_NODE || !node->name)
        return "";
    std::string name(reinterpret_cast<const char *>(node->name));
    for (char &c : name)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return name;
}

bool is_element(const xmlNode *node, const char *name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name &&
           strcasecmp(reinterpret_cast<const char *>(node->name), name) == 0;
}

std::string attribute(const xmlNode *node, const char *name)
{
    if (!node || node->type != XML_ELEMENT_NODE)
        return "";
    for (const xmlAttr *attr = node->properties; attr; attr = attr->next) {
        // The first attribute whose name matches case-insensitively wins; its value is the
        // concatenation of its text children.
        if (!attr->name || strcasecmp(reinterpret_cast<const char *>(attr->name), name) != 0)
            continue;
        std::string value;
        for (const xmlNode *child = attr->children; child; child = child->next) {
            if (child->content)
                value += reinterpret_cast<const char *>(child->content);
        }
        return value;
    }
    return "";
}

std::string class_and_id(const xmlNode *node)
{
    // The space keeps class and id apart: class "Post" with id "Body" gives "post body".
    std::string value = attribute(node, "class") + " " + attribute(node, "id");
    for (char &c : value)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return value;
}

namespace {

void gather_text(const xmlNode *node, std::string &out, int depth)
{
    if (depth > kMaxWalkDepth)
        return;
    for (const xmlNode *child = node->children; child; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content)
                out += reinterpret_cast<const char *>(child->content);
        } else if (child->type == XML_ELEMENT_NODE) {
            std::string tag = tag_of(child);
            // Script and style contents are not text. The space added before br, p, div and li
            // keeps words of adjacent blocks from running together, and collapse_spaces later
            // evens out any doubled spaces.
            if (tag == "script" || tag == "style")
                continue;
            if (tag == "br" || tag == "p" || tag == "div" || tag == "li")
                out += ' ';
            gather_text(child, out, depth + 1);
        }
    }
}

} // namespace

size_t space_length(const std::string &text, size_t at)
{
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')
        return 1;
    // U+00A0 no-break space is C2 A0 in UTF-8 and U+3000 ideographic space is E3 80 80; compare
    // stops at the string end, so a cut sequence matches neither.
    if (text.compare(at, 2, "\xC2\xA0") == 0)
        return 2;
    if (text.compare(at, 3, "\xE3\x80\x80") == 0)
        return 3;
    return 0;
}

std::string text_of(const xmlNode *node)
{
    std::string raw;
    if (node)
        gather_text(node, raw, 0);
    return collapse_spaces(raw);
}

std::string collapse_spaces(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    bool pending = false;
    for (size_t at = 0; at < text.size();) {
        size_t space = space_length(text, at);
        if (space) {
            // A space is remembered only after text has been written and is emitted only before
            // the next character, so leading and trailing spaces vanish: two spaces, "a", a space,
            // a no-break space and "b" become "a b".
            pending = !out.empty();
            at += space;
            continue;
        }
        if (pending)
            out += ' ';
        pending = false;
        out += text[at++];
    }
    return out;
}

size_t text_weight(const std::string &text)
{
    size_t weight = 0;
    for (size_t at = 0; at < text.size(); ++at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        // Continuation bytes are skipped so each code point counts once; lead bytes E3..E9 start
        // U+3000..U+9FFF, so "ab中" weighs 1 + 1 + 2 = 4.
        if ((c & 0xC0) == 0x80)
            continue;
        weight += (c >= 0xE3 && c <= 0xE9) ? 2 : 1; // U+3000..U+9FFF
    }
    return weight;
}

std::string utf8_prefix(const std::string &text, size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    size_t end = max_bytes;
    // Steps back over continuation bytes so the cut falls on a character start: a three-byte "中"
    // with max_bytes 2 yields "".
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string absolute_url(const std::string &base, const std::string &href)
{
    std::string trimmed = collapse_spaces(href);
    if (trimmed.empty())
        return "";
    std::string scheme;
    // Eleven characters are just enough to compare "javascript:" case-insensitively.
    for (char c : trimmed.substr(0, 11))
        scheme += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    if (scheme.rfind("javascript:", 0) == 0 || scheme.rfind("mailto:", 0) == 0 ||
        scheme.rfind("data:", 0) == 0 || trimmed[0] == '#')
        return "";
    xmlChar *built = xmlBuildURI(reinterpret_cast<const xmlChar *>(trimmed.c_str()),
                                 reinterpret_cast<const xmlChar *>(base.c_str()));
    if (!built)
        return "";
    std::string result(reinterpret_cast<const char *>(built));
    xmlFree(built);
    // Only http and https results are kept, so an href naming any other scheme also gives "".
    if (result.rfind("http://", 0) != 0 && result.rfind("https://", 0) != 0)
        return "";
    return result;
}

void append_escaped(std::string &out, const std::string &text)
{
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
}
