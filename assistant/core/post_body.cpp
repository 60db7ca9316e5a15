// Template expansion and the body of a direct CMS post.
#include "post_body.h"

#include "article_fetch.h"
#include "nox_memory.h"
#include "text_encoding.h"

#include <cstring>

namespace {

constexpr int32_t kMarkerLength = sizeof kTemplateMarker - 1;
constexpr char kCrLf[] = "\r\n";

// Stands in for a missing article so that article names keep their priority
// over classData pairs of the same name.
const ArticleRecord kNoArticle = {};

void clear(nox_string *text)
{
    nox_string_shrink(text, 0);
}

void append(nox_string *out, const char *text, int32_t length)
{
    if (length > 0)
        nox_string_append(out, text, length);
}

void append(nox_string *out, const char *text)
{
    nox_string_append(out, text, -1);
}

void append(nox_string *out, const nox_string *text)
{
    append(out, text->text, text->length);
}

bool is_charset(const char *charset, const char *name)
{
    return charset && nox_mem_icmp(charset, static_cast<int32_t>(strlen(charset)), name,
                                   static_cast<int32_t>(strlen(name))) == 0;
}

bool contains(const nox_string *text, const char *part)
{
    return nox_string_find(text, part, static_cast<int32_t>(strlen(part))) >= 0;
}

// First index of pattern in data[start, length), -1 when absent.
int32_t find_from(const char *data, int32_t length, int32_t start, const char *pattern,
                  int32_t pattern_length)
{
    if (start >= length)
        return -1;
    int32_t at = nox_mem_str(data + start, length - start, pattern, pattern_length);
    return at < 0 ? -1 : at + start;
}

// Value of the marker named by name (length bytes) into value: the article
// field first, then the CMS value. False (value empty) when neither knows it.
bool lookup_marker(const ArticleRecord *article, const CmsSettings *cms, const char *name,
                   int32_t length, nox_string *value)
{
    clear(value);
    // A name with a zero byte in it would be cut short by the lookups and
    // match a name it is not: it names nothing.
    if (length > 0 && memchr(name, 0, static_cast<size_t>(length)))
        return false;
    nox_string key;
    nox_string_init(&key);
    nox_string_copy(&key, name, length);
    const char *key_text = key.text ? key.text : "";
    bool found = lookup_article_field(article ? article : &kNoArticle, key_text, value) == 1 ||
                 lookup_cms_value(cms, key_text, value) == 1;
    nox_string_term(&key);
    if (!found)
        clear(value);
    return found;
}

void expand_into(const ArticleRecord *article, const CmsSettings *cms, const char *charset,
                 const char *text, int32_t length, nox_string *out)
{
    bool to_gb = is_charset(charset, "GB18030");
    bool complete_marker = false;
    nox_string value;
    nox_string_init(&value);
    int32_t pos = 0;
    while (pos < length) {
        int32_t at = find_from(text, length, pos, kTemplateMarker, kMarkerLength);
        if (at < 0) {
            append(out, text + pos, length - pos);
            break;
        }
        append(out, text + pos, at - pos);
        int32_t name_start = at + kMarkerLength;
        int32_t close = find_from(text, length, name_start, "}", 1);
        if (close < 0)
            break; // unterminated marker: it and everything after it are dropped
        complete_marker = true;
        if (lookup_marker(article, cms, text + name_start, close - name_start, &value)) {
            // Article fields and request values are UTF-8.
            if (to_gb)
                to_gb18030("UTF-8", &value);
            append(out, &value);
        }
        pos = close + 1;
    }
    nox_string_term(&value);
    // A template without markers is GB18030 text from the configuration.
    if (!complete_marker && !nox_string_is_empty(out) && is_charset(charset, "UTF-8"))
        to_utf8("GB18030", out);
}

// The configured value of param expanded and cut to its byte limit.
void param_value(const NameValue *param, const ArticleRecord *article, const CmsSettings *cms,
                 const char *charset, nox_string *value)
{
    expand_template(article, cms, charset, param->value.text, param->value.length, value);
    // The limit counts bytes, as the CMS does; a multi-byte character may be cut.
    if (param->len > 0 && value->length > param->len)
        nox_string_left(value, param->len);
}

void multipart_body(const PostConfig *config, const CmsSettings *cms, const ArticleRecord *article,
                    const char *charset, nox_string *out)
{
    static const char kBoundaryKey[] = "boundary=";
    nox_string boundary;
    nox_string_init(&boundary);
    int32_t at = nox_string_find(&config->posttype, kBoundaryKey, sizeof kBoundaryKey - 1);
    if (at >= 0) {
        nox_string_mids_string(&config->posttype, at + int32_t(sizeof kBoundaryKey - 1), &boundary);
        nox_string_trim(&boundary);
    }
    if (nox_string_is_empty(&boundary))
        nox_string_copy(&boundary, kDefaultBoundary, -1);

    nox_string value;
    nox_string_init(&value);
    for (const NameValue *param : RecordRange<const NameValue>(&config->postparams)) {
        param_value(param, article, cms, charset, &value);
        append(out, "--");
        append(out, &boundary);
        append(out, kCrLf);
        append(out, "Content-Disposition: form-data; ");
        append(out, "name=\"");
        append(out, &param->name);
        append(out, "\"\r\n\r\n");
        append(out, &value);
        append(out, kCrLf);
    }
    append(out, "--");
    append(out, &boundary);
    append(out, "--");
    nox_string_term(&value);
    nox_string_term(&boundary);
}

void form_body(const PostConfig *config, const CmsSettings *cms, const ArticleRecord *article,
               const char *charset, nox_string *out)
{
    nox_string value;
    nox_string_init(&value);
    for (const NameValue *param : RecordRange<const NameValue>(&config->postparams)) {
        param_value(param, article, cms, charset, &value);
        encode_form_value(&value);
        append(out, &param->name);
        append(out, "=");
        append(out, &value);
        append(out, "&");
    }
    nox_string_term(&value);
    if (out->text && out->length > 0 && out->text[out->length - 1] == '&')
        nox_string_shrink(out, out->length - 1);
}

} // namespace

int32_t lookup_cms_value(const CmsSettings *cms, const char *name, nox_string *out)
{
    if (!out)
        return 0;
    const nox_string *source = nullptr;
    if (cms && name) {
        int32_t length = static_cast<int32_t>(strlen(name));
        if (nox_mem_icmp(name, length, "username", 8) == 0) {
            source = &cms->account_name;
        } else if (nox_mem_icmp(name, length, "password", 8) == 0) {
            source = &cms->account_password;
        } else {
            for (const NameValue *pair : RecordRange<const NameValue>(&cms->class_data)) {
                if (nox_string_icompare(&pair->name, name, length) == 0) {
                    source = &pair->value;
                    break;
                }
            }
        }
    }
    clear(out);
    if (!source)
        return 0;
    append(out, source);
    return 1;
}

void expand_template(const ArticleRecord *article, const CmsSettings *cms, const char *charset,
                     const char *template_text, int32_t length, nox_string *out)
{
    if (!out)
        return;
    if (!template_text || length <= 0) {
        clear(out);
        return;
    }
    // A template that lies in out's own buffer would be overwritten (or
    // freed by growth) while it is read: expand from a copy.
    if (out->text && template_text >= out->text && template_text <= out->text + out->capacity) {
        nox_string copy;
        nox_string_init(&copy);
        nox_string_copy(&copy, template_text, length);
        clear(out);
        expand_into(article, cms, charset, copy.text, copy.length, out);
        nox_string_term(&copy);
        return;
    }
    clear(out);
    expand_into(article, cms, charset, template_text, length, out);
}

void build_post_body(const PostConfig *config, const CmsSettings *cms, const ArticleRecord *article,
                     nox_string *out)
{
    if (!out)
        return;
    clear(out);
    if (!config)
        return;
    const char *charset = config->charset.text;
    if (!nox_string_is_empty(&config->postmodule_text)) {
        expand_template(article, cms, charset, config->postmodule_text.text,
                        config->postmodule_text.length, out);
        return;
    }
    if (contains(&config->posttype, "multipart/form-data") && config->postparams.count > 0) {
        multipart_body(config, cms, article, charset, out);
        return;
    }
    // Such bodies come only from a body template.
    if (contains(&config->posttype, "application/json") || contains(&config->posttype, "text/xml"))
        return;
    form_body(config, cms, article, charset, out);
}
