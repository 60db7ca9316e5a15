/* A re-entrant lock (the toolkit's critical section). */
#ifndef NOX_MUTEX_H
#define NOX_MUTEX_H

#include "nox_base.h"

#if defined(_WIN32)
#include <windows.h>
typedef struct nox_mutex {
    CRITICAL_SECTION section;
} nox_mutex;
#else
#include <pthread.h>
typedef struct nox_mutex {
    pthread_mutex_t section; /* recursive: the owner may lock it again */
} nox_mutex;
#endif

NOX_BEGIN_DECLS

NOX_EXPORT void NOX_API nox_mutex_init(nox_mutex *mutex);
NOX_EXPORT void NOX_API nox_mutex_term(nox_mutex *mutex);
NOX_EXPORT void NOX_API nox_mutex_lock(nox_mutex *mutex);
/* Non-zero when the lock was taken. */
NOX_EXPORT int32_t NOX_API nox_mutex_trylock(nox_mutex *mutex);
NOX_EXPORT void NOX_API nox_mutex_unlock(nox_mutex *mutex);

NOX_END_DECLS

#endif
