// Chunked transfer decoding: a byte-driven state machine, so that a body may
// arrive split at any byte boundary.
#include "lum_chunk.h"

#include "lum_text.h"

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The collected digits as a size; -1 when it does not fit in 32 bits signed.
int64_t collected_size(const lum_chunk_decoder *decoder)
{
    uint64_t size = 0;
    for (int32_t i = 0; i < decoder->digit_count; ++i) {
        size = size * 16 + static_cast<uint64_t>(hex_value(decoder->digits[i]));
        if (size > INT32_MAX)
            return -1;
    }
    return static_cast<int64_t>(size);
}

int32_t fail(lum_chunk_decoder *decoder, int32_t result)
{
    decoder->failed = result;
    return result;
}

// Handles the character that ended the digits: the size is fixed, and the
// character is taken as part of the rest of the size line.
int32_t end_of_size(lum_chunk_decoder *decoder, const nox_string *body, char c)
{
    if (decoder->digit_count == 0)
        return LUM_CHUNK_BAD;
    int64_t size = collected_size(decoder);
    int32_t held = body->text ? body->length : 0;
    // A chunk the body could never hold is refused as malformed.
    if (size < 0 || size > static_cast<int64_t>(INT32_MAX) - held)
        return LUM_CHUNK_BAD;
    decoder->left = static_cast<int32_t>(size);
    decoder->state = c == '\r' ? LUM_CHUNK_SIZE_END : LUM_CHUNK_SIZE_REST;
    return LUM_CHUNK_MORE;
}

} // namespace

extern "C" {

void lum_chunk_init(lum_chunk_decoder *decoder)
{
    if (!decoder)
        return;
    decoder->state = LUM_CHUNK_SIZE;
    decoder->digit_count = 0;
    decoder->left = 0;
    decoder->end_checked = 0;
    decoder->failed = 0;
}

int32_t lum_chunk_decode(lum_chunk_decoder *decoder, const char *data, int32_t length,
                         nox_string *body)
{
    if (!decoder || !body || length < 0 || (length > 0 && !data))
        return LUM_CHUNK_BAD;
    if (decoder->failed)
        return decoder->failed;
    int32_t i = 0;
    while (i < length) {
        char c = data[i];
        switch (decoder->state) {
        case LUM_CHUNK_SIZE:
            if (hex_value(c) >= 0) {
                if (decoder->digit_count == LUM_CHUNK_MAX_DIGITS)
                    return fail(decoder, LUM_CHUNK_BAD);
                decoder->digits[decoder->digit_count++] = c;
                ++i;
                break;
            }
            if (end_of_size(decoder, body, c) != LUM_CHUNK_MORE)
                return fail(decoder, LUM_CHUNK_BAD);
            ++i;
            break;
        case LUM_CHUNK_SIZE_REST:
            if (c == '\r')
                decoder->state = LUM_CHUNK_SIZE_END;
            ++i;
            break;
        case LUM_CHUNK_SIZE_END:
            if (c == '\n')
                decoder->state = decoder->left > 0 ? LUM_CHUNK_DATA : LUM_CHUNK_LAST_CR;
            ++i;
            break;
        case LUM_CHUNK_DATA: {
            int32_t count = length - i < decoder->left ? length - i : decoder->left;
            if (!lum_string_add(body, data + i, count))
                return fail(decoder, LUM_CHUNK_NO_ROOM);
            decoder->left -= count;
            i += count;
            if (decoder->left == 0)
                decoder->state = LUM_CHUNK_DATA_CR;
            break;
        }
        case LUM_CHUNK_DATA_CR:
            if (c != '\r')
                return fail(decoder, LUM_CHUNK_BAD);
            decoder->state = LUM_CHUNK_DATA_LF;
            ++i;
            break;
        case LUM_CHUNK_DATA_LF:
            if (c != '\n')
                return fail(decoder, LUM_CHUNK_BAD);
            decoder->state = LUM_CHUNK_SIZE;
            decoder->digit_count = 0;
            ++i;
            break;
        case LUM_CHUNK_LAST_CR:
            if (c != '\r')
                return fail(decoder, LUM_CHUNK_BAD);
            decoder->state = LUM_CHUNK_END;
            ++i;
            break;
        default:
            // Only the byte right after the final CR is checked; trailers
            // are not supported and anything after the LF is ignored.
            if (!decoder->end_checked && c != '\n')
                return fail(decoder, LUM_CHUNK_BAD);
            decoder->end_checked = 1;
            return LUM_CHUNK_DONE;
        }
    }
    return decoder->state == LUM_CHUNK_END ? LUM_CHUNK_DONE : LUM_CHUNK_MORE;
}

} // extern "C"
