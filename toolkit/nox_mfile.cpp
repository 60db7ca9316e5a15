// nox_mfile: a page cache over a file. Pages live in a nox_hashd keyed by page
// number + 1 and in a nox_lists ordered by recency; dirty pages go back with
// pwrite at 64-bit positions.
#include "nox_mfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "nox_char.h"
#include "nox_file.h"
#include "nox_memory.h"
#include "nox_pool.h"

namespace {

constexpr int64_t page_size = NOX_MFILE_PAGE_SIZE;
constexpr mode_t created_file_mode = 0644;

// Page keys are page number + 1 in 32 bits, so the last usable page is
// 0xFFFFFFFE and no byte may lie at or beyond this offset.
constexpr int64_t offset_limit = static_cast<int64_t>(UINT32_MAX) * page_size;

class Guard {
  public:
    explicit Guard(nox_mutex *mutex) : mutex_(mutex) { nox_mutex_lock(mutex_); }
    ~Guard() { nox_mutex_unlock(mutex_); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;

  private:
    nox_mutex *mutex_;
};

bool is_open(const nox_mfile *mfile)
{
    return mfile && mfile->descriptor >= 0;
}

void NOX_CDECL zero_page(uintptr_t block)
{
    nox_zero(reinterpret_cast<void *>(block), sizeof(nox_mfile_page));
}

void NOX_CDECL free_page_bytes(uintptr_t block)
{
    nox_stream_term(&reinterpret_cast<nox_mfile_page *>(block)->bytes);
}

int open_file(const char *path, bool writable)
{
    int fd;
    do
        fd = open(path, (writable ? O_RDWR | O_CREAT : O_RDONLY) | O_CLOEXEC, created_file_mode);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Reads up to count bytes at position; the number read (short at the end of
// the file or on failure).
int32_t read_fully(int fd, uint8_t *data, int32_t count, off_t position)
{
    int32_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, data + done, static_cast<size_t>(count - done), position + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<int32_t>(n);
    }
    return done;
}

bool write_fully(int fd, const uint8_t *data, int32_t count, off_t position)
{
    int32_t done = 0;
    while (done < count) {
        ssize_t n = pwrite(fd, data + done, static_cast<size_t>(count - done), position + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<int32_t>(n);
    }
    return true;
}

// Writes a dirty page back. The page counts as clean afterwards even when the
// write failed (there is no one to report it to); true when it was written.
bool write_back(nox_mfile *mfile, nox_mfile_page *page)
{
    off_t position = static_cast<off_t>(page->number) * page_size;
    bool written = write_fully(mfile->descriptor, page->bytes.data, page->bytes.length, position);
    page->dirty = 0;
    return written;
}

// Removes a page from the table and the list, frees its bytes and gives the
// record back to the page pool.
void drop_page(nox_mfile *mfile, nox_mfile_page *page)
{
    nox_hashd_remove(&mfile->pages, page->number + 1);
    if (page->position)
        nox_lists_remove_at(&mfile->recency, page->position);
    nox_stream_term(&page->bytes);
    zero_page(reinterpret_cast<uintptr_t>(page));
    nox_pool_free(mfile->pages.element_pool, page);
}

void release_all_pages(nox_mfile *mfile)
{
    nox_hashd_free_all(&mfile->pages, free_page_bytes);
    nox_lists_remove_all(&mfile->recency);
}

void trim_pages(nox_mfile *mfile)
{
    const int64_t count = mfile->recency.count;
    int64_t k = 0;
    for (nox_list_pos pos = nox_lists_get_head_position(&mfile->recency); pos;) {
        // pos has moved on before the page may be dropped.
        auto *page = reinterpret_cast<nox_mfile_page *>(nox_lists_get_next(&mfile->recency, &pos));
        ++k;
        if (page->dirty)
            write_back(mfile, page);
        if (5 * k < count)
            drop_page(mfile, page);
    }
}

int32_t flush_pages(nox_mfile *mfile)
{
    int32_t written = 0;
    for (nox_list_pos pos = nox_lists_get_head_position(&mfile->recency); pos;) {
        auto *page = reinterpret_cast<nox_mfile_page *>(nox_lists_get_next(&mfile->recency, &pos));
        if (page->dirty && write_back(mfile, page))
            ++written;
    }
    release_all_pages(mfile);
    if (written > 0)
        fsync(mfile->descriptor);
    return written;
}

void close_file(nox_mfile *mfile)
{
    if (!is_open(mfile))
        return;
    flush_pages(mfile);
    close(mfile->descriptor);
    mfile->descriptor = -1;
}

int64_t page_capacity(const nox_mfile *mfile)
{
    // A cache size below one unit would trim on every page; hold one unit.
    int64_t units = mfile->cache_size < 1 ? 1 : mfile->cache_size;
    return units * NOX_MFILE_PAGES_PER_UNIT;
}

void move_to_tail(nox_mfile *mfile, nox_mfile_page *page)
{
    // Link the new node first: when none can be had the page keeps its place.
    nox_list_pos pos = nox_lists_add_tail(&mfile->recency, reinterpret_cast<uintptr_t>(page));
    if (!pos)
        return;
    nox_lists_remove_at(&mfile->recency, page->position);
    page->position = pos;
}

// Fills a page taken into the cache from the file and lists it at the tail.
bool load_page(nox_mfile *mfile, nox_mfile_page *page, uint32_t number)
{
    page->number = number;
    nox_stream_expand(&page->bytes, NOX_MFILE_PAGE_SIZE);
    if (!page->bytes.data || page->bytes.capacity < NOX_MFILE_PAGE_SIZE)
        return false;
    page->bytes.length = 0;
    if (mfile->size < 0 || number <= mfile->size / page_size) {
        off_t position = static_cast<off_t>(number) * page_size;
        page->bytes.length =
            read_fully(mfile->descriptor, page->bytes.data, NOX_MFILE_PAGE_SIZE, position);
    }
    // Bytes past the valid length read and write back as 0.
    nox_zero(page->bytes.data + page->bytes.length,
             static_cast<size_t>(NOX_MFILE_PAGE_SIZE - page->bytes.length));
    page->position = nox_lists_add_tail(&mfile->recency, reinterpret_cast<uintptr_t>(page));
    return page->position != nullptr;
}

// The cached page of the given number, read in when missing; 0 when memory
// runs out (nothing is left behind then).
nox_mfile_page *get_page(nox_mfile *mfile, uint32_t number)
{
    if (mfile->recency.count >= page_capacity(mfile))
        trim_pages(mfile);
    auto *page =
        reinterpret_cast<nox_mfile_page *>(nox_hashd_set(&mfile->pages, number + 1, zero_page));
    if (!page) {
        // An entry may have been made without a record.
        nox_hashd_remove(&mfile->pages, number + 1);
        return nullptr;
    }
    if (page->position) {
        move_to_tail(mfile, page);
        return page;
    }
    if (!load_page(mfile, page, number)) {
        drop_page(mfile, page);
        return nullptr;
    }
    return page;
}

// Bytes of the page a read may return: what the page holds, and at least the
// part of the page below the file's size (never written, so 0).
int64_t readable_bytes(const nox_mfile *mfile, const nox_mfile_page *page)
{
    int64_t valid = page->bytes.length;
    int64_t below_size = mfile->size - static_cast<int64_t>(page->number) * page_size;
    if (below_size > page_size)
        below_size = page_size;
    return below_size > valid ? below_size : valid;
}

uint8_t *bytes_of(nox_string *string)
{
    return reinterpret_cast<uint8_t *>(string->text);
}
uint8_t *bytes_of(nox_stream *stream)
{
    return stream->data;
}
const uint8_t *bytes_of(const nox_string *string)
{
    return reinterpret_cast<const uint8_t *>(string->text);
}
const uint8_t *bytes_of(const nox_stream *stream)
{
    return stream->data;
}

void expand(nox_string *string, int32_t n)
{
    nox_string_expand(string, n);
}
void expand(nox_stream *stream, int32_t n)
{
    nox_stream_expand(stream, n);
}

void set_length(nox_stream *stream, int32_t length)
{
    stream->length = length;
}
void set_length(nox_string *string, int32_t length)
{
    string->length = length;
    if (string->text)
        string->text[length] = 0;
}

// Copies [offset, end) through the cache into data; the number of bytes
// stored, or -1 when a page could not be had. Gaps that no page supplied
// (possible only while the size is unknown) are zeroed.
int64_t copy_out(nox_mfile *mfile, int64_t offset, int64_t end, uint8_t *data)
{
    int64_t filled = 0;
    for (int64_t position = offset; position < end;) {
        auto *page = get_page(mfile, static_cast<uint32_t>(position / page_size));
        if (!page)
            return -1;
        int64_t r = position % page_size;
        int64_t chunk = end - position < page_size - r ? end - position : page_size - r;
        int64_t available = readable_bytes(mfile, page) - r;
        if (available > chunk)
            available = chunk;
        if (available > 0) {
            int64_t at = position - offset;
            if (at > filled)
                memset(data + filled, 0, static_cast<size_t>(at - filled));
            memcpy(data + at, page->bytes.data + r, static_cast<size_t>(available));
            filled = at + available;
        }
        position += chunk;
    }
    return filled;
}

template <class Record>
int32_t read_record(nox_mfile *mfile, uint32_t offset_low, uint32_t offset_high, int32_t count,
                    Record *destination)
{
    if (!destination)
        return 0;
    expand(destination, count);
    set_length(destination, 0);
    if (!mfile)
        return 0;
    Guard guard(&mfile->lock);
    if (!is_open(mfile))
        return 0;
    int64_t offset = static_cast<int64_t>((static_cast<uint64_t>(offset_high) << 32) | offset_low);
    if (offset < 0)
        return 0;
    if (count < 1)
        return 1;
    if (!bytes_of(destination) || destination->capacity < count)
        return 0;
    // Reads stop at the file's end (and never reach past the last page key).
    int64_t end = offset < offset_limit - count ? offset + count : offset_limit;
    if (mfile->size >= 0 && end > mfile->size)
        end = mfile->size;
    int64_t filled = end > offset ? copy_out(mfile, offset, end, bytes_of(destination)) : 0;
    if (filled < 0)
        return 0;
    set_length(destination, static_cast<int32_t>(filled));
    return 1;
}

// Copies length bytes into the cache at offset; false when a page could not
// be had (the bytes before it are stored). A length of 0 still dirties the
// offset's page and extends it to the offset.
bool copy_in(nox_mfile *mfile, int64_t offset, const uint8_t *data, int32_t length)
{
    const int64_t end = offset + length;
    int64_t position = offset;
    do {
        auto *page = get_page(mfile, static_cast<uint32_t>(position / page_size));
        if (!page)
            return false;
        int64_t r = position % page_size;
        int64_t chunk = end - position < page_size - r ? end - position : page_size - r;
        if (chunk > 0)
            memcpy(page->bytes.data + r, data + (position - offset), static_cast<size_t>(chunk));
        page->dirty = 1;
        if (r + chunk > page->bytes.length)
            page->bytes.length = static_cast<int32_t>(r + chunk);
        position += chunk;
        if (position > mfile->size)
            mfile->size = position;
    } while (position < end);
    return true;
}

template <class Record> int32_t write_record(nox_mfile *mfile, int64_t offset, const Record *record)
{
    if (!mfile || !record)
        return 0;
    Guard guard(&mfile->lock);
    if (!is_open(mfile))
        return 0;
    // Pages of a read-only file could never be written back: refuse the bytes
    // instead of losing them later.
    if (!mfile->writable)
        return 0;
    if (offset < 0 || offset >= offset_limit)
        return 0;
    // A negative length is nothing to write.
    if (record->length < 0)
        return 1;
    if (record->length > 0 && !bytes_of(record))
        return 0;
    if (record->length > offset_limit - offset)
        return 0;
    return copy_in(mfile, offset, bytes_of(record), record->length) ? 1 : 0;
}

} // namespace

extern "C" {

void NOX_API nox_mfile_init(nox_mfile *mfile)
{
    if (!mfile)
        return;
    nox_zero(mfile, sizeof(nox_mfile));
    mfile->descriptor = -1;
    mfile->cache_size = 1;
    nox_hashd_init(&mfile->pages, 1, 1);
    if (mfile->pages.element_pool)
        mfile->pages.element_pool->block_size = sizeof(nox_mfile_page);
    nox_lists_init(&mfile->recency, 1, 0);
    // The list's element pool is the page pool, which the table owns.
    mfile->recency.element_pool = mfile->pages.element_pool;
    nox_mutex_init(&mfile->lock);
}

void NOX_API nox_mfile_term(nox_mfile *mfile)
{
    if (!mfile)
        return;
    close_file(mfile);
    nox_char_term(&mfile->path);
    release_all_pages(mfile);
    nox_hashd_term(&mfile->pages);
    mfile->recency.element_pool = nullptr;
    nox_lists_term(&mfile->recency);
    nox_mutex_term(&mfile->lock);
}

int32_t NOX_API nox_mfile_open(nox_mfile *mfile)
{
    if (!mfile)
        return 0;
    // Reopening must neither leak the descriptor nor send its pages elsewhere.
    close_file(mfile);
    mfile->size = nox_file_get_size(mfile->path);
    if (!mfile->path)
        return 0;
    int fd = open_file(mfile->path, mfile->writable != 0);
    if (fd < 0)
        return 0;
    struct stat info;
    if (fstat(fd, &info) == 0) {
        if (S_ISDIR(info.st_mode)) {
            close(fd);
            return 0;
        }
        // A file created by this open had no size before it.
        if (mfile->size < 0)
            mfile->size = info.st_size;
    }
    mfile->descriptor = fd;
    return 1;
}

void NOX_API nox_mfile_close(nox_mfile *mfile)
{
    if (!mfile)
        return;
    Guard guard(&mfile->lock);
    close_file(mfile);
}

int32_t NOX_API nox_mfile_flush(nox_mfile *mfile)
{
    if (!mfile)
        return 0;
    Guard guard(&mfile->lock);
    return is_open(mfile) ? flush_pages(mfile) : 0;
}

void NOX_API nox_mfile_trim(nox_mfile *mfile)
{
    if (is_open(mfile))
        trim_pages(mfile);
}

int32_t NOX_API nox_mfile_read_string(nox_mfile *mfile, uint32_t offset_low, uint32_t offset_high,
                                      int32_t count, nox_string *string)
{
    return read_record(mfile, offset_low, offset_high, count, string);
}

int32_t NOX_API nox_mfile_read_stream(nox_mfile *mfile, uint32_t offset_low, uint32_t offset_high,
                                      int32_t count, nox_stream *stream)
{
    return read_record(mfile, offset_low, offset_high, count, stream);
}

int32_t NOX_API nox_mfile_write_stream(nox_mfile *mfile, int64_t offset, const nox_stream *stream)
{
    return write_record(mfile, offset, stream);
}

int32_t NOX_API nox_mfile_write_string(nox_mfile *mfile, int64_t offset, const nox_string *string)
{
    return write_record(mfile, offset, string);
}

} // extern "C"
