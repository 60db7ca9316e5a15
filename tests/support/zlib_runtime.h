// zlib for test programs that are not linked with it: the functions are
// looked up at run time in the libz that the library under test brings into
// the process (or that dlopen finds), so a test can make gzip, zlib and raw
// deflate data with the real compressor.
#ifndef CORVANA_TESTS_SUPPORT_ZLIB_RUNTIME_H
#define CORVANA_TESTS_SUPPORT_ZLIB_RUNTIME_H

#include <dlfcn.h>
#include <zlib.h>

#include <cstdlib>
#include <string>

namespace zlib_runtime {

// Window bits for Compress.
constexpr int kZlib = 15;
constexpr int kRawDeflate = -15;
constexpr int kGzip = 15 + 16;

inline void *Symbol(const char *name)
{
    static void *library = dlopen("libz.so.1", RTLD_NOW | RTLD_GLOBAL);
    void *found = library ? dlsym(library, name) : nullptr;
    if (!found)
        abort(); // no zlib in the process: nothing sensible can follow
    return found;
}

template <typename Function> Function *Get(const char *name)
{
    return reinterpret_cast<Function *>(Symbol(name));
}

// data compressed in one go with the given window bits (kZlib, kRawDeflate
// or kGzip).
inline std::string Compress(const std::string &data, int window_bits, int level = 6)
{
    auto init = Get<decltype(deflateInit2_)>("deflateInit2_");
    auto run = Get<decltype(deflate)>("deflate");
    auto end = Get<decltype(deflateEnd)>("deflateEnd");
    z_stream stream{};
    if (init(&stream, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY, ZLIB_VERSION,
             static_cast<int>(sizeof(z_stream))) != Z_OK)
        abort();
    std::string out(data.size() + data.size() / 2 + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    int status = run(&stream, Z_FINISH);
    out.resize(stream.total_out);
    end(&stream);
    if (status != Z_STREAM_END)
        abort();
    return out;
}

} // namespace zlib_runtime

#endif
