/* Compiled as C: proves that every public toolkit header is valid C. */
#include "nox_32.h"

int nox_headers_compile_as_c(void)
{
    nox_string text;
    nox_string_init(&text);
    return (int)sizeof(nox_pool) + text.length;
}
