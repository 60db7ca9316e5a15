/* nox_vstring: a view (address and length) of bytes owned by somebody else.
 * Nothing is ever freed through a view. */
#ifndef NOX_VSTRING_H
#define NOX_VSTRING_H

#include "nox_base.h"
#include "nox_stream.h"
#include "nox_string.h"

typedef struct nox_vstring {
    char *text;     /* first byte of the view; not owned */
    int32_t length; /* bytes in the view */
} nox_vstring;

NOX_BEGIN_DECLS

/* init and term are one operation: both fields become 0. */
NOX_EXPORT nox_vstring *NOX_API nox_vstring_init(nox_vstring *view);
NOX_EXPORT nox_vstring *NOX_API nox_vstring_term(nox_vstring *view);
NOX_EXPORT int32_t NOX_API nox_vstring_is_empty(const nox_vstring *view);
NOX_EXPORT nox_vstring *NOX_API nox_vstring_shrink(nox_vstring *view);
NOX_EXPORT nox_vstring *NOX_API nox_vstring_trim(nox_vstring *view);
/* Points the view at a nox_string, nox_stream or nox_vstring; returns the length. */
NOX_EXPORT int32_t NOX_API nox_vstring_copy(nox_vstring *view, const void *source);
NOX_EXPORT int32_t NOX_API nox_vstring_append(nox_string *string, const nox_vstring *view);
NOX_EXPORT char NOX_API nox_vstring_get_at(const nox_vstring *view, int32_t index);
NOX_EXPORT int32_t NOX_API nox_vstring_compare(const nox_vstring *view, const char *text,
                                               int32_t length);
NOX_EXPORT int32_t NOX_API nox_vstring_icompare(const nox_vstring *view, const char *text,
                                                int32_t length);
NOX_EXPORT int32_t NOX_API nox_vstring_ncompare(const nox_vstring *view, const char *text,
                                                int32_t count);
NOX_EXPORT int32_t NOX_API nox_vstring_nicompare(const nox_vstring *view, const char *text,
                                                 int32_t count);
NOX_EXPORT int32_t NOX_API nox_vstring_find(const nox_vstring *view, const char *text,
                                            int32_t length);
NOX_EXPORT int32_t NOX_API nox_vstring_find_pos(const nox_vstring *view, const char *text,
                                                int32_t length, int32_t start);
NOX_EXPORT int32_t NOX_API nox_vstring_find_char(const nox_vstring *view, char character);
NOX_EXPORT int32_t NOX_API nox_vstring_reverse_find(const nox_vstring *view, char character);
NOX_EXPORT int32_t NOX_API nox_vstring_find_char_pos(const nox_vstring *view, char character,
                                                     int32_t start);
/* Makes the record read the view's bytes in place (no copy); returns the
 * length. Such a record must never be written, grown or terminated; give it
 * up with init. The record's previous buffer is not freed, and an empty view
 * leaves a plain empty record (no address). */
NOX_EXPORT int32_t NOX_API nox_vstring_swap_stream(nox_stream *record, const nox_vstring *view);
NOX_EXPORT int32_t NOX_API nox_vstring_swap_string(nox_string *record, const nox_vstring *view);

NOX_END_DECLS

#endif
