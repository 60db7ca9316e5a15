// The JavaScript of one fill attempt: walks each fill rule's selectors (into
// frame documents for all but the last) and puts the article's values into
// the editor page. Values travel as string literals, never as code.
#ifndef CORVANA_FILL_SCRIPT_H
#define CORVANA_FILL_SCRIPT_H

#include "assist_records.h"

#include <cstdint>
#include <string>

// The script of one attempt over the task's fill rules with the article's
// values. Evaluated in a page, it yields true when a rule for the field
// "content" (any case) put its value, else false.
std::string fill_script_build(const CmsSettings *cms, const ArticleRecord *article);

// A JavaScript string literal (double quotes, plain ASCII) of length bytes of
// UTF-8 text; bytes that are not valid UTF-8 become U+FFFD.
std::string fill_script_quote(const char *text, int32_t length);

// The decimal number at the start of text: optional blanks and sign, then
// digits; 0 when there are none; held within the 32-bit range.
int32_t fill_script_index(const char *text);

#endif
