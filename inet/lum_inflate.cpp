// Content decoding: the coded body moves to a working buffer and zlib
// inflates it straight into the emptied body string, one block at a time.
#include "lum_inflate.h"

#include <zlib.h>

#include "lum_http.h"
#include "lum_text.h"

namespace {

constexpr int gzip_or_zlib_window = 15 + 32;
constexpr int raw_deflate_window = -15;

struct inflater {
    z_stream stream;
    bool open = false;

    inflater() { stream = z_stream(); }
    ~inflater() { close(); }

    bool start(int window_bits, bool default_window)
    {
        close();
        stream = z_stream();
        int status = default_window ? inflateInit(&stream) : inflateInit2(&stream, window_bits);
        open = status == Z_OK;
        return open;
    }

    void close()
    {
        if (open)
            inflateEnd(&stream);
        open = false;
    }
};

// Gives the body room for the next block after its length; 0 when none can
// be had (memory, or the ceiling already reached).
uInt make_room(nox_string *body, int32_t ceiling)
{
    int32_t length = body->text ? body->length : 0;
    int64_t room = static_cast<int64_t>(ceiling) - length;
    if (room > LUM_INFLATE_BLOCK)
        room = LUM_INFLATE_BLOCK;
    if (room <= 0 || !lum_string_reserve(body, length + room))
        return 0;
    return static_cast<uInt>(room);
}

} // namespace

extern "C" {

int32_t lum_inflate_body(nox_string *body, int32_t coding, int64_t limit, int32_t ceiling)
{
    if (!body || (coding != LUM_CODING_DEFLATE && coding != LUM_CODING_GZIP))
        return LUM_INFLATE_FAILED;
    // The coded bytes move to a working copy so that the output goes into
    // the body's own buffer, which a handle reuses from request to request
    // (warm memory, no fresh pages); without room for the copy the buffer
    // itself becomes the input.
    nox_string coded;
    nox_string_init(&coded);
    if (lum_string_add(&coded, body->text, body->text ? body->length : 0))
        nox_string_shrink(body, 0);
    else
        nox_string_swap(&coded, body);

    inflater zlib;
    bool zlib_format = coding == LUM_CODING_DEFLATE;
    bool may_switch = zlib_format;
    bool first_call = true;
    int32_t result = LUM_INFLATE_OK;
    if (!zlib.start(zlib_format ? MAX_WBITS : gzip_or_zlib_window, zlib_format)) {
        result = LUM_INFLATE_FAILED;
    } else {
        zlib.stream.next_in = reinterpret_cast<Bytef *>(coded.text);
        zlib.stream.avail_in = static_cast<uInt>(coded.length);
    }
    while (result == LUM_INFLATE_OK) {
        uInt room = make_room(body, ceiling);
        if (room == 0) {
            result = LUM_INFLATE_NO_MEMORY;
            break;
        }
        zlib.stream.next_out = reinterpret_cast<Bytef *>(body->text + body->length);
        zlib.stream.avail_out = room;
        int status = inflate(&zlib.stream, Z_SYNC_FLUSH);
        body->length += static_cast<int32_t>(room - zlib.stream.avail_out);
        body->text[body->length] = 0;

        // A "deflate" body without its zlib header is raw deflate: start
        // again once from the beginning of the input.
        if (first_call && may_switch && status == Z_DATA_ERROR) {
            may_switch = false;
            nox_string_shrink(body, 0);
            if (!zlib.start(raw_deflate_window, false)) {
                result = LUM_INFLATE_FAILED;
                break;
            }
            zlib.stream.next_in = reinterpret_cast<Bytef *>(coded.text);
            zlib.stream.avail_in = static_cast<uInt>(coded.length);
            continue;
        }
        first_call = false;
        if (limit > 0 && body->length > limit) {
            result = LUM_INFLATE_OVER_LIMIT;
            break;
        }
        if (status == Z_STREAM_END)
            break;
        bool input_used = zlib.stream.avail_in == 0;
        if (status == Z_OK && input_used && zlib.stream.avail_out > 0)
            break; // the input ended without an end marker: keep what we have
        if (status == Z_BUF_ERROR && input_used)
            break;
        if (status != Z_OK)
            result = LUM_INFLATE_FAILED;
    }
    zlib.close();
    nox_string_term(&coded);
    return result;
}

} // extern "C"
