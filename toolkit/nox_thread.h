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
    nox_thread_handle *handle;  /* 0 when none */
    int32_t in_use;             /* used by nox_threads slots only */
    volatile int32_t stop;      /* non-zero asks the thread to end */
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

NOX_EXPORT void NOX_API nox_thread_init(nox_thread *thread);
/* As close, then deletes the lock; never waits for the thread. */
NOX_EXPORT void NOX_API nox_thread_term(nox_thread *thread);
/* Starts routine(thread) on a new thread; returns the handle, 0 on failure. */
NOX_EXPORT nox_thread_handle *NOX_API nox_thread_create(nox_thread *thread,
                                                        nox_thread_routine routine,
                                                        uintptr_t argument);
/* Starts the built-in message loop delivering to handler. */
NOX_EXPORT nox_thread_handle *NOX_API nox_thread_create_message(nox_thread *thread,
                                                                nox_thread_handler handler);
/* Waits without limit for the thread to end. */
NOX_EXPORT void NOX_API nox_thread_join(nox_thread *thread);
/* Releases the handle (0) and sets the stop flag; never stops by force. */
NOX_EXPORT void NOX_API nox_thread_close(nox_thread *thread);
/* Queues a message unless the stop flag is set. */
NOX_EXPORT void NOX_API nox_thread_post_message(nox_thread *thread, int32_t code,
                                                uintptr_t parameter);
/* Reads the stop flag in a way that is safe against the controlling thread. */
NOX_EXPORT int32_t NOX_API nox_thread_is_stopped(const nox_thread *thread);

NOX_EXPORT void NOX_API nox_threads_init(nox_threads *table);
NOX_EXPORT void NOX_API nox_threads_term(nox_threads *table);
NOX_EXPORT void NOX_API nox_threads_expand(nox_threads *table, int32_t n);
NOX_EXPORT nox_thread *NOX_API nox_threads_new(nox_threads *table);
NOX_EXPORT int32_t NOX_API nox_threads_is_use(nox_threads *table, const nox_thread *slot);
NOX_EXPORT void NOX_API nox_threads_free(nox_threads *table, nox_thread *slot);

NOX_END_DECLS

#endif
