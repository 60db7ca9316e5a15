// The toolkit's critical section: a recursive pthread mutex.
#include "nox_mutex.h"

extern "C" {

void NOX_API nox_mutex_init(nox_mutex *mutex)
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // Recursive type: the thread holding the lock may lock it again without deadlock, and must
    // unlock once for each lock.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex->section, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void NOX_API nox_mutex_term(nox_mutex *mutex)
{
    pthread_mutex_destroy(&mutex->section);
}

void NOX_API nox_mutex_lock(nox_mutex *mutex)
{
    pthread_mutex_lock(&mutex->section);
}

int32_t NOX_API nox_mutex_trylock(nox_mutex *mutex)
{
    // Any non-zero pthread result, busy or an error, gives 0; the thread already holding the lock
    // succeeds again.
    return pthread_mutex_trylock(&mutex->section) == 0 ? 1 : 0;
}

void NOX_API nox_mutex_unlock(nox_mutex *mutex)
{
    pthread_mutex_unlock(&mutex->section);
}

} // extern "C"
