// The per-user folder where the running instance keeps its lock and wake-up
// socket, and where hand-offs take their turn.
#ifndef CORVANA_INSTANCE_PLACE_H
#define CORVANA_INSTANCE_PLACE_H

#include <string>

// Name of the instance's wake-up socket in that folder.
constexpr const char kInstanceName[] = "VEKOrlenda";

// XDG_RUNTIME_DIR, or a private folder /tmp/corvana-<uid> (created 0700 and
// used only when it is ours and closed to others). Empty when neither can
// be used.
std::string instance_directory();

#endif
