/* Process-wide TLS set-up for the HTTP client's https requests. */
#ifndef LUM_TLS_H
#define LUM_TLS_H

#include "lum_base.h"

LUM_BEGIN_DECLS

/* 1 when the random generator is seeded and the library is set up, else 0. */
LUM_EXPORT int32_t LUM_API lum_http_ssl_init(void);
LUM_EXPORT void LUM_API lum_http_ssl_term(void);

LUM_END_DECLS

#endif
