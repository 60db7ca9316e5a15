/* Internal: the Public Suffix List, through libpsl, for the cookie rules.
 * Not exported. */
#ifndef LUM_PUBLIC_SUFFIX_H
#define LUM_PUBLIC_SUFFIX_H

#include "lum_base.h"

LUM_BEGIN_DECLS

/* 1 when domain (lower case, no leading ".") is a public suffix: a name
 * under which strangers register their own names (com, co.uk, github.io,
 * and any single-label name), else 0. */
int32_t lum_is_public_suffix(const char *domain);

LUM_END_DECLS

#endif
