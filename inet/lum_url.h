/* Internal: the URL parser of the HTTP client, shared with the cookie
 * functions that take a URL. Not exported. */
#ifndef LUM_URL_H
#define LUM_URL_H

#include "lum_http.h"

#ifdef __cplusplus
extern "C" {
#endif

/* URL parse results; the request status code is 2800 + the result. */
#define LUM_URL_OK 0
#define LUM_URL_EMPTY 1    /* empty text */
#define LUM_URL_SCHEME 2   /* scheme not supported */
#define LUM_URL_NO_HOST 3  /* empty host */
#define LUM_URL_BAD_PORT 4 /* port not decimal or above 65535 */
#define LUM_URL_BAD_REST 5 /* text after the host that is not a path, or control bytes */

/* Parses text into url (full URL, scheme, host, port, path), replacing the
 * record's previous contents; url must be zeroed or filled by an earlier
 * parse. Returns LUM_URL_OK or one of the codes above; on failure the record
 * is left as it was. The caller releases the texts with lum_url_clear. */
int32_t lum_url_parse(lum_url *url, const char *text);
/* Frees the record's texts; scheme 0, port 80. */
void lum_url_clear(lum_url *url);
/* Empties the texts but keeps their buffers for the next parse; scheme 0,
 * port 80. */
void lum_url_empty(lum_url *url);

#ifdef __cplusplus
}
#endif

#endif
