/* Internal: content decoding of gzip- and deflate-coded response bodies
 * with zlib. Not exported. */
#ifndef LUM_INFLATE_H
#define LUM_INFLATE_H

#include "lum_base.h"
#include "nox_string.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of lum_inflate_body (the request results they become). */
#define LUM_INFLATE_OK 0
#define LUM_INFLATE_NO_MEMORY 13  /* no room for the output, or past the ceiling */
#define LUM_INFLATE_FAILED 14     /* corrupt data, or the inflater did not open */
#define LUM_INFLATE_OVER_LIMIT 20 /* decoded length over limit */

/* Bytes produced by one inflate call. */
#define LUM_INFLATE_BLOCK 65536

/* Decodes body in place for coding LUM_CODING_DEFLATE (zlib format, with one
 * fall-back to raw deflate when the first call finds no zlib header) or
 * LUM_CODING_GZIP (gzip or zlib header). limit is the largest decoded length
 * allowed (0 = none), checked after every block; ceiling is the largest body
 * that can be held (INT32_MAX outside tests). A stream that ends without its
 * end marker keeps what was decoded and counts as success. */
int32_t lum_inflate_body(nox_string *body, int32_t coding, int64_t limit, int32_t ceiling);

#ifdef __cplusplus
}
#endif

#endif
