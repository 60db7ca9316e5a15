// The writing side of the hand-off section.
#include "handoff_section.h"

#include "handoff_reader.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

constexpr size_t kLengthBytes = 4;

std::string system_error(const char *what)
{
    return std::string(what) + ": " + strerror(errno);
}

bool write_at(int fd, const void *bytes, size_t count, off_t offset)
{
    const auto *from = static_cast<const char *>(bytes);
    while (count > 0) {
        const ssize_t put = pwrite(fd, from, count, offset);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        from += put;
        count -= static_cast<size_t>(put);
        offset += put;
    }
    return true;
}

} // namespace

std::string handoff_section_name()
{
    // The same test-only variable moves the program's reader.
    const char *name = getenv("CORVANA_TEST_HANDOFF_SECTION");
    if (name && name[0] == '/' && name[1] != '\0')
        return name;
    return kHandoffSection;
}

bool write_handoff_section(const std::string &name, const std::string &text, std::string *error)
{
    if (text.size() > INT32_MAX - kLengthBytes) {
        *error = "the request is too large for the section";
        return false;
    }
    // Always a new object: one found here may have been made with wider
    // permissions or by someone else, and whoever opened it then keeps
    // reading it whatever its mode is now; a process may also still be
    // copying it. Removing the name leaves them the old object only.
    if (shm_unlink(name.c_str()) != 0 && errno != ENOENT) {
        *error = system_error(
            ("cannot remove the shared memory " + name + " (another user's?)").c_str());
        return false;
    }
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = system_error(("cannot create the shared memory " + name).c_str());
        return false;
    }
    const size_t size = kLengthBytes + text.size();
    unsigned char length[kLengthBytes];
    for (size_t i = 0; i < kLengthBytes; i++)
        length[i] = static_cast<unsigned char>(static_cast<uint32_t>(text.size()) >> (8 * i));
    // fchmod too: the umask may have narrowed the mode, never widened it,
    // but the reader expects exactly 0600.
    bool ok = fchmod(fd, 0600) == 0 && ftruncate(fd, static_cast<off_t>(size)) == 0;
    // The length goes last: a reader never sees it ahead of the text.
    ok = ok && write_at(fd, text.data(), text.size(), kLengthBytes) &&
         write_at(fd, length, kLengthBytes, 0);
    if (!ok) {
        *error = system_error("cannot write the shared memory");
        shm_unlink(name.c_str());
    }
    close(fd);
    return ok;
}

bool handoff_section_exists(const std::string &name)
{
    const int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return errno != ENOENT;
    close(fd);
    return true;
}

void remove_handoff_section(const std::string &name)
{
    shm_unlink(name.c_str());
}
