/* Char buffers: a zero-terminated text on the toolkit heap held by the caller
 * as one address. Functions that may replace the buffer take the address of
 * the caller's variable (var); the others take the text itself. */
#ifndef NOX_CHAR_H
#define NOX_CHAR_H

#include "nox_base.h"

NOX_BEGIN_DECLS

NOX_EXPORT char **NOX_API nox_char_init(char **var);
NOX_EXPORT void NOX_API nox_char_term(char **var);
/* Makes room for n bytes plus the terminator; returns the buffer. */
NOX_EXPORT char *NOX_API nox_char_expand(char **var, int32_t n);
NOX_EXPORT char *NOX_API nox_char_trim(char *text);
NOX_EXPORT char *NOX_API nox_char_shrink(char *text, int32_t n);
NOX_EXPORT int32_t NOX_API nox_char_is_empty(const char *text);
NOX_EXPORT int32_t NOX_API nox_char_length(const char *text);
NOX_EXPORT char *NOX_API nox_char_make_lower(char *text);
NOX_EXPORT char *NOX_API nox_char_make_upper(char *text);

/* Copy and append return the buffer; a null text given to copy frees it. */
NOX_EXPORT char *NOX_API nox_char_copy(char **var, const char *text, int32_t length);
NOX_EXPORT char *NOX_API nox_char_copy_char(char **var, char character);
NOX_EXPORT char *NOX_API nox_char_copy_number(char **var, int32_t number);
NOX_EXPORT char *NOX_API nox_char_append(char **var, const char *text, int32_t length);
NOX_EXPORT char *NOX_API nox_char_append_char(char **var, char character);
NOX_EXPORT char *NOX_API nox_char_append_number(char **var, int32_t number);
NOX_EXPORT int32_t NOX_API nox_char_get_number(const char *text, int32_t default_value);

NOX_EXPORT int32_t NOX_API nox_char_compare(const char *a, const char *b, int32_t length_b);
NOX_EXPORT int32_t NOX_API nox_char_ncompare(const char *a, const char *b, int32_t length_b);
NOX_EXPORT int32_t NOX_API nox_char_icompare(const char *a, const char *b, int32_t length_b);
NOX_EXPORT int32_t NOX_API nox_char_nicompare(const char *a, const char *b, int32_t length_b);

NOX_EXPORT int32_t NOX_API nox_char_find_char(const char *text, char character);
NOX_EXPORT int32_t NOX_API nox_char_find_char_pos(const char *text, char character, int32_t start);
NOX_EXPORT int32_t NOX_API nox_char_reverse_find(const char *text, char character);
NOX_EXPORT int32_t NOX_API nox_char_find(const char *text, const char *sub, int32_t length_sub);
NOX_EXPORT int32_t NOX_API nox_char_find_pos(const char *text, const char *sub, int32_t length_sub,
                                             int32_t start);
NOX_EXPORT int32_t NOX_API nox_char_replace(char *text, char old_character, char new_character);

NOX_END_DECLS

#endif
