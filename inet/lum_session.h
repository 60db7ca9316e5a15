/* lum_session: the cookie jar shared by HTTP handles, under its own lock. */
#ifndef LUM_SESSION_H
#define LUM_SESSION_H

#include "lum_base.h"
#include "nox_hash.h"
#include "nox_lists.h"
#include "nox_mutex.h"
#include "nox_pool.h"

typedef struct lum_cookie {
    char *domain;      /* char buffer, without a leading "."; host for host-only */
    int32_t port;      /* -1 = any port */
    char *path;        /* char buffer */
    int32_t secure;    /* 1 = https only */
    int32_t host_only; /* 1 = only a host equal to the domain */
    int32_t has_expiry;
    int64_t expiry;     /* seconds on the lum_http_atotm scale; 0 = none */
    int32_t expired;    /* set while parsing when the cookie is to be removed */
    char *name;         /* char buffer */
    char *value;        /* char buffer */
    uintptr_t last_use; /* jar's use order: stamped when stored and when sent */
} lum_cookie;

/* Bounds of a session's jar. A cookie whose name and value together exceed
 * LUM_COOKIE_MAX_SIZE bytes is not stored. When a domain holds more than
 * LUM_COOKIE_MAX_PER_DOMAIN cookies, or the jar more than LUM_COOKIE_MAX_TOTAL,
 * one cookie goes: of that domain, or of the whole jar. The one that goes is
 * an expired cookie if there is one, else the least recently used (the
 * oldest stored or sent), never the cookie being stored. The Cookie header
 * value carries cookies in their sending order as long as they fit within
 * LUM_COOKIE_HEADER_LIMIT bytes; the ones that would not fit are left out. */
#define LUM_COOKIE_MAX_SIZE 4096
#define LUM_COOKIE_MAX_PER_DOMAIN 180
#define LUM_COOKIE_MAX_TOTAL 3000
#define LUM_COOKIE_HEADER_LIMIT 65536

typedef struct lum_session {
    nox_hash domains; /* lower-case domain -> nox_lists of lum_cookie, newest first */
    nox_pool cookies; /* blocks of one lum_cookie */
    nox_mutex mutex;  /* guards domains, lists and pool */
} lum_session;

LUM_BEGIN_DECLS

LUM_EXPORT void LUM_API lum_session_init(lum_session *session);
LUM_EXPORT void LUM_API lum_session_term(lum_session *session);
/* Empties the jar and leaves it usable; a null session does nothing. */
LUM_EXPORT void LUM_API lum_session_destroy(lum_session *session);

LUM_END_DECLS

#endif
