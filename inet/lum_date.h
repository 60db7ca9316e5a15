/* The HTTP date parser used for Last-Modified, Date and cookie expiry. */
#ifndef LUM_DATE_H
#define LUM_DATE_H

#include "lum_base.h"

LUM_BEGIN_DECLS

/* Seconds (mktime of the fields plus the zone offset), or -1 when no format
 * matches. */
LUM_EXPORT int64_t LUM_API lum_http_atotm(const char *text);

LUM_END_DECLS

#endif
