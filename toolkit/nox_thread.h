/* Threads with a stop flag, a user argument and an optional message queue
 * served by a built-in loop; and nox_threads, a fixed table of thread
 * records that hands out free slots. */
#ifndef NOX_THREAD_H
#define NOX_THREAD_H

#include "nox_base.h"
#include "nox_mutex.h"

typedef struct nox_thread nox_thread;
/* Opaque record of a running thread (owns the pthread_t). */
typedef struct nox_thread_handle nox_thread_handle;

/* Routine started by nox_thread_create; its parameter is the nox_thread. */
typedef uint32_t(NOX_API *nox_thread_routine)(void *parameter);
/* Message handler of the built-in loop; a negative code is the quit message. */
typedef void(NOX_CDECL *nox_thread_handler)(nox_thread *thread, int32_t code, uintptr_t parameter);

typedef struct nox_thread_message {
    int32_t code;
    uintptr_t parameter;
} nox_thread_message;

typedef struct nox_thread_node {
    struct nox_thread_node *previous;
    struct nox_thread_node *next;
    nox_thread_message *message;
} nox_thread_node;

struct nox_thread {
    nox_thread_handle *handle; /* 0 when none */
    int32_t in_use;            /* used by nox_threads slots only */
    /* Non-zero asks the thread to end. Written by the controlling thread and
     * read by the worker: write it with __atomic_store_n, read it with
     * nox_thread_is_stopped. */
    volatile int32_t stop;
    uintptr_t argument;         /* user value stored by nox_thread_create */
    nox_thread_node *queue;     /* oldest queued message, 0 when empty */
    nox_thread_handler handler; /* set by nox_thread_create_message */
    nox_mutex lock;             /* guards the queue */
};

typedef struct nox_threads {
    int32_t count;
    nox_thread *slots;
    nox_mutex lock; /* guards the in-use flags */
} nox_threads;

NOX_BEGIN_DECLS

/* Zeroes the record and initialises its lock. */
NOX_EXPORT void NOX_API nox_thread_init(nox_thread *thread);
/* As close, then frees the messages still queued and deletes the lock; never
 * waits for the thread, so a message loop must have ended first (stop, join). */
NOX_EXPORT void NOX_API nox_thread_term(nox_thread *thread);
/* Stores argument, then starts routine(thread) on a new thread; returns the
 * handle (also stored in the record), 0 on failure. A handle left from an
 * earlier start is released first. The record must not move while it runs. */
NOX_EXPORT nox_thread_handle *NOX_API nox_thread_create(nox_thread *thread,
                                                        nox_thread_routine routine,
                                                        uintptr_t argument);
/* Starts the built-in message loop delivering to handler (0 is refused). The
 * loop ends on the stop flag, leaving queued messages queued, or after it has
 * delivered a negative code, dropping the rest unless stop is set by then. */
NOX_EXPORT nox_thread_handle *NOX_API nox_thread_create_message(nox_thread *thread,
                                                                nox_thread_handler handler);
/* Waits without limit for the thread to end; keeps the handle. Does nothing
 * without a handle (so after close) or when the thread was already joined. */
NOX_EXPORT void NOX_API nox_thread_join(nox_thread *thread);
/* Releases the handle (detaching a thread never joined), sets the handle to 0
 * and the stop flag to 1; never stops by force. Nothing without a handle.
 * The usual order is: set stop, join, then close or term. */
NOX_EXPORT void NOX_API nox_thread_close(nox_thread *thread);
/* Queues a copy of {code, parameter} unless the stop flag is set; the message
 * is dropped when memory runs out. */
NOX_EXPORT void NOX_API nox_thread_post_message(nox_thread *thread, int32_t code,
                                                uintptr_t parameter);
/* Reads the stop flag in a way that is safe against the controlling thread;
 * 1 for a record of 0. */
NOX_EXPORT int32_t NOX_API nox_thread_is_stopped(const nox_thread *thread);

/* An empty table: no slots. */
NOX_EXPORT void NOX_API nox_threads_init(nox_threads *table);
/* Terms every slot (as nox_thread_term: never waits) and frees the array. */
NOX_EXPORT void NOX_API nox_threads_term(nox_threads *table);
/* Grows the table to n slots, keeping the old ones at the front (their fields
 * are kept, their locks are made anew); nothing when n <= count or memory runs
 * out. Slots move: no thread may use the table or run on a slot meanwhile. */
NOX_EXPORT void NOX_API nox_threads_expand(nox_threads *table, int32_t n);
/* Marks the first free slot in use and returns it (its other fields as they
 * were); 0 when none is free. */
NOX_EXPORT nox_thread *NOX_API nox_threads_new(nox_threads *table);
/* The slot's in-use flag; 1 for 0 or a slot that is not the table's. */
NOX_EXPORT int32_t NOX_API nox_threads_is_use(nox_threads *table, const nox_thread *slot);
/* Clears the slot's in-use flag; nothing for 0 or a slot not the table's. */
NOX_EXPORT void NOX_API nox_threads_free(nox_threads *table, nox_thread *slot);

NOX_END_DECLS

#endif
