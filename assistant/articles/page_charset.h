// The character set of a fetched page and its conversion to UTF-8.
#ifndef CORVANA_PAGE_CHARSET_H
#define CORVANA_PAGE_CHARSET_H

#include <string>

// Names the character set of bytes: a byte-order mark first, then the
// charset of the HTTP header (may be empty), then a <meta> declaration near
// the top of the page; a declared set the bytes do not fit, or none, is
// replaced by detection. GB2312 and GBK are widened to GB18030, their
// superset. Always returns a name iconv knows.
std::string page_charset(const std::string &bytes, const std::string &header_charset);

// Converts bytes from charset to UTF-8 (a byte-order mark is dropped);
// sequences invalid in charset are skipped. False when iconv does not know
// the name, and out is then the bytes with invalid UTF-8 removed.
bool page_to_utf8(const std::string &bytes, const std::string &charset, std::string &out);

// True when text is well-formed UTF-8.
bool is_valid_utf8(const std::string &text);

#endif
