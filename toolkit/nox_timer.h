/* An eight-slot interval timer driven by one worker thread in 100 ms steps.
 * Callbacks run on the worker thread with the slot lock held. */
#ifndef NOX_TIMER_H
#define NOX_TIMER_H

#include "nox_base.h"
#include "nox_mutex.h"
#include "nox_thread.h"

#define NOX_TIMER_SLOTS 8

typedef void(NOX_CDECL *nox_timer_callback)(int32_t identifier, uintptr_t parameter);

typedef struct nox_timer_slot {
    uint32_t interval;  /* milliseconds; 0 = slot free */
    uint32_t remaining; /* milliseconds until due */
    uintptr_t parameter;
} nox_timer_slot;

typedef struct nox_timer {
    volatile int32_t stop; /* set by nox_timer_term; read atomically */
    uint32_t wait;         /* the worker's current sleep in milliseconds */
    nox_thread worker;
    nox_timer_slot slots[NOX_TIMER_SLOTS]; /* identifiers 1 to 8 */
    nox_timer_callback callback;           /* set by the owner after init */
    nox_mutex lock;                        /* guards slots and wait */
} nox_timer;

NOX_BEGIN_DECLS

/* Clears the slots and starts the worker at once; returns its handle (0 when
 * it could not start). Leaves callback untouched: store it before any set.
 * The record must not move until term. */
NOX_EXPORT nox_thread_handle *NOX_API nox_timer_init(nox_timer *timer);
/* Stops and joins the worker, then deletes the locks. */
NOX_EXPORT void NOX_API nox_timer_term(nox_timer *timer);
/* (Re)arms slot identifier (1 to 8) to fire every interval milliseconds,
 * rounded up to 100 ms steps, with parameter; other identifiers are ignored.
 * May be called from the callback. */
NOX_EXPORT void NOX_API nox_timer_set(nox_timer *timer, int32_t identifier, uint32_t interval,
                                      uintptr_t parameter);
/* Frees slot identifier (1 to 8); once it returns, that slot fires no more. */
NOX_EXPORT void NOX_API nox_timer_kill(nox_timer *timer, int32_t identifier);
/* Sleeps the calling thread for the given milliseconds. */
NOX_EXPORT void NOX_API nox_timer_sleep(uint32_t milliseconds);

NOX_END_DECLS

#endif
