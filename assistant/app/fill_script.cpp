// Builds the script of one fill attempt from the fill rules and the article.
#include "fill_script.h"

#include "article_fetch.h"
#include "content_prepare.h"
#include "html_sanitize.h"
#include "utf8_text.h"

#include <climits>
#include <cstring>

namespace {

// Walks one rule: selectors outermost first, every one but the last naming a
// frame whose document becomes the next search root; then sets the last
// element's property by the rule's type or the element's kind. Any failure
// (nothing found, a frame of another origin, a bad selector) yields false.
// Markup goes in only as the sanitised copy of the value.
constexpr const char kPutFunction[] =
    "function put(css, type, value, html, index) {\n"
    "  try {\n"
    "    var root = document;\n"
    "    for (var i = 0; i < css.length; i++) {\n"
    "      var element = root.querySelector(css[i]);\n"
    "      if (!element) return false;\n"
    "      var tag = String(element.tagName).toUpperCase();\n"
    "      if (i < css.length - 1) {\n"
    "        if (tag !== 'IFRAME' && tag !== 'FRAME') return false;\n"
    "        var inner = element.contentWindow;\n"
    "        if (!inner || !inner.document) return false;\n"
    "        root = inner.document;\n"
    "        continue;\n"
    "      }\n"
    "      var kind = type.toLowerCase();\n"
    "      if (kind === 'innerhtml') { element.innerHTML = html; return true; }\n"
    "      if (kind === 'innertext') { element.innerText = value; return true; }\n"
    "      if (tag === 'INPUT') {\n"
    "        var inputType = String(element.type).toUpperCase();\n"
    "        if (inputType === 'CHECKBOX' || inputType === 'RADIO') {\n"
    "          element.checked = (value === '1');\n"
    "          return true;\n"
    "        }\n"
    "        element.value = value;\n"
    "        return true;\n"
    "      }\n"
    "      if (tag === 'SELECT') { element.selectedIndex = index; return true; }\n"
    "      if (tag === 'TEXTAREA') { element.value = value; return true; }\n"
    "      return false;\n"
    "    }\n"
    "  } catch (e) {\n"
    "  }\n"
    "  return false;\n"
    "}\n";

void append_unit(std::string *out, uint32_t unit)
{
    static const char kHex[] = "0123456789abcdef";
    char escape[7] = {'\\',
                      'u',
                      kHex[(unit >> 12) & 0xF],
                      kHex[(unit >> 8) & 0xF],
                      kHex[(unit >> 4) & 0xF],
                      kHex[unit & 0xF],
                      0};
    out->append(escape, 6);
}

const char *text_of(const nox_string *string)
{
    return string->text ? string->text : "";
}

// Emits put(...) for every selector path of fill whose last step succeeds;
// content says whether a success fills the content field.
void append_rule(std::string *script, const FillTemplate *fill, int32_t index, bool content)
{
    for (FillTarget *target : RecordRange<FillTarget>(&fill->targets)) {
        if (target->css.count <= 0)
            continue;
        std::string call = "put([";
        bool first = true;
        nox_list_pos pos = nox_list_get_head_position(&target->css);
        while (pos) {
            const char *selector = nox_list_get_next(&target->css, &pos);
            if (!first)
                call += ", ";
            first = false;
            call += fill_script_quote(selector, selector ? -1 : 0);
        }
        call += "], ";
        call += fill_script_quote(text_of(&target->type), target->type.length);
        call += ", value, html, ";
        call += std::to_string(index);
        call += ")";
        if (content)
            *script += "  if (" + call + ") filled = true;\n";
        else
            *script += "  " + call + ";\n";
    }
}

bool sets_markup(const FillTemplate *fill)
{
    for (FillTarget *target : RecordRange<FillTarget>(&fill->targets))
        if (nox_string_icompare(&target->type, "innerhtml", -1) == 0)
            return true;
    return false;
}

// The value as inert markup, quoted, for the rules that set innerHTML; empty
// when no rule does or the value cannot be sanitised within the limit.
std::string sanitized_literal(const FillTemplate *fill, const nox_string *value)
{
    std::string html;
    if (sets_markup(fill) && value->text && value->length > 0 &&
        !sanitize_html(value->text, static_cast<size_t>(value->length), kPreparedContentLimit,
                       &html))
        html.clear();
    return fill_script_quote(html.data(), static_cast<int32_t>(html.size()));
}

} // namespace

std::string fill_script_quote(const char *text, int32_t length)
{
    if (!text)
        length = 0;
    else if (length < 0)
        length = static_cast<int32_t>(std::strlen(text));
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    std::string out = "\"";
    int32_t at = 0;
    while (at < length) {
        uint32_t code = utf8_next_code_point(bytes, length, &at);
        if (code >= 0x20 && code < 0x7F && code != '"' && code != '\\' && code != '<' &&
            code != '>') {
            out += static_cast<char>(code);
        } else if (code >= 0x10000) {
            code -= 0x10000;
            append_unit(&out, 0xD800 + (code >> 10));
            append_unit(&out, 0xDC00 + (code & 0x3FF));
        } else {
            append_unit(&out, code);
        }
    }
    out += '"';
    return out;
}

int32_t fill_script_index(const char *text)
{
    if (!text)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t number = 0;
    while (*text >= '0' && *text <= '9') {
        if (number <= INT32_MAX)
            number = number * 10 + (*text - '0');
        ++text;
    }
    if (negative)
        number = -number;
    if (number > INT32_MAX)
        return INT32_MAX;
    if (number < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(number);
}

std::string fill_script_build(const CmsSettings *cms, const ArticleRecord *article)
{
    std::string script = "(function () {\n";
    script += kPutFunction;
    script += "  var filled = false;\n  var value;\n  var html;\n";
    if (cms && article) {
        nox_string value;
        nox_string_init(&value);
        for (FillTemplate *fill : RecordRange<FillTemplate>(&cms->fill_templates)) {
            if (fill->field.length <= 0 || fill->targets.count <= 0)
                continue;
            // Unknown names give an empty value.
            lookup_article_field(article, fill->field.text, &value);
            script += "  value = " + fill_script_quote(text_of(&value), value.length) + ";\n";
            script += "  html = " + sanitized_literal(fill, &value) + ";\n";
            append_rule(&script, fill, fill_script_index(text_of(&value)),
                        nox_string_icompare(&fill->field, "content", -1) == 0);
        }
        nox_string_term(&value);
    }
    script += "  return filled;\n})()";
    return script;
}
