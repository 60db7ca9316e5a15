// Fuzzes the stream cursor readers. The first half of the input is a list of
// commands (reader kind and a position), the second half the stream data.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "nox_stream.h"
#include "nox_string.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider input(data, size);
    // The count comes first and is capped at 32 to match the commands array; every later value
    // comes from the same input, so the stream data is whatever the commands leave over.
    size_t command_count = input.ConsumeIntegralInRange<size_t>(0, 32);
    struct Command {
        uint8_t kind;
        int32_t pos;
        int32_t count;
    } commands[32];
    for (size_t i = 0; i < command_count; i++) {
        commands[i].kind = input.ConsumeIntegral<uint8_t>();
        // Mostly small positions near the data, sometimes anything.
        commands[i].pos = input.ConsumeBool() ? input.ConsumeIntegralInRange<int32_t>(-4, 64)
                                              : input.ConsumeIntegral<int32_t>();
        // Only the buffer reader uses the count; its top of 80 matches the local buffer, and -2
        // and -1 exercise how a negative count is handled.
        commands[i].count = input.ConsumeIntegralInRange<int32_t>(-2, 80);
    }
    // If the commands used up the input, the provider hands back default values for them and this
    // vector is empty, so the readers also run on an empty stream.
    std::vector<uint8_t> bytes = input.ConsumeRemainingBytes<uint8_t>();

    nox_stream stream;
    nox_stream_init(&stream);
    nox_stream_copy(&stream, bytes.data(), int32_t(bytes.size()));
    nox_string string;
    nox_string_init(&string);
    nox_stream other;
    nox_stream_init(&other);
    uint8_t buffer[80];
    for (size_t i = 0; i < command_count; i++) {
        // Each reader takes the position by pointer, so it works on a copy and the command's own
        // position is kept for nox_stream_get_at.
        int32_t pos = commands[i].pos;
        // Kind modulo 10 picks one of ten readers; kinds 9, 19 and so on reach the buffer reader
        // with the command's count.
        switch (commands[i].kind % 10) {
        case 0:
            nox_stream_get_byte(&stream, &pos);
            break;
        case 1:
            nox_stream_get_word(&stream, &pos);
            break;
        case 2:
            nox_stream_get_tword(&stream, &pos);
            break;
        case 3:
            nox_stream_get_dword(&stream, &pos);
            break;
        case 4:
            nox_stream_get_xword(&stream, &pos);
            break;
        case 5:
            nox_stream_get_lword(&stream, &pos);
            break;
        case 6:
            nox_stream_get_number(&stream, &pos);
            break;
        case 7:
            nox_stream_get_string(&stream, &pos, &string);
            break;
        case 8:
            nox_stream_get_stream(&stream, &pos, &other);
            break;
        default:
            nox_stream_get_buffer(&stream, &pos, buffer, commands[i].count);
            break;
        }
        nox_stream_get_at(&stream, commands[i].pos);
    }
    nox_stream_term(&other);
    nox_string_term(&string);
    nox_stream_term(&stream);
    return 0;
}
