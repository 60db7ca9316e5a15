// The growable byte buffer: growth, copies, CRC-32, extraction and the
// little-endian cursor readers and writers.
#include "nox_stream.h"

#include <climits>
#include <cstring>

#include "nox_memory.h"

namespace {

// Largest capacity the rounding to a multiple of 4 can give in 32 bits.
constexpr int64_t max_capacity = (INT32_MAX / 4) * 4;

nox_string *as_string(nox_stream *stream)
{
    return reinterpret_cast<nox_string *>(stream);
}

const nox_string *as_string(const nox_stream *stream)
{
    return reinterpret_cast<const nox_string *>(stream);
}

// The (address, length) head shared by nox_stream, nox_string and nox_vstring.
struct byte_range {
    const uint8_t *data;
    int32_t length;
};

byte_range read_range(const void *record)
{
    byte_range range = {nullptr, 0};
    if (!record)
        return range;
    const char *base = static_cast<const char *>(record);
    memcpy(&range.data, base + offsetof(nox_stream, data), sizeof range.data);
    memcpy(&range.length, base + offsetof(nox_stream, length), sizeof range.length);
    if (!range.data || range.length < 0)
        range.length = 0;
    return range;
}

// Grows the buffer to hold at least n bytes. When `retired` is given the old
// buffer is handed back instead of freed, so that a caller copying from it
// (a stream appended to itself) can still read it.
void grow(nox_stream *stream, int32_t n, uint8_t **retired)
{
    if (stream->capacity >= n)
        return;
    int32_t old_capacity = stream->data ? stream->capacity : 0;
    int32_t step = stream->length / 8;
    step = step < 4 ? 4 : step > 8192 ? 8192 : step;
    int64_t target = static_cast<int64_t>(old_capacity) + step;
    if (target < n)
        target = n;
    int64_t capacity = ((target - 1) / 4) * 4 + 4;
    if (capacity > max_capacity) {
        // Near the 32-bit limit: settle for the largest capacity that still
        // holds n, or treat the request as exhausted memory.
        if (n > max_capacity)
            return;
        capacity = max_capacity;
    }
    uint8_t *buffer = static_cast<uint8_t *>(nox_malloc(static_cast<size_t>(capacity) + 1));
    if (!buffer)
        return;
    if (old_capacity > 0)
        memcpy(buffer, stream->data, static_cast<size_t>(old_capacity));
    nox_zero(buffer + old_capacity, static_cast<size_t>(capacity - old_capacity) + 1);
    if (retired)
        *retired = stream->data;
    else
        nox_free(stream->data);
    stream->data = buffer;
    stream->capacity = static_cast<int32_t>(capacity);
}

// Length is set only on a record with a buffer, and never beyond its capacity.
void set_length(nox_stream *stream, int32_t n)
{
    if (stream->data)
        stream->length = n < stream->capacity ? n : stream->capacity;
}

// Bytes that lie within the length from pos on; 0 for a negative position.
int32_t bytes_at(const nox_stream *stream, int32_t pos)
{
    if (!stream || !stream->data || pos < 0 || pos >= stream->length)
        return 0;
    return stream->length - pos;
}

// Moves the cursor by size bytes, stopping at INT32_MAX instead of wrapping.
void advance(int32_t *pos, int64_t size)
{
    int64_t next = static_cast<int64_t>(*pos) + size;
    *pos = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
}

uint64_t read_le(const uint8_t *bytes, int size)
{
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

void write_le(uint8_t *bytes, uint64_t value, int size)
{
    for (int i = 0; i < size; ++i, value >>= 8)
        bytes[i] = static_cast<uint8_t>(value);
}

// Reads a fixed-size item at *pos (0 when it does not lie within the length).
uint64_t get_item(const nox_stream *stream, int32_t *pos, int size)
{
    if (!pos)
        return 0;
    uint64_t value = bytes_at(stream, *pos) >= size ? read_le(stream->data + *pos, size) : 0;
    advance(pos, size);
    return value;
}

void set_item(nox_stream *stream, int32_t *pos, uint64_t value, int size)
{
    if (!pos)
        return;
    if (bytes_at(stream, *pos) >= size)
        write_le(stream->data + *pos, value, size);
    advance(pos, size);
}

// How many of an item's count bytes at pos lie within the length.
int32_t span(const nox_stream *stream, int32_t pos, int64_t count)
{
    int32_t available = bytes_at(stream, pos);
    if (count <= 0)
        return 0;
    return count < available ? static_cast<int32_t>(count) : available;
}

// Writes the bytes of a counted item that fit; the cursor moves by the full count.
void put_bytes(nox_stream *stream, int32_t *pos, const void *source, int32_t count)
{
    int32_t n = span(stream, *pos, count);
    if (n > 0)
        memmove(stream->data + *pos, source, static_cast<size_t>(n));
    advance(pos, count);
}

struct crc_tables {
    uint32_t t[8][256];
};

// Slicing-by-8 tables: t[0] is the standard byte table of 0xEDB88320, t[k]
// advances a byte's contribution by k further zero bytes.
constexpr crc_tables make_crc_tables()
{
    crc_tables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        tables.t[0][i] = crc;
    }
    for (int k = 1; k < 8; ++k)
        for (int i = 0; i < 256; ++i) {
            uint32_t prev = tables.t[k - 1][i];
            tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
        }
    return tables;
}

constexpr crc_tables crc = make_crc_tables();

uint32_t load32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

uint32_t crc32_update(uint32_t value, const uint8_t *p, size_t n)
{
    const auto &t = crc.t;
    for (; n >= 8; p += 8, n -= 8) {
        uint32_t lo = value ^ load32(p);
        uint32_t hi = load32(p + 4);
        value = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
                t[4][lo >> 24] ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^
                t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; n > 0; ++p, --n)
        value = t[0][(value ^ *p) & 0xFF] ^ (value >> 8);
    return value;
}

} // namespace

extern "C" {

nox_stream *NOX_API nox_stream_init(nox_stream *stream)
{
    nox_string_init(as_string(stream));
    return stream;
}

void NOX_API nox_stream_term(nox_stream *stream)
{
    if (!stream || !stream->data)
        return;
    nox_free(stream->data);
    stream->data = nullptr;
    stream->length = 0;
    stream->capacity = 0;
}

void NOX_API nox_stream_zero(nox_stream *stream, int32_t offset, int32_t count)
{
    nox_string_zero(as_string(stream), offset, count);
}

int32_t NOX_API nox_stream_is_empty(const nox_stream *stream)
{
    return nox_string_is_empty(as_string(stream));
}

void NOX_API nox_stream_expand(nox_stream *stream, int32_t n)
{
    if (stream)
        grow(stream, n, nullptr);
}

// A negative length is refused: the stream keeps its length.
void NOX_API nox_stream_shrink(nox_stream *stream, int32_t n)
{
    if (stream && n >= 0)
        set_length(stream, n);
}

int32_t NOX_API nox_stream_copy(nox_stream *stream, const void *data, int32_t count)
{
    if (!stream)
        return 0;
    if (!data || count <= 0) {
        set_length(stream, 0);
        return stream->length;
    }
    uint8_t *retired = nullptr;
    grow(stream, count, &retired);
    if (stream->data) {
        int32_t n = count < stream->capacity ? count : stream->capacity;
        memmove(stream->data, data, static_cast<size_t>(n));
        set_length(stream, n);
    }
    nox_free(retired);
    return stream->length;
}

int32_t NOX_API nox_stream_append(nox_stream *stream, const void *data, int32_t count)
{
    if (!stream)
        return 0;
    if (!data || count <= 0 || stream->length < 0)
        return stream->length;
    uint8_t *retired = nullptr;
    // A total past INT32_MAX cannot be held: it is treated as exhausted memory.
    if (count <= INT32_MAX - stream->length)
        grow(stream, stream->length + count, &retired);
    int32_t room = stream->data ? stream->capacity - stream->length : 0;
    int32_t n = count < room ? count : room;
    if (n > 0) {
        memmove(stream->data + stream->length, data, static_cast<size_t>(n));
        stream->length += n;
    }
    nox_free(retired);
    return stream->length;
}

nox_stream *NOX_API nox_stream_swap(nox_stream *a, nox_stream *b)
{
    nox_string_swap(as_string(a), as_string(b));
    return a;
}

nox_stream *NOX_API nox_stream_swap_string(nox_stream *a, nox_string *b)
{
    nox_string_swap(as_string(a), b);
    return a;
}

uint8_t NOX_API nox_stream_get_at(const nox_stream *stream, int32_t index)
{
    if (!stream || !stream->data || index < 0 || index >= stream->capacity)
        return 0;
    return stream->data[index];
}

void NOX_API nox_stream_set_at(nox_stream *stream, int32_t index, uint8_t byte)
{
    nox_string_set_at(as_string(stream), index, static_cast<char>(byte));
}

int32_t NOX_API nox_stream_find(const nox_stream *stream, uint8_t byte)
{
    return nox_string_find_char(as_string(stream), static_cast<char>(byte));
}

int32_t NOX_API nox_stream_find_pos(const nox_stream *stream, uint8_t byte, int32_t start)
{
    return nox_string_find_char_pos(as_string(stream), static_cast<char>(byte), start);
}

uint32_t NOX_API nox_stream_crc32(const nox_stream *stream)
{
    byte_range range = read_range(stream);
    if (range.length == 0)
        return 0;
    return ~crc32_update(0xFFFFFFFFu, range.data, static_cast<size_t>(range.length));
}

uint8_t NOX_API nox_stream_check(const nox_stream *stream)
{
    byte_range range = read_range(stream);
    uint8_t check = 0;
    for (int32_t i = 0; i < range.length; ++i)
        check ^= range.data[i];
    return check;
}

int32_t NOX_API nox_stream_left_stream(const void *source, int32_t n, nox_stream *destination)
{
    byte_range range = read_range(source);
    if (n > range.length)
        n = range.length;
    return nox_stream_copy(destination, range.data, n > 0 ? n : 0);
}

int32_t NOX_API nox_stream_mid_stream(const void *source, int32_t pos, int32_t n,
                                      nox_stream *destination)
{
    byte_range range = read_range(source);
    if (pos < 0 || n <= 0 || pos >= range.length)
        return nox_stream_copy(destination, range.data, 0);
    int32_t rest = range.length - pos;
    return nox_stream_copy(destination, range.data + pos, n < rest ? n : rest);
}

int32_t NOX_API nox_stream_mids_stream(const void *source, int32_t pos, nox_stream *destination)
{
    byte_range range = read_range(source);
    if (pos < 0 || pos >= range.length)
        return nox_stream_copy(destination, range.data, 0);
    return nox_stream_copy(destination, range.data + pos, range.length - pos);
}

int32_t NOX_API nox_stream_right_stream(const void *source, int32_t n, nox_stream *destination)
{
    byte_range range = read_range(source);
    if (n > range.length)
        n = range.length;
    if (n <= 0)
        return nox_stream_copy(destination, range.data, 0);
    return nox_stream_copy(destination, range.data + range.length - n, n);
}

int32_t NOX_API nox_stream_left_string(const void *source, int32_t n, nox_string *destination)
{
    return nox_string_left_string(source, n, destination);
}

int32_t NOX_API nox_stream_mid_string(const void *source, int32_t pos, int32_t n,
                                      nox_string *destination)
{
    return nox_string_mid_string(source, pos, n, destination);
}

int32_t NOX_API nox_stream_mids_string(const void *source, int32_t pos, nox_string *destination)
{
    return nox_string_mids_string(source, pos, destination);
}

int32_t NOX_API nox_stream_right_string(const void *source, int32_t n, nox_string *destination)
{
    return nox_string_right_string(source, n, destination);
}

// Every reader and writer treats a negative position as lying outside the
// data: nothing is read or written there, and the position still advances.

uint32_t NOX_API nox_stream_get_byte(const nox_stream *stream, int32_t *pos)
{
    return static_cast<uint32_t>(get_item(stream, pos, 1));
}

uint32_t NOX_API nox_stream_get_word(const nox_stream *stream, int32_t *pos)
{
    return static_cast<uint32_t>(get_item(stream, pos, 2));
}

uint32_t NOX_API nox_stream_get_tword(const nox_stream *stream, int32_t *pos)
{
    return static_cast<uint32_t>(get_item(stream, pos, 3));
}

uint32_t NOX_API nox_stream_get_dword(const nox_stream *stream, int32_t *pos)
{
    return static_cast<uint32_t>(get_item(stream, pos, 4));
}

uint64_t NOX_API nox_stream_get_xword(const nox_stream *stream, int32_t *pos)
{
    return get_item(stream, pos, 6);
}

uint64_t NOX_API nox_stream_get_lword(const nox_stream *stream, int32_t *pos)
{
    return get_item(stream, pos, 8);
}

void NOX_API nox_stream_set_byte(nox_stream *stream, int32_t *pos, uint32_t value)
{
    set_item(stream, pos, value, 1);
}

void NOX_API nox_stream_set_word(nox_stream *stream, int32_t *pos, uint32_t value)
{
    set_item(stream, pos, value, 2);
}

void NOX_API nox_stream_set_tword(nox_stream *stream, int32_t *pos, uint32_t value)
{
    set_item(stream, pos, value, 3);
}

void NOX_API nox_stream_set_dword(nox_stream *stream, int32_t *pos, uint32_t value)
{
    set_item(stream, pos, value, 4);
}

void NOX_API nox_stream_set_xword(nox_stream *stream, int32_t *pos, uint64_t value)
{
    set_item(stream, pos, value, 6);
}

void NOX_API nox_stream_set_lword(nox_stream *stream, int32_t *pos, uint64_t value)
{
    set_item(stream, pos, value, 8);
}

// The first byte's top two bits give the count of bytes that follow; the value
// is big-endian from the first byte's low six bits on. At the end of the data
// (or at a negative position, where there is no first byte to size the item)
// the position stays where it is.
uint32_t NOX_API nox_stream_get_number(const nox_stream *stream, int32_t *pos)
{
    if (!pos)
        return 0;
    int32_t available = bytes_at(stream, *pos);
    if (available == 0)
        return 0;
    const uint8_t *bytes = stream->data + *pos;
    int size = (bytes[0] >> 6) + 1;
    uint32_t value = 0;
    if (available >= size) {
        value = bytes[0] & 0x3Fu;
        for (int i = 1; i < size; ++i)
            value = (value << 8) | bytes[i];
    }
    advance(pos, size);
    return value;
}

// Values of 2^30 or more do not fit: their top two bits merge into the tag.
void NOX_API nox_stream_set_number(nox_stream *stream, int32_t *pos, uint32_t value)
{
    if (!pos)
        return;
    int size = nox_stream_get_length(value);
    if (bytes_at(stream, *pos) >= size) {
        uint8_t *bytes = stream->data + *pos;
        for (int i = size - 1; i > 0; --i, value >>= 8)
            bytes[i] = static_cast<uint8_t>(value);
        bytes[0] = static_cast<uint8_t>(((size - 1) << 6) | value);
    }
    advance(pos, size);
}

int32_t NOX_API nox_stream_get_length(uint32_t value)
{
    if (value < 64)
        return 1;
    if (value < 16384)
        return 2;
    if (value < 0x400000)
        return 3;
    return 4;
}

void NOX_API nox_stream_get_string(const nox_stream *stream, int32_t *pos, nox_string *string)
{
    if (!pos)
        return;
    uint32_t count = static_cast<uint32_t>(get_item(stream, pos, 2));
    int32_t n = span(stream, *pos, count);
    if (string)
        nox_string_copy(string,
                        n > 0 ? reinterpret_cast<const char *>(stream->data + *pos) : nullptr, n);
    advance(pos, count);
}

// A record longer than the 16-bit count can say is framed with its first
// 65535 bytes, so that the count always matches the bytes that follow.
void NOX_API nox_stream_set_string(nox_stream *stream, int32_t *pos, const void *record)
{
    if (!pos)
        return;
    byte_range range = read_range(record);
    int32_t n = range.length > 0xFFFF ? 0xFFFF : range.length;
    set_item(stream, pos, static_cast<uint64_t>(n), 2);
    put_bytes(stream, pos, range.data, n);
}

// A declared count beyond the data (up to 2^32 - 1) yields the bytes that are
// there and leaves the position at the end of the count, held at INT32_MAX.
void NOX_API nox_stream_get_stream(const nox_stream *stream, int32_t *pos, nox_stream *destination)
{
    if (!pos)
        return;
    uint32_t count = static_cast<uint32_t>(get_item(stream, pos, 4));
    int32_t n = span(stream, *pos, count);
    nox_stream_copy(destination, n > 0 ? stream->data + *pos : nullptr, n);
    advance(pos, count);
}

void NOX_API nox_stream_set_stream(nox_stream *stream, int32_t *pos, const void *record)
{
    if (!pos)
        return;
    byte_range range = read_range(record);
    set_item(stream, pos, static_cast<uint64_t>(range.length), 4);
    put_bytes(stream, pos, range.data, range.length);
}

// A negative count is no item: nothing is copied and the position stays. A
// null destination skips the bytes.
void NOX_API nox_stream_get_buffer(const nox_stream *stream, int32_t *pos, void *destination,
                                   int32_t count)
{
    if (!pos || count < 0)
        return;
    int32_t n = destination ? span(stream, *pos, count) : 0;
    if (n > 0)
        memmove(destination, stream->data + *pos, static_cast<size_t>(n));
    advance(pos, count);
}

void NOX_API nox_stream_set_buffer(nox_stream *stream, int32_t *pos, const void *source,
                                   int32_t count)
{
    if (!pos || count < 0)
        return;
    if (source)
        put_bytes(stream, pos, source, count);
    else
        advance(pos, count);
}

} // extern "C"
