// Small helpers over libxml2's HTML tree shared by the extraction steps.
#ifndef CORVANA_HTML_TREE_H
#define CORVANA_HTML_TREE_H

#include <libxml/HTMLparser.h>

#include <string>

// Deepest element nesting the extraction walks; the parser keeps trees
// shallower, the bound keeps recursion safe whatever it builds.
constexpr int kMaxWalkDepth = 400;

// Parses UTF-8 HTML leniently (errors recovered, no network access).
htmlDocPtr parse_html(const std::string &utf8, const std::string &url);

// Lower-case element name ("" for non-elements).
std::string tag_of(const xmlNode *node);
bool is_element(const xmlNode *node, const char *name);
std::string attribute(const xmlNode *node, const char *name);
// class and id joined, lower case: what boilerplate patterns are matched on.
std::string class_and_id(const xmlNode *node);

// Text of a subtree with runs of white space collapsed to one space.
std::string text_of(const xmlNode *node);
// Trims and collapses white space (ASCII, no-break and ideographic spaces).
std::string collapse_spaces(const std::string &text);
// Length of the white-space character at at (ASCII, no-break or
// ideographic space), 0 when there is none.
size_t space_length(const std::string &text, size_t at);
// Number of code points of UTF-8 text, CJK ideographs counting double: a
// Chinese character carries about as much as two Latin letters.
size_t text_weight(const std::string &text);

// The longest prefix of text of at most max_bytes that ends between
// characters.
std::string utf8_prefix(const std::string &text, size_t max_bytes);

// href resolved against base; "" for javascript:, mailto: and unparsable.
std::string absolute_url(const std::string &base, const std::string &href);

// Escapes text for HTML content or a double-quoted attribute.
void append_escaped(std::string &out, const std::string &text);

#endif
