// The writing side of the hand-off section: "/VEKCORVANA-CHROME" holds a
// 32-bit little-endian length N and then the N bytes of the request.
#ifndef CORVANA_HANDOFF_SECTION_H
#define CORVANA_HANDOFF_SECTION_H

#include <string>

// The section's name: the program's fixed name, or, for tests only, the
// environment variable CORVANA_TEST_HANDOFF_SECTION (a name starting with
// "/"), which the program's reader follows too.
std::string handoff_section_name();

// Creates the section (mode 0600) or opens the one there, sizes it to
// exactly 4 + text.size() bytes and writes the length and the text. A
// section of another user, or one not ours to change, is left alone. false
// with error set when it cannot be written.
bool write_handoff_section(const std::string &name, const std::string &text, std::string *error);

#endif
