/* nox_stream: the growable byte buffer (file contents, socket messages, HTTP
 * bodies) with little-endian cursor readers and writers, CRC-32 and a XOR
 * check. Same layout as nox_string; stream functions write no terminator.
 * Cursor functions read and write within the length only and always advance
 * the caller's position by the item's size. */
#ifndef NOX_STREAM_H
#define NOX_STREAM_H

#include "nox_base.h"
#include "nox_string.h"

typedef struct nox_stream {
    uint8_t *data;    /* toolkit heap, owned; data[capacity] is always 0 */
    int32_t length;   /* bytes in use */
    int32_t capacity; /* bytes the buffer holds before its spare last byte */
} nox_stream;

NOX_BEGIN_DECLS

NOX_EXPORT nox_stream *NOX_API nox_stream_init(nox_stream *stream);
NOX_EXPORT void NOX_API nox_stream_term(nox_stream *stream);
NOX_EXPORT void NOX_API nox_stream_zero(nox_stream *stream, int32_t offset, int32_t count);
NOX_EXPORT int32_t NOX_API nox_stream_is_empty(const nox_stream *stream);
NOX_EXPORT void NOX_API nox_stream_expand(nox_stream *stream, int32_t n);
NOX_EXPORT void NOX_API nox_stream_shrink(nox_stream *stream, int32_t n);
/* Copy and append return the new length (clipped to what fitted). */
NOX_EXPORT int32_t NOX_API nox_stream_copy(nox_stream *stream, const void *data, int32_t count);
NOX_EXPORT int32_t NOX_API nox_stream_append(nox_stream *stream, const void *data, int32_t count);
NOX_EXPORT nox_stream *NOX_API nox_stream_swap(nox_stream *a, nox_stream *b);
NOX_EXPORT nox_stream *NOX_API nox_stream_swap_string(nox_stream *a, nox_string *b);
/* Byte at index when 0 <= index < capacity, else 0. */
NOX_EXPORT uint8_t NOX_API nox_stream_get_at(const nox_stream *stream, int32_t index);
NOX_EXPORT void NOX_API nox_stream_set_at(nox_stream *stream, int32_t index, uint8_t byte);
NOX_EXPORT int32_t NOX_API nox_stream_find(const nox_stream *stream, uint8_t byte);
NOX_EXPORT int32_t NOX_API nox_stream_find_pos(const nox_stream *stream, uint8_t byte,
                                               int32_t start);
/* Standard CRC-32 (IEEE 802.3) of the length bytes; 0 for an empty stream. */
NOX_EXPORT uint32_t NOX_API nox_stream_crc32(const nox_stream *stream);
/* XOR of the length bytes; 0 for an empty stream. */
NOX_EXPORT uint8_t NOX_API nox_stream_check(const nox_stream *stream);

/* Pieces of a source (nox_stream, nox_string or nox_vstring) into another
 * record. Return the destination's length. */
NOX_EXPORT int32_t NOX_API nox_stream_left_stream(const void *source, int32_t n,
                                                  nox_stream *destination);
NOX_EXPORT int32_t NOX_API nox_stream_mid_stream(const void *source, int32_t pos, int32_t n,
                                                 nox_stream *destination);
NOX_EXPORT int32_t NOX_API nox_stream_mids_stream(const void *source, int32_t pos,
                                                  nox_stream *destination);
NOX_EXPORT int32_t NOX_API nox_stream_right_stream(const void *source, int32_t n,
                                                   nox_stream *destination);
NOX_EXPORT int32_t NOX_API nox_stream_left_string(const void *source, int32_t n,
                                                  nox_string *destination);
NOX_EXPORT int32_t NOX_API nox_stream_mid_string(const void *source, int32_t pos, int32_t n,
                                                 nox_string *destination);
NOX_EXPORT int32_t NOX_API nox_stream_mids_string(const void *source, int32_t pos,
                                                  nox_string *destination);
NOX_EXPORT int32_t NOX_API nox_stream_right_string(const void *source, int32_t n,
                                                   nox_string *destination);

/* Cursor readers: the item at *pos when it lies within the length, else 0.
 * A negative position lies outside the data; positions stop at INT32_MAX. */
NOX_EXPORT uint32_t NOX_API nox_stream_get_byte(const nox_stream *stream, int32_t *pos);
NOX_EXPORT uint32_t NOX_API nox_stream_get_word(const nox_stream *stream, int32_t *pos);
NOX_EXPORT uint32_t NOX_API nox_stream_get_tword(const nox_stream *stream, int32_t *pos);
NOX_EXPORT uint32_t NOX_API nox_stream_get_dword(const nox_stream *stream, int32_t *pos);
NOX_EXPORT uint64_t NOX_API nox_stream_get_xword(const nox_stream *stream, int32_t *pos);
NOX_EXPORT uint64_t NOX_API nox_stream_get_lword(const nox_stream *stream, int32_t *pos);
/* Cursor writers: store only when the item lies within the length. */
NOX_EXPORT void NOX_API nox_stream_set_byte(nox_stream *stream, int32_t *pos, uint32_t value);
NOX_EXPORT void NOX_API nox_stream_set_word(nox_stream *stream, int32_t *pos, uint32_t value);
NOX_EXPORT void NOX_API nox_stream_set_tword(nox_stream *stream, int32_t *pos, uint32_t value);
NOX_EXPORT void NOX_API nox_stream_set_dword(nox_stream *stream, int32_t *pos, uint32_t value);
NOX_EXPORT void NOX_API nox_stream_set_xword(nox_stream *stream, int32_t *pos, uint64_t value);
NOX_EXPORT void NOX_API nox_stream_set_lword(nox_stream *stream, int32_t *pos, uint64_t value);

/* Variable-length number of 1 to 4 bytes (values below 2^30). The reader
 * leaves *pos alone when there is no first byte at it (end of data). */
NOX_EXPORT uint32_t NOX_API nox_stream_get_number(const nox_stream *stream, int32_t *pos);
NOX_EXPORT void NOX_API nox_stream_set_number(nox_stream *stream, int32_t *pos, uint32_t value);
NOX_EXPORT int32_t NOX_API nox_stream_get_length(uint32_t value);

/* Counted items: a 16-bit (string) or 32-bit (stream) count, then the bytes.
 * The record written may be a nox_string or a nox_stream; texts longer than
 * 65535 bytes are framed with their first 65535. Raw buffers with a negative
 * count copy nothing and leave *pos alone. */
NOX_EXPORT void NOX_API nox_stream_get_string(const nox_stream *stream, int32_t *pos,
                                              nox_string *string);
NOX_EXPORT void NOX_API nox_stream_set_string(nox_stream *stream, int32_t *pos, const void *record);
NOX_EXPORT void NOX_API nox_stream_get_stream(const nox_stream *stream, int32_t *pos,
                                              nox_stream *destination);
NOX_EXPORT void NOX_API nox_stream_set_stream(nox_stream *stream, int32_t *pos, const void *record);
NOX_EXPORT void NOX_API nox_stream_get_buffer(const nox_stream *stream, int32_t *pos,
                                              void *destination, int32_t count);
NOX_EXPORT void NOX_API nox_stream_set_buffer(nox_stream *stream, int32_t *pos, const void *source,
                                              int32_t count);

NOX_END_DECLS

#endif
