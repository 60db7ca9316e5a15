// Turning article HTML from arbitrary web pages into inert markup before it
// reaches a CMS page: an allow-list of structural and formatting elements and
// attributes over libxml2's HTML parser; everything that can run script,
// load a frame or object, submit a form or navigate the page is dropped.
#ifndef CORVANA_HTML_SANITIZE_H
#define CORVANA_HTML_SANITIZE_H

#include "nox_string.h"

#include <cstddef>
#include <string>

// Writes the inert form of length bytes of html into out. Bytes that are not
// UTF-8 become U+FFFD. False (out emptied) when the result would pass limit
// bytes or the parser could not be set up.
bool sanitize_html(const char *html, size_t length, size_t limit, std::string *out);

// Sanitises html in place. False, html unchanged, as sanitize_html.
bool sanitize_html_string(nox_string *html, size_t limit);

#endif
