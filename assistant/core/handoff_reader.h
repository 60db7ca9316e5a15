// Reading the request the browser side left in the shared-memory section.
#ifndef CORVANA_HANDOFF_READER_H
#define CORVANA_HANDOFF_READER_H

#include "assist_context.h"

// POSIX shared-memory object of the hand-off.
constexpr const char kHandoffSection[] = "/VEKCORVANA-CHROME";

// Reads the section: a 32-bit little-endian length N, then N bytes of
// request text, which are queued on context (when there is one) if N > 0.
// The section is read with bounded reads and never written; once opened and
// read (or refused) it is removed, which tells the writer it has been taken.
// 1 when read (also for N <= 0); 0 with message set to the text to show the
// user when the section cannot be opened or read, or N does not fit in it.
int32_t read_handoff(AssistContext *context, const char *section_name, nox_string *message);

#endif
