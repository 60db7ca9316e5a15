// Splits a fuzz input into fields at 0x1F bytes (missing fields are empty).
#ifndef CORVANA_FUZZ_FIELDS_H
#define CORVANA_FUZZ_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "nox_string.h"

inline std::vector<std::string> split_fields(const uint8_t *data, size_t size, size_t count)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; i++) {
        // Only count-1 separators split; later 0x1F bytes stay inside the last field, so with
        // count 2, "a\x1Fb\x1Fc" gives "a" and "b\x1Fc".
        if (data[i] == 0x1F && fields.size() < count)
            fields.emplace_back();
        else
            fields.back().push_back(char(data[i]));
    }
    // Padding with empty fields lets callers index fields[count-1] safely whatever the input.
    fields.resize(count);
    return fields;
}

inline void set_text(nox_string *string, const std::string &text)
{
    nox_string_copy(string, text.data(), int32_t(text.size()));
}

#endif
