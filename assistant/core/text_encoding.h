// Text services: the form-value encoder and character-set conversions over
// iconv. Each works in place on one toolkit string.
#ifndef CORVANA_TEXT_ENCODING_H
#define CORVANA_TEXT_ENCODING_H

#include "nox_string.h"

#include <cstdint>

// Makes the string a value that may stand between "=" and "&" in a form body
// or a query: A-Z a-z 0-9 "-" "_" "." "~" stay, every other byte becomes "%XX"
// with upper-case hex. 1 on success; on exhausted memory the string is kept.
int32_t encode_form_value(nox_string *text);

// Re-encode the string from the named set ("UTF-8", "GB18030" or "UNICODE",
// which is UTF-16 little-endian) to UTF-8, GB18030 or UTF-16LE. A byte
// sequence that is not valid in the source set becomes U+FFFD in the target
// set and the conversion goes on after it. 1 on success; 0 (string unchanged)
// for an unknown set name or exhausted memory.
int32_t to_utf8(const char *source_set, nox_string *text);
int32_t to_gb18030(const char *source_set, nox_string *text);
int32_t to_utf16(const char *source_set, nox_string *text);

#endif
