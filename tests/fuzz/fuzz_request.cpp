// Fuzzes the request document parser (JSON text to a checked task).
#include <cstdint>
#include <cstring>
#include <vector>

#include "assist_records.h"
#include "request_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    // An exact-size copy, so a read past the length is caught.
    std::vector<char> text(data, data + size);
    ReprintTask task;
    reprint_task_init(&task);
    parse_request_text(&task, text.data(), int32_t(size));
    reprint_task_term(&task);
    return 0;
}
