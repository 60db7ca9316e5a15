// One article from the data service: the form post, the reading of its JSON
// reply into the article record, and field lookup by name.
#include "article_fetch.h"

#include "lum_http.h"
#include "nox_array.h"
#include "text_encoding.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdio>
#include <cstring>

const ArticleFieldName kArticleFieldNames[kArticleFieldCount] = {
    {"hkey", "hkey"},           {"urlname", "urlname"},           {"quotetitle", "citetitle"},
    {"urltitle", "urltitle"},   {"subtitle", "subtitle"},         {"urltime", "urltime"},
    {"sitename", "sitename"},   {"srcname", "srcname"},           {"authors", "authors"},
    {"keywords", "keywords"},   {"abstract_content", "abstract"}, {"coverpic", "coverpic"},
    {"content", "content"},     {nullptr, "urlcontent"},          {"imageflag", "imageflag"},
    {"tableflag", "tableflag"}, {"catalog", "catalog"},           {"pagecount", "pagecount"},
    {"pageno", "pageno"},       {"pageurls", "pageurls"},         {"pagehkeys", "pagehkeys"},
};

namespace {

constexpr const char kAcceptEncodingLine[] = "Accept-Encoding:gzip, deflate";

bool ascii_iequal(const char *a, const char *b)
{
    if (!a || !b)
        return false;
    for (; *a && *b; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return *a == *b;
}

const char *text_of(const nox_string *text)
{
    return text->text ? text->text : "";
}

void empty(nox_string *text)
{
    nox_string_shrink(text, 0);
}

void set_text(nox_string *text, const char *value)
{
    nox_string_copy(text, value ? value : "", -1);
}

// "&name=" and an encoded copy of value. Should encoding run out of memory
// the value is left out rather than sent raw, where a stray "&" or "=" would
// change the form.
void append_encoded(nox_string *body, const char *name, const nox_string *value)
{
    nox_string copy;
    nox_string_init(&copy);
    nox_string_copy(&copy, text_of(value), value->length);
    nox_string_append(body, name, -1);
    if (encode_form_value(&copy))
        nox_string_append(body, text_of(&copy), copy.length);
    nox_string_term(&copy);
}

// The handle keeps every line it is given and the worker reuses one handle
// for all fetches, so the line is added only when the handle lacks it:
// memory stays bounded and the header still goes out once per request.
void ensure_accept_encoding(lum_http *http)
{
    const nox_array *lines = &http->option.user_headers;
    for (int32_t i = 0; i < lines->count; ++i) {
        const char *line = nox_array_get_at(lines, i);
        if (line && strcmp(line, kAcceptEncodingLine) == 0)
            return;
    }
    lum_http_set_user_header(http, kAcceptEncodingLine);
}

// Integer value of a retcode, truncated toward zero and clamped to 32 bits.
// NaN (only possible in a document built in memory) counts as -1, an error.
int32_t integer_value(double value)
{
    if (std::isnan(value))
        return -1;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Stores text into the field whose reply key is name, unless that field was
// already taken from this reply.
void store_member(ArticleRecord *article, bool *taken, const char *name, const char *text)
{
    nox_string *fields = article_fields(article);
    for (int i = 0; i < kArticleFieldCount; ++i) {
        if (!ascii_iequal(kArticleFieldNames[i].reply_key, name))
            continue;
        if (!taken[i]) {
            set_text(&fields[i], text);
            taken[i] = true;
        }
        return;
    }
}

// A number member as decimal text; times come in milliseconds. False for a
// value that has no sensible text (not finite, or too long for the buffer).
bool number_text(const cJSON *member, char (&buffer)[64])
{
    double value = member->valuedouble;
    if (ascii_iequal(member->string, "urltime") || ascii_iequal(member->string, "lasttime"))
        value /= 1000;
    if (!std::isfinite(value))
        return false;
    int written = snprintf(buffer, sizeof buffer, "%.0f", value);
    return written > 0 && static_cast<size_t>(written) < sizeof buffer;
}

} // namespace

void build_article_form(const char *tid, const ArticleRecord *article, nox_string *body)
{
    if (!body)
        return;
    empty(body);
    if (!article)
        return;
    // Every value is encoded: a tid or hkey holding "&" or "=" would add
    // fields of its own (hex values come out unchanged).
    nox_string tid_value;
    nox_string_init(&tid_value);
    nox_string_copy(&tid_value, tid ? tid : "", -1);
    nox_string_append(body, "ctype=2", -1);
    append_encoded(body, "&tid=", &tid_value);
    nox_string_term(&tid_value);
    append_encoded(body, "&urlname=", &article->urlname);
    if (!nox_string_is_empty(&article->hkey))
        append_encoded(body, "&hkey=", &article->hkey);
    if (!nox_string_is_empty(&article->urltitle))
        append_encoded(body, "&urltitle=", &article->urltitle);
    nox_string_append(body, "&automerge=1", -1);
}

int32_t read_reply(cJSON *document, ArticleRecord *article, nox_string *message)
{
    nox_string scratch;
    nox_string_init(&scratch);
    nox_string *out = message ? message : &scratch;
    empty(out);

    int32_t result = -1;
    const cJSON *retcode =
        cJSON_IsObject(document) ? cJSON_GetObjectItem(document, "retcode") : nullptr;
    const cJSON *data = cJSON_IsObject(document) ? cJSON_GetObjectItem(document, "data") : nullptr;
    if (!retcode) {
        set_text(out, kReplyBadFormat);
    } else if (cJSON_IsNumber(retcode) && integer_value(retcode->valuedouble) != 1) {
        const cJSON *retmsg = cJSON_GetObjectItem(document, "retmsg");
        if ((cJSON_IsString(retmsg) || cJSON_IsRaw(retmsg)) && retmsg->valuestring)
            set_text(out, retmsg->valuestring);
        result = integer_value(retcode->valuedouble);
    } else if (!data) {
        set_text(out, kReplyBadFormat);
    } else if (cJSON_IsArray(data) && data->child) {
        const cJSON *first = cJSON_GetArrayItem(data, 0);
        if (!cJSON_IsObject(first) || !article) {
            // An element that is not an object carries no fields: the reply
            // does not follow the format rather than being an empty article.
            set_text(out, kReplyBadFormat);
        } else {
            bool taken[kArticleFieldCount] = {};
            for (const cJSON *member = first->child; member; member = member->next) {
                if (!member->string)
                    continue;
                char number[64];
                if (cJSON_IsNumber(member)) {
                    if (number_text(member, number))
                        store_member(article, taken, member->string, number);
                } else if (cJSON_IsString(member) && member->valuestring) {
                    store_member(article, taken, member->string, member->valuestring);
                }
            }
            result = 0;
        }
    }
    // "data" that is not an array, or an empty array: -1 without a message.
    cJSON_Delete(document);
    nox_string_term(&scratch);
    return result;
}

int32_t fetch_article(const ServiceEndpoint *endpoint, ReprintTarget *target, lum_http *http)
{
    if (!endpoint || !target || !http)
        return -1;
    nox_string url, body, reply, message;
    nox_string_init(&url);
    nox_string_init(&body);
    nox_string_init(&reply);
    nox_string_init(&message);

    nox_string_copy(&url, text_of(&endpoint->home), endpoint->home.length);
    nox_string_append(&url, text_of(&endpoint->rtt_url), endpoint->rtt_url.length);
    build_article_form(text_of(&endpoint->tid), &target->article, &body);
    ensure_accept_encoding(http);

    int32_t result = lum_http_post(http, text_of(&url), text_of(&body), &reply);
    if (result != LUM_RESULT_OK) {
        target->state = kTargetHttpFailed;
        target->error_code = static_cast<int32_t>(
            static_cast<uint16_t>(LUM_STATUS_CODE(http->response.status_word)));
        if (target->error_code == 0)
            target->error_code = kUncodedFailureBase + result;
    } else {
        cJSON *document =
            reply.length > 0 ? cJSON_ParseWithLength(reply.text, reply.length) : nullptr;
        if (document) {
            result = read_reply(document, &target->article, &message);
        } else {
            set_text(&message, kReplyNotJson);
            result = -1;
        }
        target->state = kTargetFetched;
        if (result != 0) {
            target->state = kTargetRefused;
            target->error_code = result;
            nox_string_swap(&target->error_text, &message);
        }
    }
    nox_string_term(&url);
    nox_string_term(&body);
    nox_string_term(&reply);
    nox_string_term(&message);
    return result;
}

int32_t lookup_article_field(const ArticleRecord *article, const char *name, nox_string *out)
{
    if (!out)
        return 0;
    empty(out);
    if (!article || !name)
        return 0;
    const nox_string *fields = article_fields(article);
    for (int i = 0; i < kArticleFieldCount; ++i) {
        if (!ascii_iequal(kArticleFieldNames[i].lookup_name, name))
            continue;
        const nox_string *field = &fields[i];
        if (nox_string_is_empty(field))
            return 1;
        if (nox_string_copy(out, field->text, field->length) != field->length) {
            empty(out);
            return 0;
        }
        return 1;
    }
    return 0;
}
