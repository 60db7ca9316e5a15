// Fuzzes the Set-Cookie parser and the store rule: each input line is a
// Set-Cookie value stored into one jar for a host and path taken from the
// first line; the Cookie header is built afterwards.
#include <cstdint>
#include <string>

#include "lum_cookie_jar.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::string text(reinterpret_cast<const char *>(data), size);
    std::string host = "www.example.com";
    std::string path = "/a/b/c";
    size_t start = 0;
    size_t newline = text.find('\n');
    if (newline != std::string::npos && text.compare(0, 5, "HOST ") == 0) {
        std::string first = text.substr(5, newline - 5);
        size_t space = first.find(' ');
        host = first.substr(0, space);
        path = space == std::string::npos ? "/" : first.substr(space + 1);
        start = newline + 1;
    }

    lum_session session;
    lum_session_init(&session);
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string value = text.substr(start, end - start);
        lum_cookie_store(&session, host.c_str(), 80, path.c_str(), value.c_str());
        start = end + 1;
    }
    nox_string header;
    nox_string_init(&header);
    lum_cookie_build(&session, host.c_str(), 80, path.c_str(), 0, &header);
    lum_cookie_build(&session, host.c_str(), 443, path.c_str(), 1, &header);
    nox_string_term(&header);
    lum_session_term(&session);
    return 0;
}
