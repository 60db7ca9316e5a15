// Fuzzes the HTTP date parser.
#include <cstdint>
#include <string>

#include "lum_date.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    lum_http_atotm(text.c_str());
    return 0;
}
