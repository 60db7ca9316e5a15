/* Internal heap services of the toolkit, not exported. */
#ifndef NOX_HEAP_INTERNAL_H
#define NOX_HEAP_INTERNAL_H

#include <stddef.h>

/* Resizes a toolkit heap block, moving it when needed (the old address is
 * then invalid). Returns 0 and leaves the block untouched when memory is
 * exhausted or the test-only failure switch says so. */
void *nox_heap_resize(void *block, size_t size);

#endif
