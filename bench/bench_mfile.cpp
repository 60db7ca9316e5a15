// nox_mfile against pread/pwrite: random 4 KiB reads and writes at 4 KiB
// boundaries of one 64 MiB file. The cache is sized to hold the whole file and
// warmed before timing, so the pair compares a cache hit with a system call
// served from the kernel's page cache.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "nox_char.h"
#include "nox_mfile.h"
#include "nox_stream.h"

namespace {

// 64 MiB is 67108864 bytes, or 16384 blocks of 4096.
constexpr int64_t kFileSize = int64_t{64} << 20;
constexpr int32_t kBlock = 4096;
constexpr int kOperations = 256; // per benchmark iteration

// The shared file: made once, removed when the program ends.
class BenchFile {
  public:
    BenchFile()
    {
        // mkdtemp replaces the XXXXXX; if it fails, fd_ stays -1 and ready() reports false.
        char pattern[] = "/tmp/nox_bench_mfile_XXXXXX";
        if (!mkdtemp(pattern))
            return;
        dir_ = pattern;
        path_ = dir_ + "/data";
        fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::vector<uint8_t> chunk(1 << 20);
        std::mt19937 random(5);
        // Writes 64 chunks of 1 MiB of seeded random bytes and stops at the first short or failed
        // write.
        for (int64_t at = 0; fd_ >= 0 && at < kFileSize; at += chunk.size()) {
            for (uint8_t &byte : chunk)
                byte = static_cast<uint8_t>(random());
            if (pwrite(fd_, chunk.data(), chunk.size(), at) != static_cast<ssize_t>(chunk.size()))
                break;
        }
        for (int i = 0; i < kOperations; ++i)
            offsets_.push_back(static_cast<int64_t>(random() % (kFileSize / kBlock)) * kBlock);

        nox_mfile_init(&mfile_);
        nox_char_copy(&mfile_.path, path_.c_str(), -1);
        mfile_.writable = 1;
        // (64 MiB >> 20) + 1 = 65, one more than the file's size in MiB.
        mfile_.cache_size = static_cast<int32_t>(kFileSize >> 20) + 1;
        if (!nox_mfile_open(&mfile_))
            return;
        nox_stream page{};
        // Reads one byte from each page across the file, so the timed reads find every page
        // already cached. Each offset is passed as low and high 32-bit halves.
        for (int64_t at = 0; at < kFileSize; at += NOX_MFILE_PAGE_SIZE)
            nox_mfile_read_stream(&mfile_, static_cast<uint32_t>(at),
                                  static_cast<uint32_t>(at >> 32), 1, &page);
        nox_stream_term(&page);
    }
    // Runs at program exit, because the object is a function-local static.
    ~BenchFile()
    {
        nox_mfile_term(&mfile_);
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
        if (!dir_.empty())
            rmdir(dir_.c_str());
    }
    // Both the raw descriptor and the mfile's own descriptor must be open.
    bool ready() const { return fd_ >= 0 && mfile_.descriptor >= 0; }
    nox_mfile *mfile() { return &mfile_; }
    int fd() const { return fd_; }
    const std::vector<int64_t> &offsets() const { return offsets_; }

  private:
    std::string dir_, path_;
    int fd_ = -1;
    nox_mfile mfile_{};
    std::vector<int64_t> offsets_;
};

BenchFile &bench_file()
{
    // Built on the first call, before that benchmark's timed loop, so writing and warming the file
    // are never timed.
    static BenchFile file;
    return file;
}

void read_nox(benchmark::State &state)
{
    BenchFile &file = bench_file();
    if (!file.ready()) {
        state.SkipWithError("no bench file");
        return;
    }
    nox_stream block{};
    for (auto _ : state) {
        for (int64_t at : file.offsets()) {
            nox_mfile_read_stream(file.mfile(), static_cast<uint32_t>(at),
                                  static_cast<uint32_t>(at >> 32), kBlock, &block);
            // Touches the first returned byte so the read is not discarded.
            benchmark::DoNotOptimize(block.data[0]);
        }
    }
    nox_stream_term(&block);
}

void read_pread(benchmark::State &state)
{
    BenchFile &file = bench_file();
    if (!file.ready()) {
        state.SkipWithError("no bench file");
        return;
    }
    std::vector<uint8_t> block(kBlock);
    for (auto _ : state) {
        for (int64_t at : file.offsets()) {
            benchmark::DoNotOptimize(pread(file.fd(), block.data(), kBlock, at));
            benchmark::DoNotOptimize(block[0]);
        }
    }
}

void write_nox(benchmark::State &state)
{
    BenchFile &file = bench_file();
    if (!file.ready()) {
        state.SkipWithError("no bench file");
        return;
    }
    nox_stream block{};
    // Every write puts the same 4096 bytes of 0x5a.
    std::vector<uint8_t> bytes(kBlock, 0x5a);
    nox_stream_copy(&block, bytes.data(), kBlock);
    for (auto _ : state) {
        for (int64_t at : file.offsets())
            benchmark::DoNotOptimize(nox_mfile_write_stream(file.mfile(), at, &block));
    }
    nox_stream_term(&block);
}

void write_pwrite(benchmark::State &state)
{
    BenchFile &file = bench_file();
    if (!file.ready()) {
        state.SkipWithError("no bench file");
        return;
    }
    std::vector<uint8_t> block(kBlock, 0x5a);
    for (auto _ : state) {
        for (int64_t at : file.offsets())
            benchmark::DoNotOptimize(pwrite(file.fd(), block.data(), kBlock, at));
    }
}

} // namespace

// MinTime(0.1) caps each side at about a tenth of a second of measuring.
BENCHMARK(read_nox)->Name("mfile_random_4k_read/nox")->MinTime(0.1);
BENCHMARK(read_pread)->Name("mfile_random_4k_read/pread")->MinTime(0.1);
BENCHMARK(write_nox)->Name("mfile_random_4k_write/nox")->MinTime(0.1);
BENCHMARK(write_pwrite)->Name("mfile_random_4k_write/pwrite")->MinTime(0.1);
