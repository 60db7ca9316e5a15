// Non-blocking opening of files that must be regular files.
#include "regular_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

RegularFileResult open_failure()
{
    return errno == ENOENT ? RegularFileResult::kMissing : RegularFileResult::kFailed;
}

// Checks the opened file and puts it back into blocking mode; on refusal the
// descriptor is closed.
RegularFileResult take_regular(int fd, struct stat *info)
{
    RegularFileResult result = RegularFileResult::kDone;
    if (fstat(fd, info) != 0)
        result = RegularFileResult::kFailed;
    else if (!S_ISREG(info->st_mode))
        result = RegularFileResult::kNotRegular;
    else {
        int flags = fcntl(fd, F_GETFL);
        if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            result = RegularFileResult::kFailed;
    }
    if (result != RegularFileResult::kDone)
        close(fd);
    return result;
}

} // namespace

RegularFileResult read_regular_file(const char *path, size_t limit, nox_string *out)
{
    if (!path || !out)
        return RegularFileResult::kFailed;
    nox_string_copy(out, "", 0);
    // O_NONBLOCK makes the open of a FIFO return at once instead of waiting
    // for a writer; fstat then tells what was opened.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return open_failure();
    struct stat info;
    RegularFileResult result = take_regular(fd, &info);
    if (result != RegularFileResult::kDone)
        return result;
    if (static_cast<uint64_t>(info.st_size) > limit || info.st_size > INT32_MAX) {
        close(fd);
        return RegularFileResult::kTooLarge;
    }
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            result = RegularFileResult::kFailed;
            break;
        }
        if (n == 0)
            break;
        // The file may have grown since fstat.
        if (static_cast<size_t>(out->length) + static_cast<size_t>(n) > limit) {
            result = RegularFileResult::kTooLarge;
            break;
        }
        int32_t before = out->length;
        if (nox_string_append(out, buffer, static_cast<int32_t>(n)) !=
            before + static_cast<int32_t>(n)) {
            result = RegularFileResult::kFailed;
            break;
        }
    }
    close(fd);
    if (result != RegularFileResult::kDone)
        nox_string_copy(out, "", 0);
    return result;
}

RegularFileResult write_regular_file(const char *path, const char *bytes, size_t length)
{
    if (!path || (!bytes && length > 0))
        return RegularFileResult::kFailed;
    // No O_TRUNC before the type is known; a FIFO without a reader fails to
    // open (ENXIO) rather than blocking.
    int fd = open(path, O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return errno == ENXIO || errno == ELOOP ? RegularFileResult::kNotRegular
                                                : RegularFileResult::kFailed;
    struct stat info;
    RegularFileResult result = take_regular(fd, &info);
    if (result != RegularFileResult::kDone)
        return result;
    bool ok = ftruncate(fd, 0) == 0 && fchmod(fd, 0600) == 0;
    size_t written = 0;
    while (ok && written < length) {
        ssize_t n = write(fd, bytes + written, length - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            written += static_cast<size_t>(n);
    }
    if (close(fd) != 0)
        ok = false;
    return ok ? RegularFileResult::kDone : RegularFileResult::kFailed;
}

const char *regular_file_problem(RegularFileResult result)
{
    switch (result) {
    case RegularFileResult::kDone:
        return "done";
    case RegularFileResult::kMissing:
        return "no such file";
    case RegularFileResult::kNotRegular:
        return "not a regular file";
    case RegularFileResult::kTooLarge:
        return "too large";
    case RegularFileResult::kFailed:
        break;
    }
    return "cannot be read or written";
}
