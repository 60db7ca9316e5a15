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
#include <unistd.h>

namespace {

constexpr size_t kLengthBytes = 4;

std::string system_error(const char *what)
{
    return std::string(what) + ": " + strerror(errno);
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
    const int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        *error = system_error(("cannot open the shared memory " + name).c_str());
        return false;
    }
    // The request is private: a section left by someone else is not used,
    // and one of ours with wider permissions is closed down first.
    struct stat info;
    bool ok = fstat(fd, &info) == 0;
    if (!ok) {
        *error = system_error("cannot inspect the shared memory");
    } else if (info.st_uid != geteuid()) {
        *error = "the shared memory " + name + " belongs to another user";
        ok = false;
    } else if ((info.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) {
        *error = system_error("cannot restrict the shared memory");
        ok = false;
    }
    const size_t size = kLengthBytes + text.size();
    if (ok && ftruncate(fd, static_cast<off_t>(size)) != 0) {
        *error = system_error("cannot size the shared memory");
        ok = false;
    }
    void *view = MAP_FAILED;
    if (ok) {
        view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            *error = system_error("cannot map the shared memory");
            ok = false;
        }
    }
    if (ok) {
        auto *bytes = static_cast<unsigned char *>(view);
        memcpy(bytes + kLengthBytes, text.data(), text.size());
        // The length goes last: a reader never sees it ahead of the text.
        const uint32_t length = static_cast<uint32_t>(text.size());
        for (size_t i = 0; i < kLengthBytes; i++)
            bytes[i] = static_cast<unsigned char>(length >> (8 * i));
        munmap(view, size);
    }
    close(fd);
    return ok;
}
