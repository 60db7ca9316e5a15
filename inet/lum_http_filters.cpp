// Status dispatch and the content filters of a GET or POST response: type
// check against the caller's MIME list and type table, size limits, and the
// unchanged-since-last-fetch checks.
#include <cstring>

#include "lum_http_internal.h"
#include "lum_text.h"

namespace {

// Bodies below this length compare modification times, not lengths.
constexpr int32_t small_body = 8192;

bool is_text_type(const nox_string *type_name)
{
    return type_name->length == 0 || nox_string_compare(type_name, "TEXT", 4) == 0;
}

uint32_t success_class(const lum_http *http)
{
    return http->conditional ? LUM_CLASS_FETCHED_CONDITIONAL : LUM_CLASS_FETCHED;
}

int32_t refuse(lum_http *http, uint32_t code)
{
    return lum_http_fail(http, LUM_CLASS_REFUSED, code, LUM_RESULT_REFUSED);
}

int32_t pass(lum_http *http)
{
    http->response.status_word = LUM_STATUS_WORD(success_class(http), 0);
    return LUM_RESULT_OK;
}

// The extension of one part of a name or URL: after the last "." of the
// last "/" segment, up to the first "&".
void extension_of_part(const char *part, int32_t length, nox_string *extension)
{
    int32_t segment = 0;
    for (int32_t i = 0; i < length; ++i)
        if (part[i] == '/')
            segment = i + 1;
    int32_t dot = -1;
    for (int32_t i = segment; i < length; ++i)
        if (part[i] == '.')
            dot = i;
    nox_string_shrink(extension, 0);
    if (dot < 0)
        return;
    int32_t end = dot + 1;
    while (end < length && part[end] != '&')
        ++end;
    nox_string_copy(extension, part + dot + 1, end - dot - 1);
}

// The extension of the file name, else of the URL before its "?", else of
// the query; lower case.
void find_extension(lum_http *http, nox_string *extension)
{
    const nox_string *file_name = &http->response.file_name;
    if (file_name->length > 0) {
        extension_of_part(file_name->text, file_name->length, extension);
    } else {
        const nox_string *url = &http->url.full;
        const char *text = url->text ? url->text : "";
        int32_t query = 0;
        while (query < url->length && text[query] != '?')
            ++query;
        extension_of_part(text, query, extension);
        if (extension->length == 0 && query < url->length)
            extension_of_part(text + query + 1, url->length - query - 1, extension);
    }
    nox_string_make_lower(extension);
}

const lum_type *type_record(const lum_http *http, const nox_string *extension)
{
    if (extension->length == 0)
        return nullptr;
    return reinterpret_cast<const lum_type *>(
        nox_hash_get(http->type_table, extension->text, extension->length));
}

// Fills the extension and type name; false when the type is refused.
bool type_check(lum_http *http)
{
    lum_http_response *response = &http->response;
    find_extension(http, &response->extension);
    nox_string_shrink(&response->type_name, 0);
    if (!http->mime_list || !http->type_table)
        return true;
    if (!type_record(http, &response->extension)) {
        const lum_mime *entry = lum_mime_list_find(http->mime_list, &response->content_type);
        if (entry)
            nox_string_copy(&response->extension, entry->second.text, entry->second.length);
    }
    const lum_type *record = type_record(http, &response->extension);
    if (record && record->second.length > 0)
        nox_string_copy(&response->type_name, record->second.text, record->second.length);
    if (response->type_name.length > 0)
        return true;
    return http->option.soap || http->option.type_filter_mode != 1;
}

// The entity tag decides when the response has one; otherwise small or text
// bodies compare modification times and large typed bodies lengths.
uint32_t unchanged_code(const lum_http *http)
{
    const lum_http_response *response = &http->response;
    if (response->etag.length > 0)
        return nox_string_compare(&response->etag, http->previous_etag.text,
                                  http->previous_etag.length) == 0
                   ? LUM_CODE_ETAG_UNCHANGED
                   : 0;
    if (http->option.always_compare_time || response->content_length < small_body ||
        is_text_type(&response->type_name))
        return http->previous_time != 0 && http->previous_time == response->modified
                   ? LUM_CODE_TIME_UNCHANGED
                   : 0;
    return response->content_length == http->previous_length ? LUM_CODE_LENGTH_UNCHANGED : 0;
}

int32_t content_filters(lum_http *http)
{
    if (!type_check(http))
        return refuse(http, http->response.type_name.length == 0 ? LUM_CODE_TYPE_UNKNOWN
                                                                 : LUM_CODE_TYPE_REFUSED);
    int64_t limit = lum_http_size_limit(http);
    if (limit > 0 && limit < http->response.content_length)
        return refuse(http, LUM_CODE_TOO_BIG);
    uint32_t unchanged = unchanged_code(http);
    if (unchanged)
        return refuse(http, unchanged);
    return pass(http);
}

bool is_redirect(const lum_http_response *response)
{
    int32_t status = response->status;
    return status == 301 || status == 302 || status == 303 || status == 307 ||
           (status == 300 && response->location.length > 0);
}

} // namespace

extern "C" {

int64_t lum_http_size_limit(const lum_http *http)
{
    const lum_http_option *option = &http->option;
    if (option->type_filter_mode == 0 || option->soap)
        return 0;
    int32_t kib =
        is_text_type(&http->response.type_name) ? option->text_limit : option->other_limit;
    // A negative limit is taken as none, like 0.
    return kib > 0 ? static_cast<int64_t>(kib) * 1024 : 0;
}

int32_t lum_http_check_status(lum_http *http)
{
    int32_t status = http->response.status;
    if (status >= 100 && status <= 599)
        return LUM_RESULT_OK;
    uint32_t code = status < 0 ? LUM_CODE_BAD_STATUS_LINE : LUM_CODE_UNKNOWN_STATUS;
    return lum_http_fail(http, LUM_CLASS_PROTOCOL, code, LUM_RESULT_REFUSED);
}

int32_t lum_http_dispatch(lum_http *http)
{
    lum_http_response *response = &http->response;
    int32_t status = response->status;
    int32_t result = lum_http_check_status(http);
    if (result != LUM_RESULT_OK)
        return result;
    if (is_redirect(response))
        return type_check(http) ? pass(http) : refuse(http, LUM_CODE_TYPE_REFUSED);
    bool accepted_error = status >= 500 && http->option.accept_server_error == 1;
    if ((status >= 200 && status <= 299) || accepted_error || status == 300)
        return content_filters(http);
    if (status == 304)
        return refuse(http, LUM_CODE_NOT_MODIFIED);
    return lum_http_fail(http, LUM_CLASS_PROTOCOL,
                         LUM_CODE_HTTP_STATUS + static_cast<uint32_t>(status), LUM_RESULT_REFUSED);
}

} // extern "C"
