// Reading the request the browser side left in the shared-memory section.
#include "handoff_reader.h"

#include "nox_stream.h"
#include "nox_string.h"

#include <cerrno>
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

// The mapped section, released when reading ends.
class MappedSection {
  public:
    MappedSection() = default;
    ~MappedSection()
    {
        if (view_ != MAP_FAILED)
            munmap(view_, size_);
        if (fd_ >= 0)
            close(fd_);
    }
    MappedSection(const MappedSection &) = delete;
    MappedSection &operator=(const MappedSection &) = delete;

    int fd_ = -1;
    void *view_ = MAP_FAILED;
    size_t size_ = 0;
};

} // namespace

int32_t read_handoff(AssistContext *context, const char *section_name, nox_string *message)
{
    if (message)
        nox_string_copy(message, "", 0);
    MappedSection section;
    // Opened for full access like the writer expects; mapped read-only since
    // the section is never written here.
    section.fd_ = section_name ? shm_open(section_name, O_RDWR, 0) : -1;
    if (section.fd_ < 0) {
        set_message(message, kOpenFailed, section_name ? errno : EINVAL);
        return 0;
    }
    struct stat info;
    if (fstat(section.fd_, &info) != 0) {
        set_message(message, kMapFailed, errno);
        return 0;
    }
    // A section too small for the length field is no system error: 0.
    if (info.st_size < kLengthBytes) {
        set_message(message, kMapFailed, 0);
        return 0;
    }
    section.size_ = static_cast<size_t>(info.st_size);
    section.view_ = mmap(nullptr, section.size_, PROT_READ, MAP_SHARED, section.fd_, 0);
    if (section.view_ == MAP_FAILED) {
        set_message(message, kMapFailed, errno);
        return 0;
    }
    const uint8_t *bytes = static_cast<const uint8_t *>(section.view_);

    nox_stream stream;
    nox_stream_init(&stream);
    nox_stream_copy(&stream, bytes, static_cast<int32_t>(kLengthBytes));
    int32_t pos = 0;
    int32_t length = static_cast<int32_t>(nox_stream_get_dword(&stream, &pos));

    int32_t result = 1;
    // The section's size is not recorded in it: a length that runs past the
    // mapped object is refused rather than read beyond the view.
    if (length > 0 && static_cast<uint64_t>(length) > section.size_ - kLengthBytes) {
        set_message(message, kBadLength, length);
        result = 0;
    } else if (length > 0) {
        if (nox_stream_copy(&stream, bytes + kLengthBytes, length) != length) {
            // Out of memory: queue nothing rather than a cut request.
            set_message(message, kMapFailed, ENOMEM);
            result = 0;
        } else {
            nox_string text;
            nox_string_init(&text);
            nox_stream_swap_string(&stream, &text);
            text.text[text.length] = '\0'; // stream bytes carry no terminator
            if (context)
                assist_enqueue_request(context, text.text, text.length);
            nox_string_term(&text);
        }
    }
    nox_stream_term(&stream);
    return result;
}
