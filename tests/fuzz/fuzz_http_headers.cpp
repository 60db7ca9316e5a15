// Fuzzes the response header block parser and the status dispatch. The first
// byte sets the options dispatch looks at; the rest is the header text.
#include <cstdint>

#include "lum_http_internal.h"
#include "lum_session.h"
#include "lum_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Inputs must hold at least the option byte, and the 64 KiB cap keeps the header length well
    // inside the int32_t passed to nox_string_copy below.
    if (size < 1 || size > (1 << 16))
        return 0;
    lum_session session;
    lum_session_init(&session);
    lum_http http;
    lum_http_init(&http);
    http.session = &session;
    lum_url_parse(&http.url, "http://www.example.com:8080/dir/page.html");
    // Bits of the first byte: 0-1 type filter mode (0 to 3), 2 soap, 3 always_compare_time, 4
    // accept_server_error, 5 text_limit, 6 conditional; bit 7 is unused. For 0x45, mode is 1, soap
    // 1 and conditional 1.
    http.option.type_filter_mode = data[0] & 3;
    http.option.soap = (data[0] >> 2) & 1;
    http.option.always_compare_time = (data[0] >> 3) & 1;
    http.option.accept_server_error = (data[0] >> 4) & 1;
    http.option.text_limit = (data[0] >> 5) & 1;
    http.conditional = (data[0] >> 6) & 1;

    lum_http_response *response = &http.response;
    nox_string_copy(&response->header, reinterpret_cast<const char *>(data + 1), int32_t(size - 1));
    lum_http_header_end(response->header.text, response->header.length, 0);
    lum_http_parse_headers(&http);
    lum_http_dispatch(&http);
    lum_http_size_limit(&http);
    nox_string value;
    nox_string_init(&value);
    lum_http_parameter(response->header.text, response->header.length, "charset", &value);
    nox_string_term(&value);

    lum_http_term(&http);
    lum_session_term(&session);
    return 0;
}
