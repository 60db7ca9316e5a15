// Fuzzes the URL parser: one parse into a fresh record, then a second parse
// of the same text into the reused record, which must agree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "lum_url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    lum_url url = {};
    int32_t first = lum_url_parse(&url, text.c_str());
    int32_t second = lum_url_parse(&url, text.c_str());
    if (first != second)
        abort();
    if (first == LUM_URL_OK && (url.port < 0 || url.port > 65535 || url.host.length == 0))
        abort();
    lum_url_clear(&url);
    return 0;
}
