// Reading and writing files that must be regular files: a FIFO, device or
// socket in their place would block the reader or writer for ever (opening a
// FIFO waits for the other end), so every open is non-blocking and anything
// but a regular file is refused.
#ifndef CORVANA_REGULAR_FILE_H
#define CORVANA_REGULAR_FILE_H

#include "nox_string.h"

#include <cstddef>
#include <string>

enum class RegularFileResult {
    kDone,
    kMissing,    // no such file
    kNotRegular, // a FIFO, device, socket or directory: left alone
    kTooLarge,   // larger than the reader's limit
    kFailed,     // any other error of open, read or write
};

// Reads path whole into out (emptied first) when it is a regular file of at
// most limit bytes. A symbolic link to a regular file is followed.
RegularFileResult read_regular_file(const char *path, size_t limit, nox_string *out);

// Replaces the content of path with length bytes, creating it with mode 0600.
// A symbolic link is never followed and an existing path that is not a
// regular file is left alone.
RegularFileResult write_regular_file(const char *path, const char *bytes, size_t length);

// A short English description of a failed result for messages.
const char *regular_file_problem(RegularFileResult result);

#endif
