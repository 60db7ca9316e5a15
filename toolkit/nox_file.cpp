// Files: the open-file record with locked positioned transfers and the
// whole-file helpers, as thin layers over open/pread/pwrite/lseek/fsync/stat.
#include "nox_file.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nox_char.h"

namespace {

constexpr mode_t created_file_mode = 0644;

// Largest file a whole-file read accepts: lengths are signed 32-bit and a
// string needs room for its terminator.
constexpr int64_t max_whole_file = INT32_MAX - 1;

int open_retrying(const char *path, int flags)
{
    int fd;
    do
        fd = open(path, flags | O_CLOEXEC, created_file_mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens a path for the toolkit's file use. A directory is refused even
// read-only, so that it never counts as a readable file.
int open_path(const char *path, int flags)
{
    if (!path)
        return -1;
    int fd = open_retrying(path, flags);
    if (fd < 0 || (flags & O_ACCMODE) != O_RDONLY)
        return fd;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

void close_quietly(int fd)
{
    if (fd >= 0)
        close(fd);
}

int64_t join_offset(uint32_t low, uint32_t high)
{
    return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// A transfer of count bytes at offset is possible when the offset is valid
// and its end still fits in off_t.
bool offset_fits(int64_t offset, int64_t count)
{
    return offset >= 0 && count <= INT64_MAX - offset;
}

// Reads up to count bytes at offset, continuing after short reads and
// interruptions. Bytes read (0 at the end of the file), or -1 when the first
// read fails.
int64_t read_at(int fd, void *buffer, int32_t count, int64_t offset)
{
    int64_t total = 0;
    char *out = static_cast<char *>(buffer);
    while (total < count) {
        ssize_t n = pread(fd, out + total, static_cast<size_t>(count - total), offset + total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return total > 0 ? total : -1;
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// Writes count bytes at offset, continuing after short writes and
// interruptions. Bytes written, or -1 when the first write fails.
int64_t write_at(int fd, const void *data, int32_t count, int64_t offset)
{
    int64_t total = 0;
    const char *in = static_cast<const char *>(data);
    while (total < count) {
        ssize_t n = pwrite(fd, in + total, static_cast<size_t>(count - total), offset + total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return total > 0 ? total : -1;
        total += n;
    }
    return total;
}

// Adapters that let one template serve nox_string and nox_stream.
char *buffer_of(nox_string *s)
{
    return s->text;
}

uint8_t *buffer_of(nox_stream *s)
{
    return s->data;
}

void expand(nox_string *s, int32_t n)
{
    nox_string_expand(s, n);
}

void expand(nox_stream *s, int32_t n)
{
    nox_stream_expand(s, n);
}

// Length 0, buffer kept; a string stays terminated.
void empty(nox_string *s)
{
    s->length = 0;
    if (s->text)
        s->text[0] = 0;
}

void empty(nox_stream *s)
{
    s->length = 0;
}

// Only called with n within the capacity of an existing buffer.
void set_length(nox_string *s, int32_t n)
{
    s->length = n;
    s->text[n] = 0;
}

void set_length(nox_stream *s, int32_t n)
{
    s->length = n;
}

// The bytes a record holds, clipped to its buffer; none for a bad record.
struct byte_range {
    const void *data;
    int32_t length;
};

template <typename Record> byte_range bytes_of(const Record *record)
{
    byte_range range = {nullptr, 0};
    if (!record || !buffer_of(const_cast<Record *>(record)) || record->length <= 0)
        return range;
    range.data = buffer_of(const_cast<Record *>(record));
    range.length = record->length < record->capacity ? record->length : record->capacity;
    return range;
}

// Makes room for count bytes in the emptied record. False when the memory
// could not be had: the transfer is then refused instead of overrunning the
// smaller buffer.
template <typename Record> bool make_room(Record *record, int32_t count)
{
    expand(record, count);
    empty(record);
    return buffer_of(record) && record->capacity >= count;
}

template <typename Record>
int32_t read_positioned(nox_file *file, uint32_t low, uint32_t high, int32_t count,
                        Record *destination)
{
    if (!destination)
        return 0;
    empty(destination);
    if (count < 1)
        return 1;
    if (!file || file->descriptor < 0)
        return 0;
    int64_t offset = join_offset(low, high);
    if (!offset_fits(offset, count))
        return 0;
    int32_t result = 0;
    nox_mutex_lock(&file->lock);
    if (file->descriptor >= 0 && make_room(destination, count)) {
        int64_t n = read_at(file->descriptor, buffer_of(destination), count, offset);
        if (n > 0) {
            set_length(destination, static_cast<int32_t>(n));
            result = 1;
        }
    }
    nox_mutex_unlock(&file->lock);
    return result;
}

template <typename Record>
int32_t write_positioned(nox_file *file, uint32_t low, uint32_t high, const Record *record)
{
    if (!file || file->descriptor < 0)
        return 0;
    byte_range bytes = bytes_of(record);
    int64_t offset = join_offset(low, high);
    if (bytes.length == 0 || !offset_fits(offset, bytes.length))
        return 0;
    int32_t result = 0;
    nox_mutex_lock(&file->lock);
    if (file->descriptor >= 0) {
        int64_t n = write_at(file->descriptor, bytes.data, bytes.length, offset);
        if (n > 0) {
            // The size follows what reached the file, a short write included.
            int64_t end = offset + n;
            if (end > file->size)
                file->size = end;
            result = 1;
        }
    }
    nox_mutex_unlock(&file->lock);
    return result;
}

template <typename Record> int32_t read_whole(const char *path, Record *destination)
{
    if (!destination)
        return 0;
    empty(destination);
    int fd = open_path(path, O_RDONLY);
    if (fd < 0)
        return 0;
    int32_t result = 0;
    struct stat info;
    // Empty files are not read; neither is a file too large for the record,
    // which is refused whole rather than read with a wrapped length.
    if (fstat(fd, &info) == 0 && info.st_size > 0 && info.st_size <= max_whole_file) {
        int32_t size = static_cast<int32_t>(info.st_size);
        if (make_room(destination, size)) {
            int64_t n = read_at(fd, buffer_of(destination), size, 0);
            if (n > 0) {
                set_length(destination, static_cast<int32_t>(n));
                result = 1;
            }
        }
    }
    close_quietly(fd);
    return result;
}

template <typename Record>
int32_t write_whole(const char *path, int32_t append, const Record *record)
{
    // A null record says nothing to write; it must not wipe the file.
    if (!record)
        return 0;
    int fd = open_path(path, O_RDWR | O_CREAT | (append ? 0 : O_TRUNC));
    if (fd < 0)
        return 0;
    byte_range bytes = bytes_of(record);
    int32_t result = 0;
    off_t start = lseek(fd, 0, append ? SEEK_END : SEEK_SET);
    if (start >= 0) {
        if (bytes.length == 0)
            result = 1;
        else if (offset_fits(start, bytes.length))
            result = write_at(fd, bytes.data, bytes.length, start) == bytes.length;
    }
    close_quietly(fd);
    return result;
}

} // namespace

extern "C" {

void NOX_API nox_file_init(nox_file *file)
{
    if (!file)
        return;
    file->path = nullptr;
    file->descriptor = -1;
    file->writable = 0;
    file->size = 0;
    nox_mutex_init(&file->lock);
}

void NOX_API nox_file_term(nox_file *file)
{
    if (!file)
        return;
    nox_file_close(file);
    nox_char_term(&file->path);
    nox_mutex_term(&file->lock);
}

int32_t NOX_API nox_file_open(nox_file *file)
{
    if (!file)
        return 0;
    // Reopening must not leak the descriptor already held.
    nox_file_close(file);
    file->descriptor = open_path(file->path, file->writable ? O_RDWR | O_CREAT : O_RDONLY);
    if (file->descriptor < 0) {
        file->size = -1;
        return 0;
    }
    struct stat info;
    if (fstat(file->descriptor, &info) != 0) {
        file->size = -1;
        return 0;
    }
    file->size = info.st_size;
    return 1;
}

int32_t NOX_API nox_file_close(nox_file *file)
{
    if (!file)
        return -1;
    if (file->descriptor < 0)
        return file->descriptor;
    int rc = close(file->descriptor);
    file->descriptor = -1;
    // On Linux the descriptor is released even when close is interrupted.
    return rc == 0 || errno == EINTR ? 0 : -1;
}

int32_t NOX_API nox_file_flush(nox_file *file)
{
    if (!file)
        return 0;
    int32_t result = 0;
    nox_mutex_lock(&file->lock);
    if (file->descriptor >= 0) {
        int rc;
        do
            rc = fsync(file->descriptor);
        while (rc != 0 && errno == EINTR);
        result = rc == 0 ? 0 : -1;
    }
    nox_mutex_unlock(&file->lock);
    return result;
}

int32_t NOX_API nox_file_read_string(nox_file *file, uint32_t offset_low, uint32_t offset_high,
                                     int32_t count, nox_string *string)
{
    return read_positioned(file, offset_low, offset_high, count, string);
}

int32_t NOX_API nox_file_read_stream(nox_file *file, uint32_t offset_low, uint32_t offset_high,
                                     int32_t count, nox_stream *stream)
{
    return read_positioned(file, offset_low, offset_high, count, stream);
}

int32_t NOX_API nox_file_write_stream(nox_file *file, uint32_t offset_low, uint32_t offset_high,
                                      const nox_stream *stream)
{
    return write_positioned(file, offset_low, offset_high, stream);
}

int32_t NOX_API nox_file_write_string(nox_file *file, uint32_t offset_low, uint32_t offset_high,
                                      const nox_string *string)
{
    return write_positioned(file, offset_low, offset_high, string);
}

int32_t NOX_API nox_file_trunc(nox_file *file)
{
    if (!file)
        return 0;
    nox_file_close(file);
    file->descriptor = open_path(file->path, O_RDWR | O_CREAT | O_TRUNC);
    file->size = 0;
    return file->descriptor >= 0;
}

int32_t NOX_API nox_file_get_string(const char *path, nox_string *string)
{
    return read_whole(path, string);
}

int32_t NOX_API nox_file_get_stream(const char *path, nox_stream *stream)
{
    return read_whole(path, stream);
}

int32_t NOX_API nox_file_set_stream(const char *path, int32_t append, const nox_stream *stream)
{
    return write_whole(path, append, stream);
}

int32_t NOX_API nox_file_set_string(const char *path, int32_t append, const nox_string *string)
{
    return write_whole(path, append, string);
}

int64_t NOX_API nox_file_get_size(const char *path)
{
    struct stat info;
    if (!path || stat(path, &info) != 0)
        return -1;
    return info.st_size;
}

int32_t NOX_API nox_file_exist(const char *path)
{
    int fd = open_path(path, O_RDONLY);
    close_quietly(fd);
    return fd >= 0;
}

} // extern "C"
