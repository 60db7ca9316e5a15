// The public headers compile as C (headers_in_c.c) and the records keep the
// shared layout that lets string, stream and view functions take each other.
#include <gtest/gtest.h>

#include <cstddef>

#include "nox_32.h"

extern "C" int nox_headers_compile_as_c(void);

TEST(Headers, CompileAsC)
{
    EXPECT_GT(nox_headers_compile_as_c(), 0);
}

TEST(Headers, TextRecordsShareTheirLeadingFields)
{
    static_assert(offsetof(nox_string, text) == offsetof(nox_stream, data));
    static_assert(offsetof(nox_string, length) == offsetof(nox_stream, length));
    static_assert(offsetof(nox_string, capacity) == offsetof(nox_stream, capacity));
    static_assert(offsetof(nox_string, text) == offsetof(nox_vstring, text));
    static_assert(offsetof(nox_string, length) == offsetof(nox_vstring, length));
    static_assert(sizeof(nox_string) == sizeof(nox_stream));
    SUCCEED();
}
