/* Internal: the waits of one request on a handle's socket. Every wait is
 * bounded by the socket's time-out for that step and, when the handle's
 * deadline_ms is set, by what remains of the request's deadline. Not
 * exported. */
#ifndef LUM_HTTP_WAIT_H
#define LUM_HTTP_WAIT_H

#include "lum_http.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum lum_wait_result { LUM_WAIT_READY, LUM_WAIT_TIMEOUT, LUM_WAIT_FAILED } lum_wait_result;

/* The request's deadline, kept for the calling thread while a request of
 * the handle runs; lum_deadline_start returns the state it replaced (a
 * request started from within another one), lum_deadline_stop puts it back. */
typedef struct lum_deadline {
    const lum_http *http; /* 0: no request with a deadline */
    int64_t end_ms;       /* monotonic milliseconds */
    int32_t ran_out;      /* 1 once a wait or step was cut short by it */
} lum_deadline;

lum_deadline lum_deadline_start(const lum_http *http);
void lum_deadline_stop(lum_deadline previous);
/* 1 when the running request of http was cut short by its deadline. */
int32_t lum_deadline_ran_out(const lum_http *http);
/* 1 when the request of http has a deadline and no time is left; marks it
 * as run out. Steps that would start a transfer ask this first. */
int32_t lum_deadline_passed(const lum_http *http);

/* The monotonic end of a wait of seconds from now, cut to the deadline. */
int64_t lum_wait_end(const lum_http *http, int32_t seconds);
/* Waits until handle is readable (or writable) or end_ms passes. Any event
 * the system reports, errors included, counts as ready so that the next
 * call on the socket sees it; interrupted waits go on with the time left. */
lum_wait_result lum_wait_socket(const lum_http *http, int handle, int32_t for_write,
                                int64_t end_ms);

#ifdef __cplusplus
}
#endif

#endif
