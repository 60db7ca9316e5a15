/* nox_file: an open-file record for locked positioned reads and writes with a
 * running size, and whole-file helpers that read a file into a nox_string or
 * nox_stream or write one out. All transfers are binary. */
#ifndef NOX_FILE_H
#define NOX_FILE_H

#include "nox_base.h"
#include "nox_mutex.h"
#include "nox_stream.h"
#include "nox_string.h"

typedef struct nox_file {
    char *path;         /* nox_char buffer, owned; set by the owner before open */
    int32_t descriptor; /* -1 when not open */
    int32_t writable;   /* set by the owner: open read-write, create if missing */
    int64_t size;       /* size at open (-1 unknown), raised by writes past it */
    nox_mutex lock;     /* makes each positioned transfer one step */
} nox_file;

NOX_BEGIN_DECLS

/* Path 0, descriptor -1, writable 0, size 0; initialises the lock. */
NOX_EXPORT void NOX_API nox_file_init(nox_file *file);
/* Closes the file if open, frees the path and deletes the lock. */
NOX_EXPORT void NOX_API nox_file_term(nox_file *file);
/* Opens the path (read-write and created when writable, else read-only).
 * 1 when open with a known size; 0 with size -1 when the open failed, 0 with
 * the file left open when its size could not be learned. An open file is
 * closed first. */
NOX_EXPORT int32_t NOX_API nox_file_open(nox_file *file);
/* 0 on success, -1 on failure; the negative descriptor when not open. */
NOX_EXPORT int32_t NOX_API nox_file_close(nox_file *file);
/* Commits the file to disk under the lock; 0 on success or when not open,
 * -1 when the commit fails. */
NOX_EXPORT int32_t NOX_API nox_file_flush(nox_file *file);

/* Positioned reads of up to count bytes at the 64-bit offset (low and high
 * halves) into the emptied destination. 1 when bytes were read or count is
 * below 1; 0 at the end of the file, on a closed file or on failure, with the
 * destination left empty. */
NOX_EXPORT int32_t NOX_API nox_file_read_string(nox_file *file, uint32_t offset_low,
                                                uint32_t offset_high, int32_t count,
                                                nox_string *string);
NOX_EXPORT int32_t NOX_API nox_file_read_stream(nox_file *file, uint32_t offset_low,
                                                uint32_t offset_high, int32_t count,
                                                nox_stream *stream);
/* Positioned writes of the record's bytes (a nox_stream or nox_string); the
 * size grows to the end of what was written. 1 when at least one byte was
 * written; 0 for an empty record or a closed file. */
NOX_EXPORT int32_t NOX_API nox_file_write_stream(nox_file *file, uint32_t offset_low,
                                                 uint32_t offset_high, const nox_stream *stream);
NOX_EXPORT int32_t NOX_API nox_file_write_string(nox_file *file, uint32_t offset_low,
                                                 uint32_t offset_high, const nox_string *string);
/* Closes the file if open and reopens the path read-write, truncated and
 * created if missing; size 0. 1 when the open succeeded. */
NOX_EXPORT int32_t NOX_API nox_file_trunc(nox_file *file);

/* Reads the whole file into the emptied destination. 1 on success; 0 for a
 * missing, empty or unreadable file and for one too large for the record. */
NOX_EXPORT int32_t NOX_API nox_file_get_string(const char *path, nox_string *string);
NOX_EXPORT int32_t NOX_API nox_file_get_stream(const char *path, nox_stream *stream);
/* Writes the record's bytes to the file, created if missing: appended when
 * append is non-zero, else replacing the contents. 1 on success (an empty
 * record just creates or truncates the file), 0 when the file cannot be
 * opened, positioned or written, or the record is null. */
NOX_EXPORT int32_t NOX_API nox_file_set_stream(const char *path, int32_t append,
                                               const nox_stream *stream);
NOX_EXPORT int32_t NOX_API nox_file_set_string(const char *path, int32_t append,
                                               const nox_string *string);
/* The file's size; -1 when it cannot be queried. */
NOX_EXPORT int64_t NOX_API nox_file_get_size(const char *path);
/* 1 when the file can be opened for reading, else 0 (directories are not). */
NOX_EXPORT int32_t NOX_API nox_file_exist(const char *path);

NOX_END_DECLS

#endif
