/* Internal entry points of the cookie rules, used by the HTTP client's header
 * building and response parsing. Not exported. */
#ifndef LUM_COOKIE_JAR_H
#define LUM_COOKIE_JAR_H

#include "lum_session.h"
#include "nox_string.h"

LUM_BEGIN_DECLS

/* Applies a Set-Cookie value received from host:port for the request path:
 * parses it, then stores it in the jar (replacing the same cookie) or, when
 * it is expired, removes the same cookie. Invalid values are dropped. Takes
 * the session's mutex; a null session or text does nothing. */
void lum_cookie_store(lum_session *session, const char *host, int32_t port, const char *path,
                      const char *value);

/* Builds the Cookie header value ("n=v; n2=v2") for a request to host:port
 * and path (secure = 1 for https) into output. Returns 1 when at least one
 * domain list matched the host (output replaced, possibly emptied), 0 when
 * none did (output untouched). Takes the session's mutex. */
int32_t lum_cookie_build(lum_session *session, const char *host, int32_t port, const char *path,
                         int32_t secure, nox_string *output);

LUM_END_DECLS

#endif
