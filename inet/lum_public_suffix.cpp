// The Public Suffix List through libpsl. The newest of the list built into
// libpsl and the system's copy (Debian's publicsuffix package) is loaded
// once per process; the built-in one alone when the system has no copy.
#include "lum_public_suffix.h"

#include <libpsl.h>

#include <cstring>

namespace {

const psl_ctx_t *suffix_list()
{
    static const psl_ctx_t *const list = [] {
        const psl_ctx_t *latest = psl_latest(nullptr);
        return latest ? latest : psl_builtin();
    }();
    return list;
}

} // namespace

extern "C" {

int32_t lum_is_public_suffix(const char *domain)
{
    const psl_ctx_t *list = suffix_list();
    // Without any list every multi-label name would pass: the single-label
    // rule, which holds in every list, is the least that still applies.
    if (!list)
        return domain && domain[0] && !strchr(domain, '.');
    return domain && psl_is_public_suffix2(list, domain, PSL_TYPE_ANY) ? 1 : 0;
}

} // extern "C"
