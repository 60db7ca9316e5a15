// Fuzzes the socket command-frame receiver. The first input byte is a flag:
// when odd, the CRC fields of the frames in the rest are set to match their
// payloads, so that the fuzzer reaches past the check. The rest is what the
// peer sent before closing; frames are read until one fails.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_peer.h"
#include "nox_socket.h"
#include "nox_stream.h"

namespace {

uint32_t get_le32(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void fix_crcs(std::vector<uint8_t> &bytes)
{
    size_t at = 0;
    while (at + NOX_SOCKET_COMMAND_HEADER <= bytes.size()) {
        uint32_t length = get_le32(&bytes[at + 10]);
        size_t payload = at + NOX_SOCKET_COMMAND_HEADER;
        if (length > bytes.size() - payload)
            break;
        nox_stream stream;
        nox_stream_init(&stream);
        nox_stream_copy(&stream, bytes.data() + payload, int32_t(length));
        uint32_t crc = length ? nox_stream_crc32(&stream) : 0;
        nox_stream_term(&stream);
        for (int i = 0; i < 4; i++)
            bytes[at + 4 + i] = uint8_t(crc >> (8 * i));
        at = payload + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > (1 << 16))
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1)
        fix_crcs(bytes);

    nox_socket socket;
    nox_socket_init(&socket);
    socket.handle = peer_with_bytes(bytes.data(), bytes.size());
    socket.recv_timeout = 1;
    nox_stream payload;
    nox_stream_init(&payload);
    for (size_t i = 0; i <= bytes.size(); i++) {
        int32_t command = -1;
        if (nox_socket_recv_command(&socket, &command, &payload) <= 0)
            break;
    }
    nox_stream_term(&payload);
    nox_socket_close(&socket);
    return 0;
}
