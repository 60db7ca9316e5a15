/* nox_mfile: a file read and written through a cache of 8192-byte pages held
 * in memory; written pages reach the file on trim, flush, close or term. */
#ifndef NOX_MFILE_H
#define NOX_MFILE_H

#include "nox_base.h"
#include "nox_hashd.h"
#include "nox_list.h"
#include "nox_lists.h"
#include "nox_mutex.h"
#include "nox_stream.h"
#include "nox_string.h"

/* Bytes per cached page; page n covers offsets n * 8192 to n * 8192 + 8191. */
#define NOX_MFILE_PAGE_SIZE 8192
/* Pages per unit of cache_size (1 MB). */
#define NOX_MFILE_PAGES_PER_UNIT 128

/* One cached page, a block of the page table's element pool. */
typedef struct nox_mfile_page {
    uint32_t number;       /* page number */
    nox_stream bytes;      /* 8192-byte buffer; length = bytes valid in the page */
    nox_list_pos position; /* node in the recency list, 0 when not listed */
    int32_t dirty;         /* set by writes, cleared when written to the file */
} nox_mfile_page;

typedef struct nox_mfile {
    char *path;         /* nox_char buffer, owned; set by the owner before open */
    int32_t descriptor; /* -1 when not open */
    int32_t writable;   /* set by the owner: open read-write, create if missing */
    int32_t cache_size; /* 1 MB units held before a trim; init sets 1 */
    nox_hashd pages;    /* page number + 1 -> nox_mfile_page, owns both pools */
    nox_lists recency;  /* pages, least recently used at the head */
    int64_t size;       /* size at open (-1 unknown), raised by writes past it */
    nox_mutex lock;     /* serialises reads, writes, flush and close */
} nox_mfile;

NOX_BEGIN_DECLS

/* Path 0, descriptor -1, writable 0, cache size 1, size 0; creates the page
 * table with its node and page pools, the recency list with its node pool,
 * and the lock. */
NOX_EXPORT void NOX_API nox_mfile_init(nox_mfile *mfile);
/* Flushes and closes an open file, frees the path, every page and the pools,
 * and deletes the lock. */
NOX_EXPORT void NOX_API nox_mfile_term(nox_mfile *mfile);
/* Learns the file's size (-1 when unknown) and opens the path (read-write and
 * created when writable, else read-only); 1 when open. An open file is
 * flushed and closed first. */
NOX_EXPORT int32_t NOX_API nox_mfile_open(nox_mfile *mfile);
/* Flushes and closes an open file (descriptor -1). */
NOX_EXPORT void NOX_API nox_mfile_close(nox_mfile *mfile);
/* Writes every dirty page, empties the cache and commits the file when a page
 * was written. The number of pages written; 0 when closed. */
NOX_EXPORT int32_t NOX_API nox_mfile_flush(nox_mfile *mfile);
/* Writes every dirty page and drops the least recently used fifth of the
 * cache. Takes no lock: no other thread may use the record meanwhile. */
NOX_EXPORT void NOX_API nox_mfile_trim(nox_mfile *mfile);

/* Read up to count bytes at the 64-bit offset (low and high halves) through
 * the cache into the emptied destination, stopping at the file's end; bytes
 * inside the file that were never written read as 0. 1 when open (also for
 * count below 1 or an offset past the end), 0 when closed, for a negative
 * offset or when memory runs out, with the destination left empty. */
NOX_EXPORT int32_t NOX_API nox_mfile_read_string(nox_mfile *mfile, uint32_t offset_low,
                                                 uint32_t offset_high, int32_t count,
                                                 nox_string *string);
NOX_EXPORT int32_t NOX_API nox_mfile_read_stream(nox_mfile *mfile, uint32_t offset_low,
                                                 uint32_t offset_high, int32_t count,
                                                 nox_stream *stream);
/* Write the record's bytes (a nox_stream or nox_string) at the offset into
 * the cache, raising the size to their end; an empty record still extends the
 * file to the offset, a negative length stores nothing. 1 when open; 0 when
 * closed, opened read-only, for a negative offset or one past the last page
 * (page number + 1 must fit in 32 bits), or when memory runs out (bytes of
 * the pages before the failing one may be stored). */
NOX_EXPORT int32_t NOX_API nox_mfile_write_stream(nox_mfile *mfile, int64_t offset,
                                                  const nox_stream *stream);
NOX_EXPORT int32_t NOX_API nox_mfile_write_string(nox_mfile *mfile, int64_t offset,
                                                  const nox_string *string);

NOX_END_DECLS

#endif
