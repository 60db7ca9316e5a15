// Publication times read from the texts article pages carry them in.
#ifndef CORVANA_ARTICLE_DATES_H
#define CORVANA_ARTICLE_DATES_H

#include <cstdint>
#include <string>

// Minutes east of UTC assumed for a time that names no zone.
constexpr int kShanghaiOffsetMinutes = 8 * 60;

// Finds the first date (with an optional time of day) in text and returns it
// as milliseconds since 1970, or -1 when there is none. Understood: ISO 8601
// ("2024-04-08T09:30:00+08:00", "Z"), numeric dates with "-", "/", "." or
// 年月日 ("2024年4月8日 09:30"), and English month names ("April 8, 2024
// 9:30 AM", "8 Apr 2024"). A time without a zone is read in default_offset
// minutes east of UTC.
int64_t find_date_millis(const std::string &text, int default_offset);

#endif
