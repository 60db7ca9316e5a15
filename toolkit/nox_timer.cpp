// The eight-slot interval timer: one worker thread that sleeps in 100 ms
// steps and fires the slots that are due, in identifier order.
#include "nox_timer.h"

#include <cerrno>
#include <ctime>

namespace {

const uint32_t step_ms = 100;

int32_t stopped(const nox_timer *timer)
{
    return __atomic_load_n(&timer->stop, __ATOMIC_ACQUIRE);
}

nox_timer_slot *slot_of(nox_timer *timer, int32_t identifier)
{
    if (!timer || identifier < 1 || identifier > NOX_TIMER_SLOTS)
        return nullptr;
    return &timer->slots[identifier - 1];
}

// One pass over the slots after a sleep of timer->wait; returns the next wait.
// A slot whose remaining time is below the wait that just ended (it was set
// during that sleep) fires at once rather than wrapping around below zero.
uint32_t fire_due_slots(nox_timer *timer)
{
    nox_mutex_lock(&timer->lock);
    for (int32_t identifier = 1; identifier <= NOX_TIMER_SLOTS; ++identifier) {
        nox_timer_slot *slot = &timer->slots[identifier - 1];
        if (!slot->interval)
            continue;
        if (slot->remaining <= timer->wait) {
            if (timer->callback)
                timer->callback(identifier, slot->parameter);
            slot->remaining = slot->interval;
        } else {
            slot->remaining -= timer->wait;
        }
    }
    uint32_t wait = 0;
    for (const nox_timer_slot &slot : timer->slots) {
        if (slot.interval && (!wait || slot.remaining < wait))
            wait = slot.remaining;
    }
    timer->wait = wait;
    nox_mutex_unlock(&timer->lock);
    return wait;
}

uint32_t NOX_API run_worker(void *parameter)
{
    nox_thread *worker = static_cast<nox_thread *>(parameter);
    nox_timer *timer = reinterpret_cast<nox_timer *>(worker->argument);
    while (!stopped(timer)) {
        uint32_t wait = fire_due_slots(timer);
        if (!wait) {
            nox_timer_sleep(step_ms);
            continue;
        }
        for (uint32_t steps = (wait - 1) / step_ms + 1; steps; --steps) {
            if (stopped(timer))
                return 0;
            nox_timer_sleep(step_ms);
        }
    }
    return 0;
}

} // namespace

extern "C" {

nox_thread_handle *NOX_API nox_timer_init(nox_timer *timer)
{
    if (!timer)
        return nullptr;
    timer->stop = 0;
    timer->wait = 0;
    for (nox_timer_slot &slot : timer->slots)
        slot = nox_timer_slot{0, 0, 0};
    nox_mutex_init(&timer->lock);
    nox_thread_init(&timer->worker);
    return nox_thread_create(&timer->worker, run_worker, reinterpret_cast<uintptr_t>(timer));
}

void NOX_API nox_timer_term(nox_timer *timer)
{
    if (!timer)
        return;
    __atomic_store_n(&timer->stop, 1, __ATOMIC_RELEASE);
    nox_thread_join(&timer->worker);
    nox_thread_term(&timer->worker);
    nox_mutex_term(&timer->lock);
}

void NOX_API nox_timer_set(nox_timer *timer, int32_t identifier, uint32_t interval,
                           uintptr_t parameter)
{
    nox_timer_slot *slot = slot_of(timer, identifier);
    if (!slot)
        return;
    nox_mutex_lock(&timer->lock);
    slot->interval = interval;
    slot->remaining = interval;
    slot->parameter = parameter;
    nox_mutex_unlock(&timer->lock);
}

void NOX_API nox_timer_kill(nox_timer *timer, int32_t identifier)
{
    nox_timer_slot *slot = slot_of(timer, identifier);
    if (!slot)
        return;
    nox_mutex_lock(&timer->lock);
    *slot = nox_timer_slot{0, 0, 0};
    nox_mutex_unlock(&timer->lock);
}

void NOX_API nox_timer_sleep(uint32_t milliseconds)
{
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000L};
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
}

} // extern "C"
