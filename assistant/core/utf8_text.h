// Decoding UTF-8 one code point at a time, and repairing text that is not
// valid UTF-8, for consumers that reject such bytes (JSON readers, the HTML
// parser, JavaScript literals).
#ifndef CORVANA_UTF8_TEXT_H
#define CORVANA_UTF8_TEXT_H

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kReplacementCharacter = 0xFFFD;

// Decodes the sequence at text[*at] (end bytes in all) and moves *at past
// it; a byte that does not start a valid, shortest-form sequence gives
// U+FFFD and moves one byte.
uint32_t utf8_next_code_point(const unsigned char *text, int32_t end, int32_t *at);

// Appends code as UTF-8.
void utf8_append(std::string *out, uint32_t code);

// text with every invalid byte replaced by U+FFFD; valid text is unchanged.
std::string utf8_repaired(const char *text, size_t length);

// Whether text is valid UTF-8 throughout.
bool utf8_is_valid(const char *text, size_t length);

#endif
