// Fuzzes the FTP reply reader: the input is what the server sent on the
// control connection before closing it; replies are read until none is left.
#include <cstdint>

#include "fuzz_peer.h"
#include "lum_ftp_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    lum_ftp ftp;
    lum_ftp_init(&ftp);
    ftp.control.handle = peer_with_bytes(data, size);
    ftp.control.recv_timeout = 1;
    // Every reply consumes at least one byte, so this bounds the loop.
    for (size_t i = 0; i <= size && ftp.control.handle >= 0; i++) {
        if (lum_ftp_read_reply(&ftp) == LUM_FTP_NO_REPLY)
            break;
        lum_ftp_pasv_port(ftp.reply_text.text, ftp.reply_text.length);
    }
    lum_ftp_term(&ftp);
    return 0;
}
