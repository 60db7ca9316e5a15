// Running "Corvana -CHROMEXT" after a hand-off: it starts the program, or
// the new process wakes the running instance and ends.
#ifndef CORVANA_PROGRAM_LAUNCH_H
#define CORVANA_PROGRAM_LAUNCH_H

#include <functional>
#include <string>
#include <sys/types.h>

enum class LaunchResult {
    Started,     // the process still runs (it is the instance now) and has
                 // taken the request
    Delivered,   // the process woke the running instance and ended
    Failed,      // it could not be run, or ended with a failure
    Unconfirmed, // still running, but the request was not taken in time
};

struct LaunchOutcome {
    LaunchResult result = LaunchResult::Failed;
    pid_t pid = -1;
    std::string message; // what happened, for the user
};

// This executable's absolute path (empty when /proc is not there).
std::string own_executable();

// The program to run: "Corvana" in the folder of this executable, or, for
// tests only, the environment variable CORVANA_PROGRAM ("none": nothing).
std::string program_to_run();

// Whether an instance of the program listens on its wake-up socket.
bool instance_running();

// Runs program with "-CHROMEXT" in a session of its own, its standard
// streams on /dev/null, so that it outlives this tool; then waits, up to
// wait_ms, until it ends (a process that wakes the running instance ends
// once the request is read) or taken() says the request is gone from the
// section (the new instance has read it).
LaunchOutcome launch_program(const std::string &program, int wait_ms,
                             const std::function<bool()> &taken);

#endif
