/* Internal: the decoder of chunked transfer coding, a state machine that
 * survives between received blocks. Not exported. */
#ifndef LUM_CHUNK_H
#define LUM_CHUNK_H

#include "lum_base.h"
#include "nox_string.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Decoder states. */
#define LUM_CHUNK_SIZE 0      /* reading the hexadecimal size */
#define LUM_CHUNK_SIZE_REST 1 /* skipping extensions up to CR */
#define LUM_CHUNK_SIZE_END 2  /* awaiting the LF of the size line */
#define LUM_CHUNK_DATA 3      /* copying chunk bytes */
#define LUM_CHUNK_DATA_CR 4   /* CR after the data */
#define LUM_CHUNK_DATA_LF 5   /* LF after the data */
#define LUM_CHUNK_LAST_CR 6   /* CR after the zero-size line */
#define LUM_CHUNK_END 7       /* done; one following LF is checked */

/* Results of lum_chunk_decode. */
#define LUM_CHUNK_MORE 0       /* all bytes used, more are expected */
#define LUM_CHUNK_DONE 1       /* the zero-size chunk ended the body */
#define LUM_CHUNK_BAD (-1)     /* malformed framing, or a size past INT32_MAX */
#define LUM_CHUNK_NO_ROOM (-2) /* the body could not grow (memory) */

#define LUM_CHUNK_MAX_DIGITS 16

typedef struct lum_chunk_decoder {
    int32_t state;
    int32_t digit_count;
    char digits[LUM_CHUNK_MAX_DIGITS];
    int32_t left;        /* bytes left in the current chunk */
    int32_t end_checked; /* the byte after the final CR was seen */
    int32_t failed;      /* the result once it was BAD or NO_ROOM, else 0 */
} lum_chunk_decoder;

/* Starts a decoder in state LUM_CHUNK_SIZE. */
void lum_chunk_init(lum_chunk_decoder *decoder);
/* Runs length bytes through the decoder, appending chunk data to body. A
 * chunk that would take the body past INT32_MAX bytes is malformed. After
 * DONE, BAD or NO_ROOM further calls return the same result and add nothing. */
int32_t lum_chunk_decode(lum_chunk_decoder *decoder, const char *data, int32_t length,
                         nox_string *body);

#ifdef __cplusplus
}
#endif

#endif
