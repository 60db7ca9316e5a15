// Hand-offs take turns through a lock file in the instance folder.
#include "handoff_turn.h"

#include "instance_place.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

int handoff_wait_ms(int fallback_ms)
{
    const char *wait = getenv("CORVANA_TEST_HANDOFF_WAIT_MS");
    // Only a value that starts with a digit is used; atoi reads its leading digits, so "250ms"
    // gives 250, while "", "-5" or "x" give fallback_ms.
    if (wait && wait[0] >= '0' && wait[0] <= '9')
        return atoi(wait);
    return fallback_ms;
}

long long monotonic_ms()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // For example, tv_sec 3 and tv_nsec 2500000 give 3002.
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

HandoffTurn::HandoffTurn()
{
    const std::string directory = instance_directory();
    if (directory.empty()) {
        error_ = "no private instance folder (XDG_RUNTIME_DIR or /tmp/corvana-<uid>)";
        return;
    }
    const std::string path = directory + "/" + kInstanceName + ".handoff.lock";
    // O_NOFOLLOW makes open fail on a symbolic link at this path. The file is never removed: only
    // the flock on it matters.
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd_ < 0) {
        error_ = "cannot open " + path + ": " + strerror(errno);
        return;
    }
    // Polled rather than blocking, so that the wait stays bounded.
    const long long deadline = monotonic_ms() + handoff_wait_ms(kTurnWaitMs);
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            held_ = true;
            return;
        }
        // EWOULDBLOCK means another process holds the lock, so the loop keeps waiting; any other
        // error ends the wait at once.
        if (errno != EWOULDBLOCK && errno != EINTR) {
            error_ = "cannot lock " + path + ": " + strerror(errno);
            return;
        }
        if (monotonic_ms() >= deadline) {
            error_ = "another hand-off did not finish in time";
            return;
        }
        // Retries every 5 ms until the deadline, so a released lock is taken within about that
        // time.
        usleep(5 * 1000);
    }
}

HandoffTurn::~HandoffTurn()
{
    if (fd_ >= 0)
        close(fd_); // releases the lock
}
