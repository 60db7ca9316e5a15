// Character-set discovery (header, BOM, meta, uchardet) and iconv conversion.
#include "page_charset.h"

#include <uchardet/uchardet.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace {

// How far into the page a <meta> declaration is looked for.
constexpr size_t kMetaWindow = 8192;
// How much of the page detection reads: enough for a confident guess.
constexpr size_t kDetectWindow = 64 * 1024;

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Canonical iconv name of a declared charset; empty for nothing usable.
std::string canonical(std::string name)
{
    // Quotes and spaces are stripped, so "GBK" in quotes and " gbk" both match. The legacy Chinese
    // labels map to GB18030, which covers GB2312 and GBK, and an unlisted name is kept only if
    // iconv can open it.
    name = lower(name);
    name.erase(
        std::remove_if(name.begin(), name.end(),
                       [](char c) { return c == '"' || c == '\'' || isspace((unsigned char)c); }),
        name.end());
    if (name.empty())
        return "";
    if (name == "utf8" || name == "utf-8" || name == "unicode-1-1-utf-8")
        return "UTF-8";
    if (name == "gb2312" || name == "gbk" || name == "gb18030" || name == "x-gbk" ||
        name == "cp936" || name == "euc-cn" || name == "windows-936")
        return "GB18030";
    if (name == "big5" || name == "big5-hkscs" || name == "x-x-big5")
        return "BIG5-HKSCS";
    if (name == "iso-8859-1" || name == "latin1" || name == "us-ascii" || name == "ascii")
        return "WINDOWS-1252"; // what browsers read for these labels
    iconv_t probe = iconv_open("UTF-8", name.c_str());
    if (probe == reinterpret_cast<iconv_t>(-1))
        return "";
    iconv_close(probe);
    return name;
}

// The charset named by a <meta charset> or <meta http-equiv content> tag.
std::string meta_charset(const std::string &bytes)
{
    std::string head = lower(bytes.substr(0, kMetaWindow));
    // Both a meta charset attribute and an http-equiv content of "text/html; charset=gb2312"
    // match, because the search is for the word charset anywhere in the tag. The first usable name
    // wins, and a tag with no closing '>' inside the window ends the search.
    for (size_t at = head.find("<meta"); at != std::string::npos; at = head.find("<meta", at + 5)) {
        size_t end = head.find('>', at);
        if (end == std::string::npos)
            break;
        std::string tag = head.substr(at, end - at);
        size_t key = tag.find("charset");
        if (key == std::string::npos)
            continue;
        size_t value = key + 7;
        while (value < tag.size() && (tag[value] == ' ' || tag[value] == '='))
            ++value;
        while (value < tag.size() && (tag[value] == '"' || tag[value] == '\''))
            ++value;
        size_t stop = value;
        // The name ends at the first character that is not a letter, digit, '-', '_', ':' or '.',
        // so a closing quote or ';' is left out.
        while (stop < tag.size() && (isalnum((unsigned char)tag[stop]) || tag[stop] == '-' ||
                                     tag[stop] == '_' || tag[stop] == ':' || tag[stop] == '.'))
            ++stop;
        std::string name = canonical(tag.substr(value, stop - value));
        if (!name.empty())
            return name;
    }
    return "";
}

std::string bom_charset(const std::string &bytes)
{
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return "UTF-8";
    if (bytes.compare(0, 2, "\xFF\xFE") == 0)
        return "UTF-16LE";
    if (bytes.compare(0, 2, "\xFE\xFF") == 0)
        return "UTF-16BE";
    return "";
}

std::string detected_charset(const std::string &bytes)
{
    uchardet_t detector = uchardet_new();
    // GB18030 is the fallback both when no detector can be made and when its guess has no usable
    // iconv name.
    if (!detector)
        return "GB18030";
    uchardet_handle_data(detector, bytes.data(), std::min(bytes.size(), kDetectWindow));
    uchardet_data_end(detector);
    std::string name = canonical(uchardet_get_charset(detector));
    uchardet_delete(detector);
    return name.empty() ? "GB18030" : name;
}

// Whether the bytes plausibly are in a declared multi-byte set. UTF-8 is
// checked exactly; a legacy Chinese set is doubted only when the page is
// valid UTF-8 with non-ASCII text, the common mislabelling.
bool fits(const std::string &bytes, const std::string &charset)
{
    if (charset == "UTF-8")
        return is_valid_utf8(bytes);
    if (charset == "GB18030" || charset == "BIG5-HKSCS") {
        bool ascii =
            std::all_of(bytes.begin(), bytes.end(), [](char c) { return (c & 0x80) == 0; });
        // Pure ASCII fits any of these; otherwise bytes that are valid UTF-8 with high bytes are
        // taken as a mislabelled UTF-8 page and sent to detection.
        return ascii || !is_valid_utf8(bytes);
    }
    return true;
}

} // namespace

bool is_valid_utf8(const std::string &text)
{
    const auto *p = reinterpret_cast<const unsigned char *>(text.data());
    size_t n = text.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        size_t extra;
        uint32_t code;
        // ASCII bytes pass alone; lead bytes 80..BF and F8..FF fall to the last branch and fail.
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        // All of the lead byte's continuation bytes must lie inside the text.
        if (i + extra >= n)
            return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // The minimum for each length rejects overlong forms: C0 80 decodes to 0, below 0x80, and
        // fails; surrogates and values above U+10FFFF fail as well.
        static const uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string page_charset(const std::string &bytes, const std::string &header_charset)
{
    // A BOM overrides any declaration.
    std::string bom = bom_charset(bytes);
    if (!bom.empty())
        return bom;
    // Only the first declaration found decides: a header charset that does not fit goes straight
    // to detection, and the meta tag is not consulted.
    for (const std::string &declared : {canonical(header_charset), meta_charset(bytes)}) {
        if (!declared.empty())
            return fits(bytes, declared) ? declared : detected_charset(bytes);
    }
    // Undeclared pages that are valid UTF-8, pure ASCII included, are read as UTF-8.
    return is_valid_utf8(bytes) ? "UTF-8" : detected_charset(bytes);
}

bool page_to_utf8(const std::string &bytes, const std::string &charset, std::string &out)
{
    out.clear();
    size_t skip = 0;
    // The BOM is dropped so it never reaches the parsed text; page_charset gives these UTF-16
    // names only for a BOM, and that BOM's two bytes are skipped here.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 && charset == "UTF-8")
        skip = 3;
    else if ((charset == "UTF-16LE" || charset == "UTF-16BE") && bytes.size() >= 2)
        skip = 2;
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    // An unusable charset is read as UTF-8 instead and reported with false; the inner call passes
    // UTF-8, so it does not recurse again.
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        if (charset != "UTF-8")
            page_to_utf8(bytes, "UTF-8", out);
        return false;
    }
    // Reserves half again the input size, room for two-byte characters growing to three UTF-8
    // bytes.
    out.reserve(bytes.size() + bytes.size() / 2);
    char *in = const_cast<char *>(bytes.data()) + skip;
    size_t in_left = bytes.size() - skip;
    char buffer[16384];
    while (in_left > 0) {
        char *to = buffer;
        size_t to_left = sizeof buffer;
        // Output converted so far is kept before errors are checked; E2BIG only means the buffer
        // is full, so the loop drains it and goes on.
        size_t done = iconv(converter, &in, &in_left, &to, &to_left);
        out.append(buffer, to - buffer);
        if (done != static_cast<size_t>(-1))
            break;
        if (errno == E2BIG)
            continue;
        // An invalid or cut sequence: skip one byte and go on.
        ++in;
        --in_left;
        // Resetting the converter's shift state after a skipped byte lets stateful encodings
        // resume from a clean state.
        iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(converter);
    // True means the charset was usable, even when bad bytes were skipped along the way.
    return true;
}
