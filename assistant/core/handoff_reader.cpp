// Reading the request the browser side left in the shared-memory section.
#include "handoff_reader.h"

#include "nox_memory.h"
#include "nox_string.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char kOpenFailed[] = "打开共享内存失败[%d]";
constexpr const char kMapFailed[] = "共享内存映射失败[%d]";
constexpr const char kBadLength[] = "共享内存数据长度无效[%d]";

// Bytes of the length field in front of the request text.
constexpr off_t kLengthBytes = 4;

void set_message(nox_string *message, const char *format, int value)
{
    if (!message)
        return;
    char text[96];
    int n = snprintf(text, sizeof text, format, value);
    nox_string_copy(message, text, n > 0 ? n : 0);
}

// Reads exactly count bytes at offset; false when the section ended first
// (it shrank) or cannot be read.
bool read_at(int fd, void *into, size_t count, off_t offset)
{
    auto *bytes = static_cast<char *>(into);
    while (count > 0) {
        const ssize_t got = pread(fd, bytes, count, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

// Removes the section once it has been read, so that the request (with the
// account values in it) does not outlive the hand-off; only the object that
// was read, never one a writer has put in its place meanwhile.
void remove_section(const char *section_name, const struct stat &read_info)
{
    const int fd = shm_open(section_name, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    struct stat info;
    const bool same =
        fstat(fd, &info) == 0 && info.st_ino == read_info.st_ino && info.st_dev == read_info.st_dev;
    close(fd);
    if (same)
        shm_unlink(section_name);
}

// Reads the length field and the request from the open section into *text
// (toolkit heap, *length bytes; left null for an empty request), through
// bounded reads: a writer that shrinks the section meanwhile makes the read
// come up short, which is refused, where a mapping would fault.
int32_t read_request(int fd, const struct stat &info, char **text, int32_t *length,
                     nox_string *message)
{
    // A section too small for the length field is no system error: 0.
    if (info.st_size < kLengthBytes) {
        set_message(message, kMapFailed, 0);
        return 0;
    }
    uint8_t field[kLengthBytes];
    if (!read_at(fd, field, sizeof field, 0)) {
        set_message(message, kMapFailed, errno);
        return 0;
    }
    const int32_t count = static_cast<int32_t>(
        static_cast<uint32_t>(field[0]) | static_cast<uint32_t>(field[1]) << 8 |
        static_cast<uint32_t>(field[2]) << 16 | static_cast<uint32_t>(field[3]) << 24);
    if (count <= 0)
        return 1;
    // The section's size is not recorded in it: a length that runs past the
    // object is refused.
    if (static_cast<uint64_t>(count) > static_cast<uint64_t>(info.st_size - kLengthBytes)) {
        set_message(message, kBadLength, count);
        return 0;
    }
    char *bytes = static_cast<char *>(nox_malloc(static_cast<size_t>(count)));
    if (!bytes) {
        // Out of memory: queue nothing rather than a cut request.
        set_message(message, kMapFailed, ENOMEM);
        return 0;
    }
    if (!read_at(fd, bytes, static_cast<size_t>(count), kLengthBytes)) {
        set_message(message, kBadLength, count);
        nox_free(bytes);
        return 0;
    }
    *text = bytes;
    *length = count;
    return 1;
}

} // namespace

int32_t read_handoff(AssistContext *context, const char *section_name, nox_string *message)
{
    if (message)
        nox_string_copy(message, "", 0);
    // Opened for full access like the writer expects; only ever read here.
    const int fd = section_name ? shm_open(section_name, O_RDWR | O_CLOEXEC, 0) : -1;
    if (fd < 0) {
        set_message(message, kOpenFailed, section_name ? errno : EINVAL);
        return 0;
    }
    struct stat info;
    int32_t result = 0;
    char *text = nullptr;
    int32_t length = 0;
    if (fstat(fd, &info) != 0) {
        set_message(message, kMapFailed, errno);
    } else {
        result = read_request(fd, info, &text, &length, message);
        // Read or refused, the request is used up: a second read would give
        // the same. Removed before the request is queued, so that a writer
        // who sees the section gone may write the next one.
        remove_section(section_name, info);
    }
    close(fd);
    if (text && context)
        assist_enqueue_request(context, text, length);
    nox_free(text);
    return result;
}
