// Thread records over pthreads with a stop flag and an optional message
// queue served by a built-in loop; and the nox_threads slot table.
#include "nox_thread.h"

#include "nox_memory.h"
#include "nox_timer.h"

// Our record of a started thread. It is shared by the owner (until close) and
// by the trampoline (until it has read the routine and its parameter); the
// last of the two to let go frees it, so a thread that is detached before it
// even ran never reads freed memory.
struct nox_thread_handle {
    pthread_t id;
    nox_thread_routine routine;
    void *parameter;
    int32_t joined;     // touched by the owner only
    int32_t references; // atomic: owner + trampoline not yet started
};

namespace {

// How long the message loop waits before looking at an empty queue again.
const uint32_t idle_sleep_ms = 100;

void release_handle(nox_thread_handle *handle)
{
    if (__atomic_sub_fetch(&handle->references, 1, __ATOMIC_ACQ_REL) == 0)
        nox_free(handle);
}

void *run_routine(void *address)
{
    nox_thread_handle *handle = static_cast<nox_thread_handle *>(address);
    nox_thread_routine routine = handle->routine;
    void *parameter = handle->parameter;
    release_handle(handle);
    return reinterpret_cast<void *>(static_cast<uintptr_t>(routine(parameter)));
}

int32_t stopped(const nox_thread *thread)
{
    return __atomic_load_n(&thread->stop, __ATOMIC_ACQUIRE);
}

// Lets go of the owner's share of the handle: a thread never joined is
// detached so that its resources go back when it ends.
void release_owner(nox_thread *thread)
{
    nox_thread_handle *handle = thread->handle;
    if (!handle)
        return;
    if (!handle->joined)
        pthread_detach(handle->id);
    thread->handle = nullptr;
    release_handle(handle);
}

nox_thread_handle *start(nox_thread *thread, nox_thread_routine routine)
{
    // A handle left from an earlier start is let go first so it cannot leak.
    release_owner(thread);
    nox_thread_handle *handle =
        static_cast<nox_thread_handle *>(nox_malloc(sizeof(nox_thread_handle)));
    if (!handle)
        return nullptr;
    handle->routine = routine;
    handle->parameter = thread;
    handle->joined = 0;
    handle->references = 2;
    if (pthread_create(&handle->id, nullptr, run_routine, handle) != 0) {
        nox_free(handle);
        return nullptr;
    }
    thread->handle = handle;
    return handle;
}

// Takes the oldest message off the queue; 0 when the queue is empty.
nox_thread_message *take_oldest(nox_thread *thread)
{
    nox_mutex_lock(&thread->lock);
    nox_thread_node *node = thread->queue;
    nox_thread_message *message = nullptr;
    if (node) {
        if (node->next == node) {
            thread->queue = nullptr;
        } else {
            node->previous->next = node->next;
            node->next->previous = node->previous;
            thread->queue = node->next;
        }
        message = node->message;
        nox_free(node);
    }
    nox_mutex_unlock(&thread->lock);
    return message;
}

void discard_queue(nox_thread *thread)
{
    while (nox_thread_message *message = take_oldest(thread))
        nox_free(message);
}

uint32_t NOX_API message_loop(void *parameter)
{
    nox_thread *thread = static_cast<nox_thread *>(parameter);
    while (!stopped(thread)) {
        nox_thread_message *message = take_oldest(thread);
        if (!message) {
            nox_timer_sleep(idle_sleep_ms);
            continue;
        }
        int32_t code = message->code;
        thread->handler(thread, code, message->parameter);
        nox_free(message);
        if (code < 0) {
            // The quit message: what is still queued is dropped, unless a
            // stop request keeps it for the owner (term frees it then).
            if (!stopped(thread))
                discard_queue(thread);
            break;
        }
    }
    return 0;
}

void append(nox_thread *thread, nox_thread_node *node)
{
    nox_thread_node *oldest = thread->queue;
    if (!oldest) {
        node->previous = node->next = node;
        thread->queue = node;
        return;
    }
    node->previous = oldest->previous;
    node->next = oldest;
    oldest->previous->next = node;
    oldest->previous = node;
}

// The slot when it belongs to the table's array, else 0.
nox_thread *table_slot(const nox_threads *table, const nox_thread *slot)
{
    if (!table || !slot || !table->slots || table->count <= 0)
        return nullptr;
    uintptr_t first = reinterpret_cast<uintptr_t>(table->slots);
    uintptr_t address = reinterpret_cast<uintptr_t>(slot);
    if (address < first || (address - first) % sizeof(nox_thread) != 0 ||
        (address - first) / sizeof(nox_thread) >= static_cast<uintptr_t>(table->count))
        return nullptr;
    return table->slots + (address - first) / sizeof(nox_thread);
}

} // namespace

extern "C" {

void NOX_API nox_thread_init(nox_thread *thread)
{
    if (!thread)
        return;
    thread->handle = nullptr;
    thread->in_use = 0;
    thread->stop = 0;
    thread->argument = 0;
    thread->queue = nullptr;
    thread->handler = nullptr;
    nox_mutex_init(&thread->lock);
}

void NOX_API nox_thread_term(nox_thread *thread)
{
    if (!thread)
        return;
    nox_thread_close(thread);
    // Messages a stopped loop left behind (or posted with no loop) are ours.
    discard_queue(thread);
    nox_mutex_term(&thread->lock);
}

nox_thread_handle *NOX_API nox_thread_create(nox_thread *thread, nox_thread_routine routine,
                                             uintptr_t argument)
{
    if (!thread)
        return nullptr;
    thread->argument = argument;
    if (!routine)
        return nullptr;
    return start(thread, routine);
}

nox_thread_handle *NOX_API nox_thread_create_message(nox_thread *thread, nox_thread_handler handler)
{
    // A loop without a handler could deliver nothing: refused.
    if (!thread || !handler)
        return nullptr;
    thread->handler = handler;
    return start(thread, message_loop);
}

void NOX_API nox_thread_join(nox_thread *thread)
{
    if (!thread || !thread->handle || thread->handle->joined)
        return;
    if (pthread_join(thread->handle->id, nullptr) == 0)
        thread->handle->joined = 1;
}

void NOX_API nox_thread_close(nox_thread *thread)
{
    if (!thread || !thread->handle)
        return;
    release_owner(thread);
    __atomic_store_n(&thread->stop, 1, __ATOMIC_RELEASE);
}

void NOX_API nox_thread_post_message(nox_thread *thread, int32_t code, uintptr_t parameter)
{
    if (!thread || stopped(thread))
        return;
    nox_thread_node *node = static_cast<nox_thread_node *>(nox_malloc(sizeof(nox_thread_node)));
    nox_thread_message *message =
        static_cast<nox_thread_message *>(nox_malloc(sizeof(nox_thread_message)));
    if (!node || !message) {
        // Out of memory: the message is dropped.
        nox_free(node);
        nox_free(message);
        return;
    }
    message->code = code;
    message->parameter = parameter;
    node->message = message;
    nox_mutex_lock(&thread->lock);
    append(thread, node);
    nox_mutex_unlock(&thread->lock);
}

int32_t NOX_API nox_thread_is_stopped(const nox_thread *thread)
{
    return thread ? stopped(thread) : 1;
}

void NOX_API nox_threads_init(nox_threads *table)
{
    if (!table)
        return;
    table->count = 0;
    table->slots = nullptr;
    nox_mutex_init(&table->lock);
}

void NOX_API nox_threads_term(nox_threads *table)
{
    if (!table)
        return;
    nox_mutex_term(&table->lock);
    for (int32_t i = 0; i < table->count; ++i)
        nox_thread_term(&table->slots[i]);
    nox_free(table->slots);
    table->slots = nullptr;
    table->count = 0;
}

void NOX_API nox_threads_expand(nox_threads *table, int32_t n)
{
    if (!table || n <= table->count)
        return;
    nox_thread *slots =
        static_cast<nox_thread *>(nox_malloc(static_cast<size_t>(n) * sizeof(nox_thread)));
    if (!slots)
        return; // the table keeps its old slots
    // A pthread mutex must not be copied: every new slot gets a lock of its
    // own, the moved slots keep their other fields and the old locks are
    // destroyed. This is sound because no thread may use the table meanwhile.
    for (int32_t i = 0; i < n; ++i)
        nox_thread_init(&slots[i]);
    for (int32_t i = 0; i < table->count; ++i) {
        nox_thread *from = &table->slots[i];
        nox_thread *to = &slots[i];
        to->handle = from->handle;
        to->in_use = from->in_use;
        to->stop = from->stop;
        to->argument = from->argument;
        to->queue = from->queue;
        to->handler = from->handler;
        nox_mutex_term(&from->lock);
    }
    nox_free(table->slots);
    table->slots = slots;
    table->count = n;
}

nox_thread *NOX_API nox_threads_new(nox_threads *table)
{
    if (!table)
        return nullptr;
    nox_thread *found = nullptr;
    nox_mutex_lock(&table->lock);
    for (int32_t i = 0; i < table->count && !found; ++i) {
        if (!table->slots[i].in_use) {
            table->slots[i].in_use = 1;
            found = &table->slots[i];
        }
    }
    nox_mutex_unlock(&table->lock);
    return found;
}

int32_t NOX_API nox_threads_is_use(nox_threads *table, const nox_thread *slot)
{
    // No slot, or one that is not this table's, counts as in use.
    nox_thread *own = table_slot(table, slot);
    if (!own)
        return 1;
    nox_mutex_lock(&table->lock);
    int32_t in_use = own->in_use;
    nox_mutex_unlock(&table->lock);
    return in_use;
}

void NOX_API nox_threads_free(nox_threads *table, nox_thread *slot)
{
    nox_thread *own = table_slot(table, slot);
    if (!own)
        return;
    nox_mutex_lock(&table->lock);
    own->in_use = 0;
    nox_mutex_unlock(&table->lock);
}

} // extern "C"
