// lum_session: the cookie jar. A hash table from lower-case domain to a list
// of that domain's cookies (newest first); the cookie records come from the
// session's pool and own their four char-buffer texts.
#include "lum_session.h"

#include "lum_session_jar.h"
#include "nox_char.h"
#include "nox_memory.h"

#include <atomic>
#include <cstring>
#include <ctime>

namespace {

// Process-wide use order of cookies; only the order of stamps matters.
std::atomic<uintptr_t> use_clock{0};

const char *text_or_empty(const char *text)
{
    return text ? text : "";
}

bool same_cookie(const lum_cookie *a, const lum_cookie *b)
{
    return a->port == b->port && strcmp(text_or_empty(a->path), text_or_empty(b->path)) == 0 &&
           strcmp(text_or_empty(a->name), text_or_empty(b->name)) == 0;
}

nox_lists *domain_list(lum_session *session, const char *domain)
{
    return reinterpret_cast<nox_lists *>(nox_hash_get(&session->domains, domain, -1));
}

// A new domain entry whose list draws its nodes from its own pool and its
// elements from the session's cookie pool.
nox_lists *new_domain_list(lum_session *session, const char *domain)
{
    nox_lists *list =
        reinterpret_cast<nox_lists *>(nox_hash_set(&session->domains, domain, -1, nullptr));
    if (!list) {
        // The entry may exist without a value when its block was not had.
        nox_hash_remove(&session->domains, domain, -1);
        return nullptr;
    }
    nox_lists_init(list, 1, 0);
    list->element_pool = &session->cookies;
    return list;
}

void drop_domain_list(lum_session *session, const char *domain)
{
    nox_lists *list = reinterpret_cast<nox_lists *>(nox_hash_remove(&session->domains, domain, -1));
    if (!list)
        return;
    nox_lists_term(list);
    nox_pool_free(session->domains.element_pool, list);
}

void free_cookie(lum_session *session, lum_cookie *cookie)
{
    lum_cookie_free_texts(cookie);
    nox_pool_free(&session->cookies, cookie);
}

// Removes the same cookie from the list when present.
void remove_same(lum_session *session, nox_lists *list, const lum_cookie *cookie)
{
    nox_list_pos pos = nox_lists_get_head_position(list);
    while (pos) {
        nox_list_pos at = pos;
        lum_cookie *held = reinterpret_cast<lum_cookie *>(nox_lists_get_next(list, &pos));
        if (held && same_cookie(held, cookie)) {
            nox_lists_remove_at(list, at);
            free_cookie(session, held);
            return;
        }
    }
}

bool is_expired(const lum_cookie *cookie, int64_t now)
{
    return cookie->expiry != 0 && cookie->expiry < now;
}

// Whether a should go before b: expired cookies first, then the least
// recently used.
bool evicts_before(const lum_cookie *a, const lum_cookie *b, int64_t now)
{
    bool expired_a = is_expired(a, now), expired_b = is_expired(b, now);
    if (expired_a != expired_b)
        return expired_a;
    return a->last_use < b->last_use;
}

struct victim {
    nox_lists *list = nullptr;
    nox_list_pos at = nullptr;
    lum_cookie *cookie = nullptr;
};

// The list's cookie to evict first, keeping the one being stored.
void find_victim(nox_lists *list, const lum_cookie *keep, int64_t now, victim *best)
{
    nox_list_pos pos = nox_lists_get_head_position(list);
    while (pos) {
        nox_list_pos at = pos;
        lum_cookie *held = reinterpret_cast<lum_cookie *>(nox_lists_get_next(list, &pos));
        if (held && held != keep && (!best->cookie || evicts_before(held, best->cookie, now)))
            *best = {list, at, held};
    }
}

// Removes the victim, and its domain's entry when that empties.
void evict(lum_session *session, const victim &chosen)
{
    nox_lists_remove_at(chosen.list, chosen.at);
    if (chosen.list->count == 0) {
        // The domain text is the cookie's: drop the entry before freeing it.
        drop_domain_list(session, chosen.cookie->domain);
    }
    free_cookie(session, chosen.cookie);
}

// Brings the stored cookie's domain, then the whole jar, within bounds.
void enforce_bounds(lum_session *session, nox_lists *list, const lum_cookie *stored)
{
    int64_t now = lum_cookie_now();
    while (list->count > LUM_COOKIE_MAX_PER_DOMAIN) {
        victim chosen;
        find_victim(list, stored, now, &chosen);
        if (!chosen.cookie)
            break;
        evict(session, chosen);
    }
    while (session->cookies.in_use > LUM_COOKIE_MAX_TOTAL) {
        victim chosen;
        int32_t bucket = 0;
        nox_hash_node *node = nullptr;
        while (bucket < session->domains.buckets.count) {
            nox_lists *each =
                reinterpret_cast<nox_lists *>(nox_hash_get_next(&session->domains, &bucket, &node));
            if (node && each)
                find_victim(each, stored, now, &chosen);
        }
        if (!chosen.cookie)
            break;
        evict(session, chosen);
    }
}

// Ends every domain list; with give_back the cookie blocks go back to the
// pool (the jar stays usable), otherwise the pool is about to be ended.
void end_lists(lum_session *session, bool give_back)
{
    int32_t bucket = 0;
    nox_hash_node *node = nullptr;
    while (bucket < session->domains.buckets.count) {
        nox_lists *list =
            reinterpret_cast<nox_lists *>(nox_hash_get_next(&session->domains, &bucket, &node));
        if (!node || !list)
            continue;
        nox_list_pos pos = nox_lists_get_head_position(list);
        while (pos) {
            lum_cookie *cookie = reinterpret_cast<lum_cookie *>(nox_lists_get_next(list, &pos));
            if (!cookie)
                continue;
            lum_cookie_free_texts(cookie);
            if (give_back)
                nox_pool_free(&session->cookies, cookie);
        }
        nox_lists_term(list);
    }
}

} // namespace

extern "C" {

int32_t lum_is_dotted_quad(const char *text)
{
    if (!text)
        return 0;
    int32_t groups = 0, digits = 0;
    for (const char *p = text;; ++p) {
        if (*p >= '0' && *p <= '9') {
            ++digits;
        } else if ((*p == '.' || *p == 0) && digits > 0) {
            ++groups;
            digits = 0;
            if (*p == 0)
                return groups == 4;
        } else {
            return 0;
        }
    }
}

void lum_cookie_free_texts(lum_cookie *cookie)
{
    nox_char_term(&cookie->domain);
    nox_char_term(&cookie->path);
    nox_char_term(&cookie->name);
    nox_char_term(&cookie->value);
}

int32_t lum_jar_add(lum_session *session, lum_cookie *cookie)
{
    lum_cookie *block = static_cast<lum_cookie *>(nox_pool_new(&session->cookies));
    if (!block)
        return 0;
    nox_lists *list = domain_list(session, cookie->domain);
    if (list)
        remove_same(session, list, cookie);
    else
        list = new_domain_list(session, cookie->domain);
    if (!list || !nox_lists_add_head(list, reinterpret_cast<uintptr_t>(block))) {
        nox_pool_free(&session->cookies, block);
        if (list && list->count == 0)
            drop_domain_list(session, cookie->domain);
        return 0;
    }
    *block = *cookie;
    memset(cookie, 0, sizeof *cookie);
    lum_jar_touch(block);
    enforce_bounds(session, list, block);
    return 1;
}

// UTC fields read back as local time, as lum_http_atotm does with a date's
// fields.
int64_t lum_cookie_now(void)
{
    time_t now = time(nullptr);
    struct tm fields;
    gmtime_r(&now, &fields);
    return static_cast<int64_t>(mktime(&fields));
}

void lum_jar_touch(lum_cookie *cookie)
{
    cookie->last_use = ++use_clock;
}

void lum_jar_remove(lum_session *session, const lum_cookie *cookie)
{
    if (session->domains.count == 0)
        return;
    nox_lists *list = domain_list(session, cookie->domain);
    if (!list)
        return;
    remove_same(session, list, cookie);
    if (list->count == 0)
        drop_domain_list(session, cookie->domain);
}

// A dotted IPv4 address is looked up as itself only; a name as itself and
// each parent obtained by dropping the leading label, one lookup per dot.
int32_t lum_jar_lookup_count(const char *host)
{
    if (!host || lum_is_dotted_quad(host))
        return 1;
    int32_t dots = 0;
    for (const char *p = host; *p; ++p)
        dots += *p == '.';
    return dots > 0 ? dots : 1;
}

int32_t lum_jar_collect(lum_session *session, const char *host, nox_lists **lists)
{
    if (session->domains.count == 0 || !host || !*host)
        return 0;
    char *lower = nullptr;
    if (!nox_char_copy(&lower, host, -1))
        return 0;
    nox_char_make_lower(lower);
    int32_t lookups = lum_jar_lookup_count(lower), found = 0;
    const char *suffix = lower;
    for (int32_t i = 0; i < lookups && suffix; ++i) {
        nox_lists *list = domain_list(session, suffix);
        if (list)
            lists[found++] = list;
        suffix = strchr(suffix, '.');
        if (suffix)
            ++suffix;
    }
    nox_char_term(&lower);
    return found;
}

void LUM_API lum_session_init(lum_session *session)
{
    if (!session)
        return;
    memset(session, 0, sizeof *session);
    nox_hash_init(&session->domains, 1, 1);
    if (session->domains.element_pool)
        session->domains.element_pool->block_size = sizeof(nox_lists);
    nox_pool_init(&session->cookies);
    session->cookies.block_size = sizeof(lum_cookie);
    nox_mutex_init(&session->mutex);
}

void LUM_API lum_session_term(lum_session *session)
{
    if (!session)
        return;
    end_lists(session, false);
    nox_hash_term(&session->domains);
    nox_pool_term(&session->cookies);
    nox_mutex_term(&session->mutex);
}

// Takes no lock: called when no handle uses the session. The cookies' texts
// are freed along with their blocks so that nothing is left behind.
void LUM_API lum_session_destroy(lum_session *session)
{
    if (!session)
        return;
    end_lists(session, true);
    nox_hash_free_all(&session->domains, nullptr);
}

} // extern "C"
