/* Internal: the jar operations of a session, shared by the session and
 * cookie sources. The caller holds the session's mutex. Not exported. */
#ifndef LUM_SESSION_JAR_H
#define LUM_SESSION_JAR_H

#include "lum_session.h"

LUM_BEGIN_DECLS

/* Frees the cookie's four texts and clears their fields. */
void lum_cookie_free_texts(lum_cookie *cookie);

/* Moves cookie (its texts included) into a pool block at the head of its
 * domain's list, replacing the same cookie (same domain, path, name and
 * port), stamps its use and evicts what the jar's bounds ask for
 * (lum_session.h). 1 when stored; 0 when no memory was had, and then the
 * texts are still the caller's. The domain is a non-empty text. */
int32_t lum_jar_add(lum_session *session, lum_cookie *cookie);

/* Removes the same cookie as the given one, and the domain's entry when its
 * list becomes empty. The given cookie is not touched. */
void lum_jar_remove(lum_session *session, const lum_cookie *cookie);

/* The present moment on the scale of cookie expiries and parsed dates. */
int64_t lum_cookie_now(void);

/* Marks the cookie as used now (the jar's eviction order). */
void lum_jar_touch(lum_cookie *cookie);

/* 1 when the text is four groups of decimal digits separated by dots. */
int32_t lum_is_dotted_quad(const char *text);

/* Puts the domain lists for a host into lists (room for at least
 * lum_jar_lookup_count(host) entries), longest domain first; returns how
 * many were found. The host is looked up in lower case. */
int32_t lum_jar_lookup_count(const char *host);
int32_t lum_jar_collect(lum_session *session, const char *host, nox_lists **lists);

LUM_END_DECLS

#endif
