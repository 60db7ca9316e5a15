// The writing side of the hand-off section: "/VEKCORVANA-CHROME" holds a
// 32-bit little-endian length N and then the N bytes of the request.
#ifndef CORVANA_HANDOFF_SECTION_H
#define CORVANA_HANDOFF_SECTION_H

#include <string>

// The section's name: the program's fixed name, or, for tests only, the
// environment variable CORVANA_TEST_HANDOFF_SECTION (a name starting with
// "/"), which the program's reader follows too.
std::string handoff_section_name();

// Removes any section of that name and creates it anew (mode 0600, never
// reusing one found there), exactly 4 + text.size() bytes, the text and
// then the length. false with error set when it cannot be written (then no
// section is left). The caller holds the hand-off turn.
bool write_handoff_section(const std::string &name, const std::string &text, std::string *error);

// Whether the section is still there: the program removes it once read.
bool handoff_section_exists(const std::string &name);

// Takes back a section no program has confirmed.
void remove_handoff_section(const std::string &name);

#endif
