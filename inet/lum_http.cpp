// The HTTP client handle: set-up and release, options and caller header
// lines, and the request sequence shared by GET, POST and HEAD.
#include <cstring>

#include "lum_http_internal.h"
#include "lum_http_wait.h"
#include "lum_text.h"
#include "lum_tls_connection.h"
#include "lum_url.h"
#include "nox_memory.h"

namespace {

// Selects both the verb sent and how the answer is read: HEAD reads only the response head and
// leaves the body alone.
enum class method { get, post, head };

// make_redirect_page appends each piece with sizeof minus one, so the terminating zero is never
// copied into the body.
const char redirect_head[] = "<HTML><HEAD><TITLE>url redirect</TITLE>\r\n";
const char redirect_refresh[] = "<meta http-equiv=\"refresh\" content=\"0;url=";
const char redirect_tail[] = "\">\r\n</HEAD><BODY></BODY></HTML>\r\n";

const char *method_name(method kind)
{
    // Any value other than get or post yields "HEAD".
    return kind == method::get ? "GET" : kind == method::post ? "POST" : "HEAD";
}

// The option defaults, TLS fields aside.
void set_option_defaults(lum_http_option *option)
{
    // Option strings and the header array are not touched here; lum_http_option_reset releases
    // them right after calling this.
    option->reserved1 = 0;
    option->http11 = 0;
    option->text_limit = 0;
    option->other_limit = 0;
    option->reserved2 = 0;
    option->always_compare_time = 0;
    option->reserved3 = 0;
    // Read by lum_http_connect only when proxy_host is non-empty.
    option->proxy_port = 80;
    option->type_filter_mode = 0;
    option->request_body = nullptr;
    option->soap = 0;
    option->reserved4[0] = 0;
    option->reserved4[1] = 0;
    option->accept_server_error = 1;
}

void release_option_texts(lum_http_option *option)
{
    nox_string *texts[] = {&option->user,       &option->password,   &option->referer,
                           &option->proxy_host, &option->proxy_user, &option->proxy_password};
    for (nox_string *text : texts)
        nox_string_term(text);
    nox_array_term(&option->user_headers);
}

void clear_conditions(lum_http *http)
{
    // Conditions apply to a single request: finish_request calls this after every request,
    // whatever its result.
    http->conditional = 0;
    http->previous_length = 0;
    http->previous_time = 0;
    nox_string_shrink(&http->previous_etag, 0);
}

// The body becomes a page that refreshes to the location at once.
void make_redirect_page(lum_http_response *response, nox_string *body)
{
    const nox_string *location = &response->location;
    // Whatever body was received is replaced by the page.
    nox_string_shrink(body, 0);
    // One reservation for all four appends; the three sizeof terms count their terminators, so
    // this is three bytes more than the page needs.
    lum_string_reserve(body, static_cast<int64_t>(sizeof redirect_head) + sizeof redirect_refresh +
                                 sizeof redirect_tail + location->length);
    nox_string_append(body, redirect_head, sizeof redirect_head - 1);
    nox_string_append(body, redirect_refresh, sizeof redirect_refresh - 1);
    nox_string_append(body, location->text, location->length);
    nox_string_append(body, redirect_tail, sizeof redirect_tail - 1);
    nox_string_copy(&response->content_type, "text/html", 9);
}

// A header line: a name without white space, optional blanks, ":" and any
// value. Control bytes (CR and LF above all) are refused anywhere in it, so
// no line can be smuggled into the request.
bool is_header_line(const char *line)
{
    if (lum_text_has_control(line, -1))
        return false;
    // The name runs to the first ':' or blank. For "X-Id : 5" the name is "X-Id", the blank is
    // skipped and ':' follows, so it is accepted; ":v" has an empty name and "X Id:v" finds 'I'
    // after the blank, so both are refused.
    size_t name = 0;
    while (line[name] && line[name] != ':' && line[name] != ' ')
        ++name;
    if (name == 0)
        return false;
    size_t at = name;
    while (line[at] == ' ')
        ++at;
    return line[at] == ':';
}

// Connects, sends and reads: the part of a request its deadline covers.
int32_t exchange(lum_http *http, method kind, nox_string *body)
{
    // Each step runs only if the one before succeeded, so the first failure's result is the one
    // returned.
    int32_t result = lum_http_connect(http);
    if (result == LUM_RESULT_OK)
        result = lum_http_send(http);
    if (result == LUM_RESULT_OK)
        result =
            kind == method::head ? lum_http_read_head(http) : lum_http_read_response(http, body);
    return result;
}

int32_t run_request(lum_http *http, method kind, const char *url, nox_string *body)
{
    lum_http_response_reset(&http->response);
    // A null URL is parsed as an empty string rather than dereferenced.
    int32_t result = lum_url_parse(&http->url, url ? url : "");
    if (result != LUM_RESULT_OK) {
        // The parser's own result is added to LUM_CODE_URL, so each kind of parse failure gets its
        // own code in the status word.
        lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_URL + static_cast<uint32_t>(result),
                      result);
        return result;
    }
    result = lum_http_build_request(http, method_name(kind));
    if (result != LUM_RESULT_OK)
        return result;

    // The deadline covers only the exchange: URL parsing and request building happen before it
    // starts. Whatever start returned is handed back to stop on every path.
    lum_deadline previous = lum_deadline_start(http);
    result = exchange(http, kind, body);
    // Whichever step the deadline cut short, the request reports it alike.
    if (result != LUM_RESULT_OK && lum_deadline_ran_out(http))
        result = lum_http_fail(http, LUM_CLASS_CONNECTION, LUM_CODE_DEADLINE, LUM_RESULT_TIMEOUT);
    lum_deadline_stop(previous);
    // A successful GET or POST with a Location header gets the refresh page as its body.
    if (result == LUM_RESULT_OK && kind != method::head && http->response.location.length > 0)
        make_redirect_page(&http->response, body);
    // Any failure closes the connection so no half-used socket or TLS session is left open.
    if (result != LUM_RESULT_OK)
        invalidate_persistent(http);
    return result;
}

// Every request ends the same way, whatever happened.
void finish_request(lum_http *http)
{
    clear_conditions(http);
    lum_url_empty(&http->url);
    lum_request_reset(&http->request);
}

int32_t request(lum_http *http, method kind, const char *url, nox_string *body)
{
    if (!http)
        return LUM_RESULT_NO_HANDLE;
    // A caller without a body string still gets a complete request.
    nox_string scratch;
    nox_string_init(&scratch);
    // GET and POST empty the output first; for HEAD it is left as it is.
    nox_string *output = body ? body : &scratch;
    if (kind != method::head)
        nox_string_shrink(output, 0);
    int32_t result = run_request(http, kind, url, output);
    finish_request(http);
    // The scratch string is released only after finish_request, on every path.
    nox_string_term(&scratch);
    return result;
}

} // namespace

extern "C" {

int32_t lum_http_fail(lum_http *http, uint32_t status_class, uint32_t code, int32_t result)
{
    // The result is passed through unchanged, so a caller can fail and return in one statement.
    http->response.status_word = LUM_STATUS_WORD(status_class, code);
    return result;
}

void LUM_API lum_http_init(lum_http *http)
{
    if (!http)
        return;
    // Zeroing leaves strings, arrays and the caller pointers empty, and deadline_ms at 0, which
    // means no deadline.
    memset(http, 0, sizeof *http);
    set_option_defaults(&http->option);
    // Set here rather than in set_option_defaults, so lum_http_option_reset keeps the TLS version.
    http->option.tls_protocol = 3;
    http->socket = static_cast<nox_socket *>(nox_malloc(sizeof(nox_socket)));
    nox_socket_init(http->socket);
    http->url.port = 80;
    lum_request_init(&http->request);
    lum_http_response_reset(&http->response);
    // The element pool's block size is set to the entry size only when the hash made a pool.
    nox_hash_init(&http->dns, 1, 1);
    if (http->dns.element_pool)
        http->dns.element_pool->block_size = sizeof(lum_dns_entry);
}

void LUM_API lum_http_term(lum_http *http)
{
    if (!http)
        return;
    // Must come first: closing uses http->tls and http->socket, which are released below.
    invalidate_persistent(http);
    lum_tls_free_context(http);
    nox_free(http->socket);
    // Cleared so the freed socket is not used again through the handle.
    http->socket = nullptr;
    release_option_texts(&http->option);
    nox_string_term(&http->previous_etag);
    lum_url_clear(&http->url);
    lum_request_term(&http->request);
    nox_stream_term(&http->buffer);
    lum_http_response_term(&http->response);
    lum_http_destroy_dns(http);
    nox_hash_term(&http->dns);
}

void LUM_API lum_http_option_reset(lum_http *http)
{
    if (!http)
        return;
    // The texts are released and the user headers emptied; the TLS fields keep their values.
    set_option_defaults(&http->option);
    release_option_texts(&http->option);
}

int32_t LUM_API lum_http_set_user_header(lum_http *http, const char *line)
{
    if (!http || !line || !is_header_line(line))
        return 0;
    // Stored whole and sent with every later request until the options are reset.
    nox_array_append(&http->option.user_headers, line, -1);
    return 1;
}

int32_t LUM_API lum_http_get(lum_http *http, const char *url, nox_string *body)
{
    return request(http, method::get, url, body);
}

int32_t LUM_API lum_http_post(lum_http *http, const char *url, const char *request_body,
                              nox_string *body)
{
    if (!http)
        return LUM_RESULT_NO_HANDLE;
    // Not owned and set for this call only; clearing it afterwards keeps a later GET from carrying
    // the body.
    http->option.request_body = request_body;
    int32_t result = request(http, method::post, url, body);
    http->option.request_body = nullptr;
    return result;
}

int32_t LUM_API lum_http_head(lum_http *http, const char *url)
{
    return request(http, method::head, url, nullptr);
}

lum_http_response *LUM_API lum_http_get_response(lum_http *http)
{
    // A null handle yields null.
    return http ? &http->response : nullptr;
}

} // extern "C"
