/* Internal: byte-text helpers of the HTTP client (ASCII case folding,
 * trimming, control-byte checks) and growth of body strings. Not exported. */
#ifndef LUM_TEXT_H
#define LUM_TEXT_H

#include "lum_base.h"
#include "nox_stream.h"
#include "nox_string.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Blank, tab, CR or LF. */
int32_t lum_text_is_space(char c);
/* 1 when the length bytes (up to the zero for a negative length) hold a byte
 * below 0x20 or 0x7F. A null text holds none. */
int32_t lum_text_has_control(const char *text, int32_t length);
/* 1 when (text, length) equals the zero-terminated word, ASCII case folded. */
int32_t lum_text_iequal(const char *text, int32_t length, const char *word);
/* 1 when (text, length) begins with the zero-terminated word, case folded. */
int32_t lum_text_istarts(const char *text, int32_t length, const char *word);
/* Narrows (*text, *length) past leading and trailing blanks, tabs, CR, LF. */
void lum_text_trim(const char **text, int32_t *length);

/* Makes the string's capacity at least needed, growing at least by half of
 * what it holds so that repeated appends cost amortised linear time. 0 when
 * needed is past INT32_MAX or memory ran out (the string is unchanged). */
int32_t lum_string_reserve(nox_string *string, int64_t needed);
/* Appends count bytes; 1 when all were stored, 0 (nothing stored) when the
 * total would pass INT32_MAX or memory ran out. */
int32_t lum_string_add(nox_string *string, const void *data, int32_t count);
/* lum_string_add of the stream's bytes. */
int32_t lum_string_add_piece(nox_string *string, const nox_stream *piece);

#ifdef __cplusplus
}
#endif

#endif
