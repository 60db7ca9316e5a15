// Header pairs / MIME list entries and type records, and the MIME list lookup
// used by the HTTP client's content-type filters.
#include "lum_mime.h"

#include "nox_string.h"

namespace {

void copy_text(nox_string *destination, const nox_string *source)
{
    nox_string_copy(destination, source->text, source->length);
}

bool same_text(const nox_string *first, const nox_string *key)
{
    return nox_string_icompare(first, key->text, key->length) == 0;
}

} // namespace

extern "C" {

void LUM_API lum_mime_init(lum_mime *record)
{
    if (!record)
        return;
    nox_string_init(&record->first);
    nox_string_init(&record->second);
}

void LUM_API lum_mime_term(lum_mime *record)
{
    if (!record)
        return;
    nox_string_term(&record->first);
    nox_string_term(&record->second);
}

void LUM_API lum_mime_copy(lum_mime *destination, const lum_mime *source)
{
    if (!destination || !source || destination == source)
        return;
    copy_text(&destination->first, &source->first);
    copy_text(&destination->second, &source->second);
}

// The first entry equal to the media type or to its family "major/*" wins,
// whichever comes first in the list. Without a "/" the family key is empty,
// so entries with an empty first text match too.
lum_mime *LUM_API lum_mime_list_find(nox_lists *list, nox_string *media_type)
{
    if (!list || !media_type)
        return nullptr;
    nox_string_make_lower(media_type);
    nox_string family;
    nox_string_init(&family);
    int32_t slash = nox_string_find_char(media_type, '/');
    if (slash >= 0) {
        nox_string_copy(&family, media_type->text, slash);
        nox_string_append(&family, "/*", 2);
    }
    lum_mime *found = nullptr;
    nox_list_pos pos = nox_lists_get_head_position(list);
    while (pos && !found) {
        lum_mime *record = reinterpret_cast<lum_mime *>(nox_lists_get_next(list, &pos));
        if (record && (same_text(&record->first, media_type) || same_text(&record->first, &family)))
            found = record;
    }
    nox_string_term(&family);
    return found;
}

void LUM_API lum_type_init(lum_type *record)
{
    if (!record)
        return;
    nox_string_init(&record->first);
    nox_string_init(&record->second);
    nox_string_init(&record->third);
    record->number = 0;
}

void LUM_API lum_type_term(lum_type *record)
{
    if (!record)
        return;
    nox_string_term(&record->first);
    nox_string_term(&record->second);
    nox_string_term(&record->third);
}

void LUM_API lum_type_copy(lum_type *destination, const lum_type *source)
{
    if (!destination || !source || destination == source)
        return;
    copy_text(&destination->first, &source->first);
    copy_text(&destination->second, &source->second);
    copy_text(&destination->third, &source->third);
    destination->number = source->number;
}

} // extern "C"
