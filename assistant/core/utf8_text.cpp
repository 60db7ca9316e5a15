// UTF-8 decoding and repair.
#include "utf8_text.h"

#include <climits>

namespace {

// Describes one multi-byte form: how many continuation bytes follow the lead, the payload bits the
// lead carries, and the smallest code point that length may encode, so that overlong encodings can
// be refused.
struct SequenceShape {
    int32_t extra;
    uint32_t bits;
    uint32_t minimum;
};

// Leads 0xC0 and 0xC1 are left out because they could only encode overlong two-byte forms, and
// 0xF5 and above because they would start values above U+10FFFF; continuation bytes 0x80-0xBF also
// give false. For example, 0xE2 gives {2, 0x02, 0x800}.
bool shape_of(unsigned char lead, SequenceShape *shape)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        *shape = {1, lead & 0x1Fu, 0x80};
    else if (lead >= 0xE0 && lead <= 0xEF)
        *shape = {2, lead & 0x0Fu, 0x800};
    else if (lead >= 0xF0 && lead <= 0xF4)
        *shape = {3, lead & 0x07u, 0x10000};
    else
        return false;
    return true;
}

} // namespace

uint32_t utf8_next_code_point(const unsigned char *text, int32_t end, int32_t *at)
{
    unsigned char lead = text[*at];
    if (lead < 0x80) {
        *at += 1;
        return lead;
    }
    SequenceShape shape;
    // A lead needs extra more bytes before end: with *at 8, end 10 and extra 2, 10 - 8 <= 2 holds,
    // so the cut-off sequence gives U+FFFD and moves one byte.
    if (!shape_of(lead, &shape) || end - *at <= shape.extra) {
        *at += 1;
        return kReplacementCharacter;
    }
    uint32_t code = shape.bits;
    for (int32_t i = 1; i <= shape.extra; ++i) {
        unsigned char next = text[*at + i];
        // Only the lead is consumed, so the byte that broke the sequence is decoded again on the
        // next call, as its own start.
        if ((next & 0xC0) != 0x80) {
            *at += 1;
            return kReplacementCharacter;
        }
        code = (code << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, under the minimum 0x800, so it is overlong; F4 90 80 80 decodes to
    // 0x110000, above the largest code point; ED A0 80 decodes to 0xD800, a surrogate.
    if (code < shape.minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        *at += 1;
        return kReplacementCharacter;
    }
    *at += shape.extra + 1;
    return code;
}

// Writes the shortest form without checking code; callers here pass only decoded code points or
// U+FFFD.
void utf8_append(std::string *out, uint32_t code)
{
    if (code < 0x80) {
        *out += static_cast<char>(code);
    } else if (code < 0x800) {
        *out += static_cast<char>(0xC0 | (code >> 6));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        *out += static_cast<char>(0xE0 | (code >> 12));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out += static_cast<char>(0xF0 | (code >> 18));
        *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Positions are 32-bit like every text length of the toolkit: a text over
// 2 GiB (nothing the program holds comes near it) gives an empty result.
std::string utf8_repaired(const char *text, size_t length)
{
    std::string out;
    // A null pointer or a length over INT32_MAX gives the empty string rather than partial output.
    if (!text || length > static_cast<size_t>(INT32_MAX))
        return out;
    out.reserve(length);
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    const int32_t end = static_cast<int32_t>(length);
    int32_t at = 0;
    while (at < end) {
        int32_t start = at;
        uint32_t code = utf8_next_code_point(bytes, end, &at);
        // A genuine U+FFFD in the input (EF BF BD) advances three bytes and is copied as it
        // stands, so only a one-byte advance with U+FFFD marks an invalid byte. Each such byte
        // becomes three output bytes, so reserve(length) is only a starting size.
        if (code == kReplacementCharacter && at - start == 1)
            utf8_append(&out, code);
        else
            out.append(text + start, static_cast<size_t>(at - start));
    }
    return out;
}

bool utf8_is_valid(const char *text, size_t length)
{
    // A null pointer counts as valid only with length 0; an oversized text is reported invalid.
    if (!text || length > static_cast<size_t>(INT32_MAX))
        return length == 0;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    const int32_t end = static_cast<int32_t>(length);
    int32_t at = 0;
    while (at < end) {
        int32_t start = at;
        if (utf8_next_code_point(bytes, end, &at) == kReplacementCharacter && at - start == 1)
            return false;
    }
    return true;
}
