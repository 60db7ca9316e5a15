/* nox_string: an owned, always zero-terminated heap text with length and
 * capacity. A zeroed record is a valid empty string. The record has the
 * layout of nox_stream and nox_vstring starts with the same two fields, so
 * functions that only read (address, length) accept any of the three. */
#ifndef NOX_STRING_H
#define NOX_STRING_H

#include "nox_base.h"

typedef struct nox_string {
    char *text;       /* toolkit heap, owned; text[length] is always 0 */
    int32_t length;   /* bytes in use */
    int32_t capacity; /* bytes the buffer holds without the terminator */
} nox_string;

NOX_BEGIN_DECLS

NOX_EXPORT nox_string *NOX_API nox_string_init(nox_string *string);
NOX_EXPORT void NOX_API nox_string_term(nox_string *string);
NOX_EXPORT void NOX_API nox_string_zero(nox_string *string, int32_t offset, int32_t count);
NOX_EXPORT int32_t NOX_API nox_string_is_empty(const nox_string *string);
/* Guarantees capacity >= n; on exhausted memory the old buffer stays. */
NOX_EXPORT void NOX_API nox_string_expand(nox_string *string, int32_t n);
NOX_EXPORT void NOX_API nox_string_shrink(nox_string *string, int32_t n);
NOX_EXPORT nox_string *NOX_API nox_string_trim(nox_string *string);
NOX_EXPORT nox_string *NOX_API nox_string_make_lower(nox_string *string);
NOX_EXPORT nox_string *NOX_API nox_string_make_upper(nox_string *string);

/* Copy and append return the new length (clipped to what fitted). */
NOX_EXPORT int32_t NOX_API nox_string_copy(nox_string *string, const char *text, int32_t length);
NOX_EXPORT int32_t NOX_API nox_string_copy_char(nox_string *string, char character);
NOX_EXPORT int32_t NOX_API nox_string_copy_number(nox_string *string, int32_t number);
NOX_EXPORT int32_t NOX_API nox_string_append(nox_string *string, const char *text, int32_t length);
NOX_EXPORT int32_t NOX_API nox_string_append_char(nox_string *string, char character);
NOX_EXPORT int32_t NOX_API nox_string_append_number(nox_string *string, int32_t number);
NOX_EXPORT int32_t NOX_API nox_string_append_lword(nox_string *string, uint64_t number);
/* Leading decimal number of the text (default when empty), read within the
 * length. get_number clamps to the int32 range; get_lword saturates at
 * UINT64_MAX and reads a negative number as 0. */
NOX_EXPORT int32_t NOX_API nox_string_get_number(const nox_string *string, int32_t default_value);
NOX_EXPORT uint64_t NOX_API nox_string_get_lword(const nox_string *string, uint64_t default_value);
/* Byte at index when 0 <= index < capacity, else -1. */
NOX_EXPORT char NOX_API nox_string_get_at(const nox_string *string, int32_t index);
NOX_EXPORT void NOX_API nox_string_set_at(nox_string *string, int32_t index, char character);

/* Three-way comparisons with (text, length), a negative length meaning up to
 * the zero. An empty string equals a null text or zero bytes of text and is
 * below any other; a non-empty string is above a null text. */
NOX_EXPORT int32_t NOX_API nox_string_compare(const nox_string *string, const char *text,
                                              int32_t length);
NOX_EXPORT int32_t NOX_API nox_string_ncompare(const nox_string *string, const char *text,
                                               int32_t length);
NOX_EXPORT int32_t NOX_API nox_string_icompare(const nox_string *string, const char *text,
                                               int32_t length);
NOX_EXPORT int32_t NOX_API nox_string_nicompare(const nox_string *string, const char *text,
                                                int32_t length);

NOX_EXPORT int32_t NOX_API nox_string_find_char(const nox_string *string, char character);
NOX_EXPORT int32_t NOX_API nox_string_find_char_pos(const nox_string *string, char character,
                                                    int32_t start);
NOX_EXPORT int32_t NOX_API nox_string_reverse_find(const nox_string *string, char character);
NOX_EXPORT int32_t NOX_API nox_string_find(const nox_string *string, const char *text,
                                           int32_t length);
NOX_EXPORT int32_t NOX_API nox_string_find_pos(const nox_string *string, const char *text,
                                               int32_t length, int32_t start);

NOX_EXPORT int32_t NOX_API nox_string_replace_char(nox_string *string, char old_character,
                                                   char new_character);
/* Replaces every occurrence of find; a null replacement deletes them.
 * Returns the count. A null or empty find, or a result that does not fit in
 * memory, leaves the string as it was and returns 0. */
NOX_EXPORT int32_t NOX_API nox_string_replace(nox_string *string, const char *find,
                                              const char *replacement);
/* Replaces successive placeholders by the texts that follow, up to a null. */
NOX_EXPORT int32_t NOX_CDECL nox_string_format(nox_string *string, const char *placeholder, ...);
NOX_EXPORT int32_t NOX_API nox_string_delete(nox_string *string, int32_t pos, int32_t count);

NOX_EXPORT nox_string *NOX_API nox_string_left(nox_string *string, int32_t n);
NOX_EXPORT nox_string *NOX_API nox_string_mid(nox_string *string, int32_t pos, int32_t n);
NOX_EXPORT nox_string *NOX_API nox_string_mids(nox_string *string, int32_t pos);
NOX_EXPORT nox_string *NOX_API nox_string_right(nox_string *string, int32_t n);

/* Pieces into a char buffer; the string is unchanged. Return the buffer. */
NOX_EXPORT char *NOX_API nox_string_left_buffer(const nox_string *string, int32_t n, char **var);
NOX_EXPORT char *NOX_API nox_string_mid_buffer(const nox_string *string, int32_t pos, int32_t n,
                                               char **var);
NOX_EXPORT char *NOX_API nox_string_mids_buffer(const nox_string *string, int32_t pos, char **var);
NOX_EXPORT char *NOX_API nox_string_right_buffer(const nox_string *string, int32_t n, char **var);

/* Pieces into another nox_string. The source is a nox_string, nox_stream or
 * nox_vstring (only its address and length are read). Return the length. */
NOX_EXPORT int32_t NOX_API nox_string_left_string(const void *source, int32_t n,
                                                  nox_string *destination);
NOX_EXPORT int32_t NOX_API nox_string_mid_string(const void *source, int32_t pos, int32_t n,
                                                 nox_string *destination);
NOX_EXPORT int32_t NOX_API nox_string_mids_string(const void *source, int32_t pos,
                                                  nox_string *destination);
NOX_EXPORT int32_t NOX_API nox_string_right_string(const void *source, int32_t n,
                                                   nox_string *destination);

/* Exchanges all three fields; returns a. */
NOX_EXPORT nox_string *NOX_API nox_string_swap(nox_string *a, nox_string *b);

NOX_END_DECLS

#endif
