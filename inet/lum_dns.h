/* The HTTP handle's DNS cache: host name to IPv4 addresses, kept for 1800
 * seconds, with a rotating start address. */
#ifndef LUM_DNS_H
#define LUM_DNS_H

#include "lum_base.h"

#define LUM_DNS_LIFETIME 1800

typedef struct lum_dns_entry {
    int64_t resolved_at; /* seconds (time()) when the addresses were obtained */
    uint8_t failed;      /* 1: no address accepted at the last attempt */
    int32_t capacity;    /* entries of the address array */
    int32_t count;       /* addresses held; 0 = not resolved */
    int32_t rotation;    /* the address the next attempt starts with */
    uint32_t *addresses; /* IPv4, network byte order; toolkit heap, owned */
    uintptr_t reserved;
} lum_dns_entry;

LUM_BEGIN_DECLS

/* The cache lives in the handle's dns table (lum_http_init makes it with an
 * element pool of sizeof(lum_dns_entry) blocks); entries belong to the
 * table. */

/* The host's entry, resolving when it has no addresses or they are older
 * than LUM_DNS_LIFETIME; a failed resolution leaves count 0. 0 for an empty
 * host. */
LUM_EXPORT lum_dns_entry *LUM_API lum_http_get_ipaddr(lum_http *http, const char *host);
/* Pins an address for a host unless it already has addresses; 0 or -1 for
 * an address of 0 or all ones, non-zero otherwise. */
LUM_EXPORT int32_t LUM_API lum_http_set_ipaddr(lum_http *http, const char *host, uint32_t address);
/* Drops the host's entry and frees its address array. */
LUM_EXPORT void LUM_API lum_http_remove_ipaddr(lum_http *http, const char *host);
/* Frees every entry's address array and empties the cache, which stays
 * usable. lum_http_term calls it before ending the table. */
LUM_EXPORT void LUM_API lum_http_destroy_dns(lum_http *http);

LUM_END_DECLS

#endif
