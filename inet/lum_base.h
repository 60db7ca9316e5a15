/* Common macros of the lum_inet internet client library. */
#ifndef LUM_BASE_H
#define LUM_BASE_H

#include "nox_base.h"

/* Exports use the callee-cleans convention on 32-bit Windows. */
#define LUM_API NOX_API
#define LUM_CDECL NOX_CDECL

#if defined(_WIN32)
#ifdef LUM_BUILDING
#define LUM_EXPORT __declspec(dllexport)
#else
#define LUM_EXPORT __declspec(dllimport)
#endif
#else
#define LUM_EXPORT __attribute__((visibility("default")))
#endif

#define LUM_BEGIN_DECLS NOX_BEGIN_DECLS
#define LUM_END_DECLS NOX_END_DECLS

/* The HTTP client handle (lum_http.h); declared here for the headers of the
 * services that take it. */
typedef struct lum_http lum_http;

#endif
