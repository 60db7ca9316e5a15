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
    int64_t expiry;  /* seconds on the lum_http_atotm scale; 0 = none */
    int32_t expired; /* set while parsing when the cookie is to be removed */
    char *name;      /* char buffer */
    char *value;     /* char buffer */
    uintptr_t reserved;
} lum_cookie;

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
