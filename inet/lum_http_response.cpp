// Reading a response: the header block in 4096-byte pieces, then the body
// in pieces of up to 256 KiB received straight into the caller's string (or
// run through the chunk decoder when chunked), then content decoding.
#include "lum_chunk.h"
#include "lum_http_internal.h"
#include "lum_inflate.h"
#include "lum_text.h"

namespace {

// The body string is reserved for the announced length up to this size at
// once; beyond it the body grows as data arrives, so that a false length
// cannot make us take gigabytes before any data came.
constexpr int32_t largest_reservation = 16 * 1024 * 1024;

nox_string *response_texts(lum_http_response *response, int32_t index)
{
    nox_string *texts[] = {
        &response->date,      &response->last_modified_text, &response->etag,
        &response->file_name, &response->content_type,       &response->charset,
        &response->location,  &response->connection,         &response->challenge,
        &response->extension, &response->type_name,          &response->spare,
    };
    return index < static_cast<int32_t>(sizeof texts / sizeof texts[0]) ? texts[index] : nullptr;
}

// A failed read leaves no half-trusted metadata behind; the status word
// keeps its class and code.
void clear_metadata(lum_http_response *response)
{
    response->status = 0;
    response->content_length = 0;
    response->modified = 0;
    response->last_modified = 0;
    nox_string_shrink(&response->last_modified_text, 0);
    nox_string_shrink(&response->etag, 0);
}

int32_t receive_failure(lum_http *http, int32_t received)
{
    if (received == 0)
        return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_CLOSED, LUM_RESULT_CLOSED);
    if (received == NOX_SOCKET_TIMEOUT)
        return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_TIMEOUT, LUM_RESULT_TIMEOUT);
    return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_RECEIVE, LUM_RESULT_RECEIVE);
}

int32_t count_line_feeds(const char *text, int32_t length)
{
    int32_t count = 0;
    for (int32_t i = 0; i < length; ++i)
        count += text[i] == '\n';
    return count;
}

// Copies length bytes to text; false when memory cut the copy short.
bool copy_whole(nox_string *text, const char *data, int32_t length)
{
    nox_string_copy(text, data, length);
    return length == 0 || (text->text && text->length == length);
}

// Receives until the header block is complete. The block is searched for
// only while the text begins with "HTTP", so anything else runs into the
// limit, a time-out or the peer closing. Bytes after the blank line move to
// body (when given). total counts every byte received.
int32_t receive_header_block(lum_http *http, int32_t limit, nox_string *body, int64_t *total)
{
    nox_string *header = &http->response.header;
    nox_stream *piece = &http->buffer;
    int32_t scan_from = 0;
    for (;;) {
        if (header->length > limit)
            return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_HEADER_TOO_LONG,
                                 LUM_RESULT_HEADER_TOO_LONG);
        int32_t received = lum_http_receive(http, LUM_HEADER_PIECE, piece);
        if (received == -2)
            continue;
        if (received <= 0)
            return receive_failure(http, received);
        *total += received;
        if (!lum_string_add_piece(header, piece))
            return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_HEADER_TOO_LONG,
                                 LUM_RESULT_HEADER_TOO_LONG);
        if (!lum_text_istarts(header->text, header->length, "HTTP"))
            continue;
        int32_t end = lum_http_header_end(header->text, header->length, scan_from);
        if (end < 0) {
            scan_from = header->length > 2 ? header->length - 2 : 0;
            continue;
        }
        // A copy cut short by exhausted memory would lose the first body
        // bytes unnoticed; it fails like a header that cannot grow.
        if (body && !copy_whole(body, header->text + end, header->length - end))
            return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_HEADER_TOO_LONG,
                                 LUM_RESULT_HEADER_TOO_LONG);
        nox_string_shrink(header, end);
        http->response.line_count = count_line_feeds(header->text, end);
        return LUM_RESULT_OK;
    }
}

// Result of receive_into_body when the body cannot grow any further.
constexpr int32_t no_room = INT32_MIN;

// Receives up to wanted bytes straight into the room after the body's text,
// through a stream view of that room. The receive functions only replace a
// stream's buffer when its capacity is below the wanted length, and the
// view is made at least that large first.
int32_t receive_into_body(lum_http *http, nox_string *body, int32_t wanted)
{
    int32_t length = body->text ? body->length : 0;
    if (wanted > INT32_MAX - length)
        wanted = INT32_MAX - length;
    if (wanted <= 0 || !lum_string_reserve(body, static_cast<int64_t>(length) + wanted))
        return no_room;
    nox_stream room;
    room.data = reinterpret_cast<uint8_t *>(body->text + length);
    room.length = 0;
    room.capacity = body->capacity - length;
    int32_t received = lum_http_receive(http, wanted, &room);
    if (received > 0) {
        body->length = length + received;
        body->text[body->length] = 0;
    }
    return received;
}

int32_t chunk_failure(lum_http *http, int32_t decoded)
{
    if (decoded == LUM_CHUNK_NO_ROOM)
        return lum_http_fail(http, LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG, LUM_RESULT_TOO_BIG);
    return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_BAD_CHUNK, LUM_RESULT_BAD_CHUNK);
}

// The bytes that came with the header block, decoded into a fresh body.
int32_t start_chunked(lum_http *http, lum_chunk_decoder *decoder, nox_string *body, bool *done)
{
    nox_string decoded;
    nox_string_init(&decoded);
    int32_t result = lum_chunk_decode(decoder, body->text, body->text ? body->length : 0, &decoded);
    nox_string_swap(body, &decoded);
    nox_string_term(&decoded);
    *done = result == LUM_CHUNK_DONE;
    return result < 0 ? chunk_failure(http, result) : LUM_RESULT_OK;
}

// The size of the next body receive. A body of announced length takes
// large pieces at once (its string is reserved already); one of unknown
// length starts small and takes pieces as large as what came so far, so
// that a short body never takes a large buffer.
int64_t next_piece(int64_t end, int64_t total, int64_t body_bytes)
{
    int64_t piece = LUM_BODY_PIECE;
    if (end < 0 && body_bytes < piece)
        piece = body_bytes > LUM_BODY_PIECE_FIRST ? body_bytes : LUM_BODY_PIECE_FIRST;
    if (end >= 0 && end - total < piece)
        piece = end - total;
    return piece;
}

// The body phase after the header block (header_length bytes of total).
int32_t read_body(lum_http *http, nox_string *body, int64_t total, int32_t header_length)
{
    const lum_http_response *response = &http->response;
    int32_t declared = response->declared_length;
    bool chunked = response->chunked != 0;
    // A length clamped to INT32_MAX stands for a body past what a string holds.
    if (!chunked && declared == INT32_MAX)
        return lum_http_fail(http, LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG, LUM_RESULT_TOO_BIG);

    lum_chunk_decoder decoder;
    lum_chunk_init(&decoder);
    if (chunked) {
        bool done = false;
        int32_t result = start_chunked(http, &decoder, body, &done);
        if (result != LUM_RESULT_OK || done)
            return result;
    } else if (declared >= 0 && body->length > declared) {
        nox_string_shrink(body, declared); // bytes past the message are not its body
    }

    // With chunking the decoder, not Content-Length, finds the end.
    int64_t end = chunked || declared < 0 ? -1 : static_cast<int64_t>(header_length) + declared;
    if (end >= 0)
        lum_string_reserve(body, declared < largest_reservation ? declared : largest_reservation);
    int64_t limit = lum_http_size_limit(http);
    for (;;) {
        if (end >= 0 && total >= end)
            break;
        if (limit > 0 && total > limit)
            return lum_http_fail(http, LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG, LUM_RESULT_TOO_BIG);
        int64_t wanted = next_piece(end, total, total - header_length);
        int32_t received = chunked
                               ? lum_http_receive(http, static_cast<int32_t>(wanted), &http->buffer)
                               : receive_into_body(http, body, static_cast<int32_t>(wanted));
        if (received == -2)
            continue;
        if (received == 0)
            break;
        if (received == no_room)
            return lum_http_fail(http, LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG, LUM_RESULT_TOO_BIG);
        if (received < 0)
            return receive_failure(http, received);
        total += received;
        if (!chunked)
            continue;
        int32_t decoded = lum_chunk_decode(
            &decoder, reinterpret_cast<const char *>(http->buffer.data), received, body);
        if (decoded == LUM_CHUNK_DONE)
            return LUM_RESULT_OK;
        if (decoded < 0)
            return chunk_failure(http, decoded);
    }
    // The peer closed before the zero-size chunk: the body is cut short.
    if (chunked)
        return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_BAD_CHUNK, LUM_RESULT_BAD_CHUNK);
    if (declared > 0 && body->length < declared)
        return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_BODY_SHORT, LUM_RESULT_RECEIVE);
    return LUM_RESULT_OK;
}

int32_t decode_content(lum_http *http, nox_string *body)
{
    int32_t coding = http->response.coding;
    if (body->length == 0 || (coding != LUM_CODING_DEFLATE && coding != LUM_CODING_GZIP))
        return LUM_RESULT_OK;
    int32_t result = lum_inflate_body(body, coding, lum_http_size_limit(http), INT32_MAX);
    if (result == LUM_INFLATE_OVER_LIMIT)
        return lum_http_fail(http, LUM_CLASS_REFUSED, LUM_CODE_TOO_BIG, LUM_RESULT_TOO_BIG);
    if (result == LUM_INFLATE_NO_MEMORY)
        return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_DECODE_NO_MEMORY,
                             LUM_RESULT_NO_MEMORY);
    if (result != LUM_INFLATE_OK)
        return lum_http_fail(http, LUM_CLASS_PROTOCOL, LUM_CODE_BAD_CODING, LUM_RESULT_BAD_CODING);
    return LUM_RESULT_OK;
}

} // namespace

extern "C" {

void lum_http_response_reset(lum_http_response *response)
{
    nox_string_shrink(&response->header, 0);
    response->line_count = 0;
    response->status = 0;
    response->content_length = 0;
    response->modified = 0;
    response->last_modified = 0;
    response->status_word = 0;
    response->declared_length = -1;
    response->chunked = 0;
    response->coding = LUM_CODING_IDENTITY;
    for (int32_t i = 0; nox_string *text = response_texts(response, i); ++i)
        nox_string_shrink(text, 0);
}

void lum_http_response_term(lum_http_response *response)
{
    nox_string_term(&response->header);
    for (int32_t i = 0; nox_string *text = response_texts(response, i); ++i)
        nox_string_term(text);
    response->lines = nullptr;
}

int32_t lum_http_read_response(lum_http *http, nox_string *body)
{
    int64_t total = 0;
    int32_t result = receive_header_block(http, LUM_HEADER_LIMIT, body, &total);
    if (result == LUM_RESULT_OK) {
        lum_http_parse_headers(http);
        result = lum_http_dispatch(http);
    }
    if (result == LUM_RESULT_OK)
        result = read_body(http, body, total, http->response.header.length);
    if (result != LUM_RESULT_OK) {
        clear_metadata(&http->response);
        return result;
    }
    return decode_content(http, body);
}

int32_t lum_http_read_head(lum_http *http)
{
    int64_t total = 0;
    int32_t result = receive_header_block(http, LUM_HEAD_HEADER_LIMIT, nullptr, &total);
    if (result == LUM_RESULT_OK) {
        lum_http_parse_headers(http);
        result = lum_http_check_status(http);
        if (result == LUM_RESULT_OK)
            http->response.status_word = LUM_STATUS_WORD(LUM_CLASS_FETCHED, 0);
    }
    if (result != LUM_RESULT_OK)
        clear_metadata(&http->response);
    return result;
}

} // extern "C"
