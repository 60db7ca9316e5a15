/* Cookie rules: Set-Cookie parsing and storing, and the Cookie header value
 * for a request, over the jar of the handle's session. */
#ifndef LUM_COOKIE_H
#define LUM_COOKIE_H

#include "lum_base.h"
#include "nox_string.h"

LUM_BEGIN_DECLS

/* Stores (or deletes) the cookie of a Set-Cookie value received for url. */
LUM_EXPORT void LUM_API lum_http_set_cookie(lum_http *http, const char *url, const char *value);
/* The Cookie header value for url into output; untouched when no domain of
 * the jar matches the host. */
LUM_EXPORT void LUM_API lum_http_get_cookie(lum_http *http, const char *url, nox_string *output);

LUM_END_DECLS

#endif
