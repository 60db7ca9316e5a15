// The per-user folder of the running instance.
#include "instance_place.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string instance_directory()
{
    const char *runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        return runtime;
    // No session runtime folder: a private one in /tmp, never a link someone
    // else planted.
    const std::string directory = "/tmp/corvana-" + std::to_string(getuid());
    mkdir(directory.c_str(), 0700);
    struct stat info;
    if (lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 077) != 0)
        return std::string();
    return directory;
}
