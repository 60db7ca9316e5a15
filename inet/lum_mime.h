/* Name/value pairs (header pairs, media type to extension) and type records
 * used by the HTTP client's header set and content-type filters. */
#ifndef LUM_MIME_H
#define LUM_MIME_H

#include "lum_base.h"
#include "nox_lists.h"
#include "nox_string.h"

typedef struct lum_mime {
    nox_string first;  /* header name, or media type, or family: major type + "/" + "*" */
    nox_string second; /* header value, or file extension (lower case, no dot) */
} lum_mime;

typedef struct lum_type {
    nox_string first;
    nox_string second; /* type name read by the filters ("TEXT", ...) */
    nox_string third;
    int32_t number;
} lum_type;

LUM_BEGIN_DECLS

LUM_EXPORT void LUM_API lum_mime_init(lum_mime *record);
LUM_EXPORT void LUM_API lum_mime_term(lum_mime *record);
LUM_EXPORT void LUM_API lum_mime_copy(lum_mime *destination, const lum_mime *source);
/* Lower-cases media_type in place; returns the first record of the list (of
 * lum_mime pointers) whose first text equals the type or its family, or 0. */
LUM_EXPORT lum_mime *LUM_API lum_mime_list_find(nox_lists *list, nox_string *media_type);

LUM_EXPORT void LUM_API lum_type_init(lum_type *record);
LUM_EXPORT void LUM_API lum_type_term(lum_type *record);
LUM_EXPORT void LUM_API lum_type_copy(lum_type *destination, const lum_type *source);

LUM_END_DECLS

#endif
