// Fuzzes the article sanitiser: whatever the markup, the result is valid
// UTF-8 within the limit and holds no element that can run, load or submit.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "html_sanitize.h"
#include "utf8_text.h"

namespace {

bool contains_ignoring_case(const std::string &text, const char *part)
{
    size_t length = std::char_traits<char>::length(part);
    for (size_t at = 0; at + length <= text.size(); ++at) {
        size_t i = 0;
        while (i < length && std::tolower(static_cast<unsigned char>(text[at + i])) == part[i])
            ++i;
        if (i == length)
            return true;
    }
    return false;
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool starts_with(const std::string &text, const char *prefix)
{
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Checks the attributes of one written tag (the text between < and >): no
// event handler, and addresses only of the web, mail or raster pictures.
bool tag_is_inert(const std::string &tag)
{
    size_t at = tag.find(' ');
    while (at != std::string::npos && at < tag.size()) {
        size_t equals = tag.find('=', at);
        if (equals == std::string::npos || equals + 1 >= tag.size() || tag[equals + 1] != '"')
            return false;
        size_t close = tag.find('"', equals + 2);
        if (close == std::string::npos)
            return false;
        std::string name = lower(tag.substr(at + 1, equals - at - 1));
        std::string value = lower(tag.substr(equals + 2, close - equals - 2));
        value.erase(0, value.find_first_not_of(" \t\n\r\f"));
        if (starts_with(name, "on"))
            return false;
        if ((name == "href" || name == "src" || name == "data-src" || name == "cite") &&
            !starts_with(value, "http://") && !starts_with(value, "https://") &&
            !starts_with(value, "mailto:") && !starts_with(value, "data:image/"))
            return false;
        at = close + 1 < tag.size() ? close + 1 : std::string::npos;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    // Up to four times the input: every byte may become an escape.
    const size_t limit = 4 * size + 64;
    std::string out;
    if (!sanitize_html(reinterpret_cast<const char *>(data), size, limit, &out))
        return 0;
    if (out.size() > limit || !utf8_is_valid(out.data(), out.size()))
        abort();
    for (const char *tag : {"<script", "<style", "<iframe", "<frame", "<object", "<embed", "<svg",
                            "<math", "<form", "<input", "<button", "<meta", "<link", "<base",
                            "<template", "<noscript", "<textarea", "<select", "<xmp"}) {
        if (contains_ignoring_case(out, tag))
            abort();
    }
    // Text never holds a raw "<", so every one opens a written tag or comment.
    for (size_t open = out.find('<'); open != std::string::npos; open = out.find('<', open + 1)) {
        if (out.compare(open, 4, "<!--") == 0) {
            open = out.find("-->", open);
            if (open == std::string::npos)
                abort();
            continue;
        }
        size_t close = out.find('>', open);
        if (close == std::string::npos || !tag_is_inert(out.substr(open + 1, close - open - 1)))
            abort();
    }
    return 0;
}
