// Hand-offs take turns: one request at a time goes from writing the section
// to the instance's confirmation that it has read it, so that two requests
// sent at once never share the one section.
#ifndef CORVANA_HANDOFF_TURN_H
#define CORVANA_HANDOFF_TURN_H

#include <string>

// Longest wait for the turn.
constexpr int kTurnWaitMs = 30000;

// fallback_ms, or for tests only the environment variable
// CORVANA_TEST_HANDOFF_WAIT_MS (milliseconds), which bounds every wait of
// a hand-off: for the turn and for the program's confirmation.
int handoff_wait_ms(int fallback_ms);

// The monotonic clock in milliseconds, for the hand-off's bounded waits.
long long monotonic_ms();

// An exclusive lock on a file in the per-user instance folder, held from
// construction (when it succeeds) until destruction. The lock file is never
// passed to a program that is run (close-on-exec), so a Corvana started
// during the hand-off does not keep it.
class HandoffTurn {
  public:
    // Waits, bounded, for the turn. held() tells whether it came.
    HandoffTurn();
    ~HandoffTurn();
    HandoffTurn(const HandoffTurn &) = delete;
    HandoffTurn &operator=(const HandoffTurn &) = delete;

    bool held() const { return held_; }
    // Why the turn did not come.
    const std::string &error() const { return error_; }

  private:
    int fd_ = -1;
    bool held_ = false;
    std::string error_;
};

#endif
