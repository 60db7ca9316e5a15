// Allow-list sanitiser over libxml2's SAX interface: the markup is streamed
// from the parser's events straight into the output, so no tree is built and
// memory stays near the size of the text.
#include "html_sanitize.h"

#include "utf8_text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

enum class TagKind : uint8_t {
    kKeep,   // written with its allowed attributes
    kUnwrap, // the tag goes, its content stays
    kDrop,   // the tag and all it contains go
};

struct TagRule {
    TagKind kind;
    bool is_void;
    const char *written_name; // the name written out (the page tag keeps its case)
};

using TagRules = std::unordered_map<std::string_view, TagRule>;

template <size_t N>
void add_rules(TagRules *table, const char *const (&names)[N], TagKind kind, bool is_void)
{
    for (const char *name : names)
        table->emplace(name, TagRule{kind, is_void, name});
}

// Elements not listed are unwrapped: unknown or custom elements lose their
// tag and keep their text.
const TagRules &tag_rules()
{
    static const TagRules rules = [] {
        TagRules table;
        static const char *const kept[] = {
            "p",        "div",     "span",       "section", "article", "header", "footer",
            "center",   "h1",      "h2",         "h3",      "h4",      "h5",     "h6",
            "ul",       "ol",      "li",         "dl",      "dt",      "dd",     "table",
            "thead",    "tbody",   "tfoot",      "tr",      "td",      "th",     "caption",
            "colgroup", "figure",  "figcaption", "a",       "b",       "strong", "i",
            "em",       "u",       "s",          "strike",  "del",     "ins",    "sub",
            "sup",      "small",   "big",        "mark",    "code",    "pre",    "blockquote",
            "q",        "cite",    "abbr",       "font",    "tt",      "kbd",    "samp",
            "var",      "address", "time",
        };
        static const char *const kept_void[] = {"br", "hr", "img", "col", "wbr"};
        // Forms may wrap a whole page: the tag goes, the text stays, the
        // controls are dropped one by one.
        static const char *const unwrapped[] = {"form"};
        add_rules(&table, kept, TagKind::kKeep, false);
        add_rules(&table, kept_void, TagKind::kKeep, true);
        add_rules(&table, unwrapped, TagKind::kUnwrap, false);
        table.emplace("vek_page_separator", TagRule{TagKind::kKeep, false, "VEK_PAGE_SEPARATOR"});
        static const char *const dropped[] = {
            "script",    "style",  "iframe",   "frame",   "frameset", "object",   "embed",
            "applet",    "param",  "noscript", "noembed", "noframes", "template", "svg",
            "math",      "input",  "textarea", "select",  "option",   "optgroup", "button",
            "title",     "meta",   "link",     "base",    "source",   "track",    "audio",
            "video",     "canvas", "map",      "area",    "dialog",   "portal",   "xml",
            "plaintext", "xmp",    "listing",  "keygen",  "isindex",  "marquee",
        };
        add_rules(&table, dropped, TagKind::kDrop, false);
        return table;
    }();
    return rules;
}

enum class AttributeKind : uint8_t {
    kPlain,
    kStyle,     // kept unless it can load something
    kLink,      // http, https or mailto
    kImage,     // http, https or a raster data: image
    kReference, // http or https
};

struct AttributeRule {
    std::string_view tag; // empty: any kept element
    std::string_view name;
    AttributeKind kind;
};

// Names of the page's own objects (id, name) are never taken: an article
// element with such a name could shadow a global the CMS's scripts use.
constexpr AttributeRule kAttributeRules[] = {
    {{}, "title", AttributeKind::kPlain},
    {{}, "lang", AttributeKind::kPlain},
    {{}, "dir", AttributeKind::kPlain},
    {{}, "class", AttributeKind::kPlain},
    {{}, "align", AttributeKind::kPlain},
    {{}, "valign", AttributeKind::kPlain},
    {{}, "width", AttributeKind::kPlain},
    {{}, "height", AttributeKind::kPlain},
    {{}, "style", AttributeKind::kStyle},
    {"a", "href", AttributeKind::kLink},
    {"a", "target", AttributeKind::kPlain},
    {"img", "src", AttributeKind::kImage},
    {"img", "data-src", AttributeKind::kImage},
    {"img", "alt", AttributeKind::kPlain},
    {"img", "border", AttributeKind::kPlain},
    {"table", "border", AttributeKind::kPlain},
    {"table", "cellpadding", AttributeKind::kPlain},
    {"table", "cellspacing", AttributeKind::kPlain},
    {"td", "colspan", AttributeKind::kPlain},
    {"td", "rowspan", AttributeKind::kPlain},
    {"th", "colspan", AttributeKind::kPlain},
    {"th", "rowspan", AttributeKind::kPlain},
    {"th", "scope", AttributeKind::kPlain},
    {"col", "span", AttributeKind::kPlain},
    {"colgroup", "span", AttributeKind::kPlain},
    {"ol", "start", AttributeKind::kPlain},
    {"ol", "type", AttributeKind::kPlain},
    {"ul", "type", AttributeKind::kPlain},
    {"li", "value", AttributeKind::kPlain},
    {"font", "color", AttributeKind::kPlain},
    {"font", "size", AttributeKind::kPlain},
    {"font", "face", AttributeKind::kPlain},
    {"blockquote", "cite", AttributeKind::kReference},
    {"q", "cite", AttributeKind::kReference},
    {"time", "datetime", AttributeKind::kPlain},
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

bool contains_ignoring_case(std::string_view text, std::string_view part)
{
    for (size_t at = 0; at + part.size() <= text.size(); ++at)
        if (starts_with_ignoring_case(text.substr(at), part))
            return true;
    return false;
}

// Browsers skip leading blanks and control characters of an address.
std::string_view trim_leading(std::string_view value)
{
    size_t at = 0;
    while (at < value.size() && static_cast<unsigned char>(value[at]) <= 0x20)
        ++at;
    return value.substr(at);
}

bool is_web_address(std::string_view value)
{
    value = trim_leading(value);
    return starts_with_ignoring_case(value, "http://") ||
           starts_with_ignoring_case(value, "https://");
}

bool is_raster_data_image(std::string_view value)
{
    value = trim_leading(value);
    for (std::string_view type : {"data:image/png", "data:image/gif", "data:image/jpeg",
                                  "data:image/jpg", "data:image/webp", "data:image/bmp"}) {
        if (starts_with_ignoring_case(value, type) && value.size() > type.size() &&
            (value[type.size()] == ';' || value[type.size()] == ','))
            return true;
    }
    return false;
}

// A style that could fetch something (url(), image-set(), @import), run
// something (expression(), behaviors, bindings) or hide either behind an
// escape is dropped whole.
bool is_inert_style(std::string_view value)
{
    for (std::string_view part : {"url(", "image(", "image-set(", "@import", "expression",
                                  "behavior", "binding", "javascript:", "\\", "/*"}) {
        if (contains_ignoring_case(value, part))
            return false;
    }
    return true;
}

bool attribute_allowed(std::string_view tag, std::string_view name, std::string_view value)
{
    for (const AttributeRule &rule : kAttributeRules) {
        if (name != rule.name || (!rule.tag.empty() && tag != rule.tag))
            continue;
        switch (rule.kind) {
        case AttributeKind::kPlain:
            return true;
        case AttributeKind::kStyle:
            return is_inert_style(value);
        case AttributeKind::kLink:
            return is_web_address(value) ||
                   starts_with_ignoring_case(trim_leading(value), "mailto:");
        case AttributeKind::kImage:
            return is_web_address(value) || is_raster_data_image(value);
        case AttributeKind::kReference:
            return is_web_address(value);
        }
    }
    return false;
}

class Sanitizer {
  public:
    Sanitizer(std::string *out, size_t limit) : out_(out), limit_(limit) {}

    bool overflowed() const { return overflowed_; }
    void set_parser(xmlParserCtxtPtr parser) { parser_ = parser; }

    void start(std::string_view name, const xmlChar **attributes)
    {
        if (drop_depth_ > 0) {
            ++drop_depth_;
            return;
        }
        const auto &rules = tag_rules();
        auto found = rules.find(name);
        if (found == rules.end() || found->second.kind == TagKind::kUnwrap) {
            open_.push_back(nullptr);
            return;
        }
        const TagRule &rule = found->second;
        if (rule.kind == TagKind::kDrop) {
            drop_depth_ = 1;
            return;
        }
        write("<");
        write(rule.written_name);
        for (const xmlChar **pair = attributes; pair && pair[0]; pair += 2) {
            std::string_view attribute = reinterpret_cast<const char *>(pair[0]);
            std::string_view value = pair[1] ? reinterpret_cast<const char *>(pair[1]) : "";
            if (!attribute_allowed(name, attribute, value))
                continue;
            write(" ");
            write(attribute);
            write("=\"");
            write_escaped(value, true);
            write("\"");
        }
        write(">");
        open_.push_back(rule.is_void ? nullptr : &rule);
    }

    void end()
    {
        if (drop_depth_ > 0) {
            --drop_depth_;
            return;
        }
        if (open_.empty())
            return;
        const TagRule *rule = open_.back();
        open_.pop_back();
        if (rule) {
            write("</");
            write(rule->written_name);
            write(">");
        }
    }

    void text(const xmlChar *bytes, int length)
    {
        if (drop_depth_ == 0 && length > 0)
            write_escaped(std::string_view(reinterpret_cast<const char *>(bytes),
                                           static_cast<size_t>(length)),
                          false);
    }

    // A comment stays only when it cannot close early or open markup: a
    // page-break marker such as <!--nextpage--> survives.
    void comment(std::string_view body)
    {
        if (drop_depth_ > 0 || body.find_first_of("<>") != std::string_view::npos ||
            body.find("--") != std::string_view::npos || (!body.empty() && body.back() == '-'))
            return;
        write("<!--");
        write(body);
        write("-->");
    }

    // Elements the parser left open at the end of the text.
    void finish()
    {
        drop_depth_ = 0;
        while (!open_.empty())
            end();
    }

  private:
    void write(std::string_view piece)
    {
        if (overflowed_)
            return;
        if (out_->size() + piece.size() > limit_) {
            overflowed_ = true;
            if (parser_)
                xmlStopParser(parser_);
            return;
        }
        out_->append(piece.data(), piece.size());
    }

    void write_escaped(std::string_view text, bool in_attribute)
    {
        size_t plain = 0;
        for (size_t i = 0; i < text.size(); ++i) {
            const char *escape = nullptr;
            size_t skip = 1;
            switch (text[i]) {
            case '&':
                escape = "&amp;";
                break;
            case '<':
                escape = "&lt;";
                break;
            case '>':
                escape = "&gt;";
                break;
            case '"':
                escape = in_attribute ? "&quot;" : nullptr;
                break;
            case '\xC2': // U+00A0 keeps its visible name
                if (i + 1 < text.size() && text[i + 1] == '\xA0') {
                    escape = "&nbsp;";
                    skip = 2;
                }
                break;
            default:
                break;
            }
            if (!escape)
                continue;
            write(text.substr(plain, i - plain));
            write(escape);
            plain = i + skip;
            i += skip - 1;
        }
        write(text.substr(plain));
    }

    std::string *out_;
    size_t limit_;
    xmlParserCtxtPtr parser_ = nullptr;
    bool overflowed_ = false;
    int64_t drop_depth_ = 0;
    std::vector<const TagRule *> open_; // nullptr: nothing to close
};

Sanitizer *sanitizer_of(void *context)
{
    return static_cast<Sanitizer *>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

void on_start(void *context, const xmlChar *name, const xmlChar **attributes)
{
    sanitizer_of(context)->start(reinterpret_cast<const char *>(name), attributes);
}

void on_end(void *context, const xmlChar *)
{
    sanitizer_of(context)->end();
}

void on_text(void *context, const xmlChar *bytes, int length)
{
    sanitizer_of(context)->text(bytes, length);
}

void on_comment(void *context, const xmlChar *body)
{
    sanitizer_of(context)->comment(reinterpret_cast<const char *>(body));
}

void on_message(void *, const char *, ...) {}

htmlSAXHandler sanitizer_events()
{
    htmlSAXHandler events;
    std::memset(&events, 0, sizeof events);
    events.startElement = on_start;
    events.endElement = on_end;
    events.characters = on_text;
    events.ignorableWhitespace = on_text;
    // Script and style bodies arrive here; they are inside dropped elements.
    events.cdataBlock = on_text;
    events.comment = on_comment;
    events.warning = on_message;
    events.error = on_message;
    events.fatalError = on_message;
    events.initialized = 1;
    return events;
}

// The library's global state is set up once, before any thread parses.
void initialise_library()
{
    static const bool initialised = [] {
        xmlInitParser();
        return true;
    }();
    (void)initialised;
}

} // namespace

bool sanitize_html(const char *html, size_t length, size_t limit, std::string *out)
{
    if (!out)
        return false;
    out->clear();
    if (!html || length == 0)
        return true;
    if (length > static_cast<size_t>(INT32_MAX))
        return false;
    initialise_library();
    // The parser would reread the whole text as Latin-1 at the first bad
    // byte; repairing first keeps the rest of the article intact.
    std::string repaired;
    if (!utf8_is_valid(html, length)) {
        repaired = utf8_repaired(html, length);
        html = repaired.data();
        length = repaired.size();
    }
    // The text is read as the inside of a body element, so the parser wraps
    // no paragraph around leading text. The opening tag is not written out.
    static const char kBody[] = "<body>";
    htmlSAXHandler events = sanitizer_events();
    htmlParserCtxtPtr parser = htmlCreatePushParserCtxt(&events, nullptr, kBody, sizeof kBody - 1,
                                                        nullptr, XML_CHAR_ENCODING_UTF8);
    if (!parser)
        return false;
    Sanitizer sanitizer(out, limit);
    sanitizer.set_parser(parser);
    parser->_private = &sanitizer;
    htmlCtxtUseOptions(parser, HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR |
                                   HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC |
                                   HTML_PARSE_NODEFDTD);
    htmlParseChunk(parser, html, static_cast<int>(length), 1);
    if (parser->myDoc)
        xmlFreeDoc(parser->myDoc);
    htmlFreeParserCtxt(parser);
    if (!sanitizer.overflowed())
        sanitizer.finish();
    if (sanitizer.overflowed()) {
        out->clear();
        out->shrink_to_fit();
        return false;
    }
    return true;
}

bool sanitize_html_string(nox_string *html, size_t limit)
{
    if (!html)
        return false;
    if (!html->text || html->length <= 0)
        return true;
    std::string clean;
    if (!sanitize_html(html->text, static_cast<size_t>(html->length), limit, &clean))
        return false;
    int32_t length = static_cast<int32_t>(clean.size());
    return nox_string_copy(html, clean.data(), length) == length;
}
