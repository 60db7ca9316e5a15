// Directories: path joining, the program's folder, creation, recursive
// removal and listing, over opendir/readdir/lstat. Symbolic links are never
// followed: a link to a directory counts as a file.
#include "nox_dir.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nox_memory.h"

namespace {

constexpr mode_t created_directory_mode = 0755;

// readlink gives no length up front: the buffer doubles up to this size.
constexpr int32_t max_program_path = 1 << 20;

int32_t text_length(const char *text)
{
    return text ? static_cast<int32_t>(strlen(text)) : 0;
}

// Writes directory, separator and name into path (reusing its buffer). False
// when memory ran out and the path is incomplete: such a path must never
// reach a file call, since its prefix names another entry.
bool join(nox_string *path, const char *directory, const char *name)
{
    int64_t expected = text_length(directory);
    nox_string_copy(path, directory ? directory : "", -1);
    if (name && *name) {
        nox_string_append_char(path, NOX_PATH_SEPARATOR);
        nox_string_append(path, name, -1);
        expected += 1 + text_length(name);
    }
    return path->text && path->length == expected;
}

bool is_dot_entry(const char *name)
{
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// Calls visit(name, full path, is_directory) for each entry but "." and "..",
// in the order readdir gives. A real directory (lstat, so not a link to one)
// is a directory; everything else is a file. Nothing when the directory
// cannot be opened.
template <typename Visit> void walk(const char *directory, Visit visit)
{
    if (!directory)
        return;
    DIR *dir;
    do
        dir = opendir(directory);
    while (!dir && errno == EINTR);
    if (!dir)
        return;
    nox_string path;
    nox_string_init(&path);
    while (struct dirent *entry = readdir(dir)) {
        const char *name = entry->d_name;
        if (is_dot_entry(name) || !join(&path, directory, name))
            continue;
        struct stat info;
        bool is_directory = lstat(path.text, &info) == 0 && S_ISDIR(info.st_mode);
        visit(name, path, is_directory);
    }
    closedir(dir);
    nox_string_term(&path);
}

void set_empty(nox_string *string)
{
    nox_string_copy(string, "", 0);
}

// The program file's path as readlink reports it; false on failure.
bool read_program_path(nox_string *string)
{
    for (int32_t size = 1024; size <= max_program_path; size *= 2) {
        char *buffer = static_cast<char *>(nox_malloc(static_cast<size_t>(size)));
        if (!buffer)
            return false;
        ssize_t n = readlink("/proc/self/exe", buffer, static_cast<size_t>(size));
        bool complete = n >= 0 && n < size;
        bool copied = complete && nox_string_copy(string, buffer, static_cast<int32_t>(n)) == n;
        nox_free(buffer);
        if (n < 0 || complete)
            return copied;
    }
    return false;
}

} // namespace

extern "C" {

void NOX_API nox_dir_merge(nox_string *string, const char *directory, const char *name)
{
    if (!string)
        return;
    // Built aside, so that directory or name may point into string itself.
    nox_string joined;
    nox_string_init(&joined);
    join(&joined, directory, name);
    nox_string_swap(string, &joined);
    nox_string_term(&joined);
}

void NOX_API nox_dir_cwd(nox_string *string)
{
    if (!string)
        return;
    if (!read_program_path(string)) {
        set_empty(string);
        return;
    }
    nox_string_trim(string);
    int32_t last = nox_string_reverse_find(string, NOX_PATH_SEPARATOR);
    if (last >= 0)
        nox_string_left(string, last);
}

void NOX_API nox_dir_make(const char *directory, const char *name)
{
    // A null directory names nothing: never fall back to the root.
    if (!directory)
        return;
    nox_string path;
    nox_string_init(&path);
    if (join(&path, directory, name))
        mkdir(path.text, created_directory_mode);
    nox_string_term(&path);
}

void NOX_API nox_dir_clear(const char *directory, int32_t recursive)
{
    if (!directory)
        return;
    if (recursive) {
        // Entries are gathered first and removed after the directory is
        // closed, so no descriptor stays open down the recursion and the
        // walk never sees its own deletions.
        nox_list files, subdirectories;
        nox_list_init(&files, 1);
        nox_list_init(&subdirectories, 1);
        walk(directory, [&](const char *, const nox_string &path, bool is_directory) {
            nox_list_add_tail(is_directory ? &subdirectories : &files, path.text, path.length);
        });
        for (nox_list_pos pos = nox_list_get_head_position(&files); pos;)
            if (const char *path = nox_list_get_next(&files, &pos))
                unlink(path);
        for (nox_list_pos pos = nox_list_get_head_position(&subdirectories); pos;)
            if (const char *path = nox_list_get_next(&subdirectories, &pos))
                nox_dir_clear(path, 1);
        nox_list_term(&files);
        nox_list_term(&subdirectories);
    }
    rmdir(directory);
}

void NOX_API nox_dir_dlist(const char *directory, nox_list *list)
{
    if (!list)
        return;
    walk(directory, [&](const char *name, const nox_string &, bool is_directory) {
        if (is_directory)
            nox_list_add_tail(list, name, -1);
    });
}

void NOX_API nox_dir_flist(const char *directory, nox_list *list)
{
    if (!list)
        return;
    walk(directory, [&](const char *name, const nox_string &, bool is_directory) {
        if (!is_directory)
            nox_list_add_tail(list, name, -1);
    });
}

} // extern "C"
