// The HTTP handle's DNS cache: one lum_dns_entry per host name in the
// handle's dns table, resolved through the toolkit and kept for
// LUM_DNS_LIFETIME seconds.
#include "lum_dns.h"

#include "lum_http.h"
#include "nox_memory.h"
#include "nox_socket.h"

#include <cstring>
#include <ctime>

namespace {

void NOX_CDECL zero_entry(uintptr_t value)
{
    memset(reinterpret_cast<void *>(value), 0, sizeof(lum_dns_entry));
}

void NOX_CDECL release_entry(uintptr_t value)
{
    lum_dns_entry *entry = reinterpret_cast<lum_dns_entry *>(value);
    nox_free(entry->addresses);
    entry->addresses = nullptr;
    entry->capacity = 0;
    entry->count = 0;
}

bool usable_host(const lum_http *http, const char *host)
{
    return http && host && *host;
}

// The host's entry, created zeroed when missing; 0 when the table cannot
// hold one (no element pool of the entry's size, or no memory).
lum_dns_entry *find_or_create(nox_hash *dns, const char *host)
{
    lum_dns_entry *entry = reinterpret_cast<lum_dns_entry *>(nox_hash_get(dns, host, -1));
    if (entry)
        return entry;
    if (!dns->element_pool || dns->element_pool->block_size < (int32_t)sizeof(lum_dns_entry))
        return nullptr;
    entry = reinterpret_cast<lum_dns_entry *>(nox_hash_set(dns, host, -1, zero_entry));
    if (!entry)
        nox_hash_remove(dns, host, -1); // an entry may exist without a value
    return entry;
}

bool is_fresh(const lum_dns_entry *entry, int64_t now)
{
    return entry->count > 0 &&
           (entry->resolved_at > now || now - entry->resolved_at <= LUM_DNS_LIFETIME);
}

void resolve(lum_dns_entry *entry, const char *host, int64_t now)
{
    uint32_t *previous = entry->addresses;
    entry->count = entry->capacity;
    if (nox_socket_get_ipaddr(host, &entry->addresses, &entry->count) != 0) {
        entry->count = 0;
        entry->rotation = 0;
        return;
    }
    // A replaced array holds exactly the new count; the old one keeps its
    // capacity when it was large enough.
    if (entry->addresses != previous || entry->count > entry->capacity)
        entry->capacity = entry->count;
    entry->failed = 0;
    entry->resolved_at = now;
    entry->rotation = 0;
}

} // namespace

extern "C" {

lum_dns_entry *LUM_API lum_http_get_ipaddr(lum_http *http, const char *host)
{
    if (!usable_host(http, host))
        return nullptr;
    lum_dns_entry *entry = find_or_create(&http->dns, host);
    if (!entry)
        return nullptr;
    int64_t now = static_cast<int64_t>(time(nullptr));
    if (!is_fresh(entry, now))
        resolve(entry, host, now);
    return entry;
}

int32_t LUM_API lum_http_set_ipaddr(lum_http *http, const char *host, uint32_t address)
{
    if (address == 0 || address == 0xFFFFFFFFu)
        return static_cast<int32_t>(address);
    if (!usable_host(http, host))
        return 0;
    lum_dns_entry *entry = find_or_create(&http->dns, host);
    if (!entry)
        return 0;
    if (entry->count > 0)
        return 1;
    if (entry->capacity <= 0 || !entry->addresses) {
        uint32_t *array = static_cast<uint32_t *>(nox_malloc(sizeof(uint32_t)));
        if (!array)
            return 0;
        nox_free(entry->addresses);
        entry->addresses = array;
        entry->capacity = 1;
    }
    entry->resolved_at = static_cast<int64_t>(time(nullptr));
    entry->rotation = 0;
    entry->addresses[0] = address;
    entry->count = 1;
    return 1;
}

void LUM_API lum_http_remove_ipaddr(lum_http *http, const char *host)
{
    if (!usable_host(http, host))
        return;
    uintptr_t value = nox_hash_remove(&http->dns, host, -1);
    if (!value)
        return;
    release_entry(value);
    nox_pool_free(http->dns.element_pool, reinterpret_cast<void *>(value));
}

void LUM_API lum_http_destroy_dns(lum_http *http)
{
    if (!http)
        return;
    nox_hash_free_all(&http->dns, release_entry);
}

} // extern "C"
