// The waits of a request: the socket time-out of each step, cut to the
// handle's optional overall deadline.
//
// The deadline's end is kept per thread rather than in the handle: a request
// runs on the caller's thread from start to end, and the handle's layout is
// shared with callers, who only set deadline_ms.
#include "lum_http_wait.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <poll.h>

namespace {

thread_local lum_deadline running = {nullptr, 0, 0};

int64_t now_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

bool has_deadline(const lum_http *http)
{
    return http && running.http == http;
}

} // namespace

extern "C" {

lum_deadline lum_deadline_start(const lum_http *http)
{
    lum_deadline previous = running;
    running = {nullptr, 0, 0};
    if (http && http->deadline_ms > 0)
        running = {http, now_ms() + http->deadline_ms, 0};
    return previous;
}

void lum_deadline_stop(lum_deadline previous)
{
    running = previous;
}

int32_t lum_deadline_ran_out(const lum_http *http)
{
    return has_deadline(http) && running.ran_out;
}

int32_t lum_deadline_passed(const lum_http *http)
{
    if (!has_deadline(http) || now_ms() < running.end_ms)
        return 0;
    running.ran_out = 1;
    return 1;
}

int64_t lum_wait_end(const lum_http *http, int32_t seconds)
{
    int64_t end = now_ms() + (seconds > 0 ? static_cast<int64_t>(seconds) * 1000 : 0);
    return has_deadline(http) && running.end_ms < end ? running.end_ms : end;
}

lum_wait_result lum_wait_socket(const lum_http *http, int handle, int32_t for_write, int64_t end_ms)
{
    for (;;) {
        int64_t left = end_ms - now_ms();
        if (left < 0)
            left = 0;
        pollfd entry = {handle, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
        int n = poll(&entry, 1, static_cast<int>(left > INT_MAX ? INT_MAX : left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || (n > 0 && (entry.revents & POLLNVAL)))
            return LUM_WAIT_FAILED;
        if (n > 0)
            return LUM_WAIT_READY;
        if (left > 0 && now_ms() < end_ms)
            continue; // woke early: wait out the rest
        if (has_deadline(http) && end_ms >= running.end_ms)
            running.ran_out = 1;
        return LUM_WAIT_TIMEOUT;
    }
}

} // extern "C"
