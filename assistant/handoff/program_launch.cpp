// Running "Corvana -CHROMEXT" after a hand-off.
#include "program_launch.h"

#include "handoff_turn.h"
#include "instance_place.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

std::string own_executable()
{
    char path[PATH_MAX];
    // One byte is kept back for the terminating null, which readlink does not write; a failed
    // readlink or an empty link gives an empty path.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return std::string();
    path[length] = '\0';
    return path;
}

std::string program_to_run()
{
    // A non-empty CORVANA_PROGRAM wins; an unset or empty one falls back to the sibling of this
    // executable.
    const char *program = getenv("CORVANA_PROGRAM");
    if (program && program[0])
        return program;
    const std::string self = own_executable();
    const size_t slash = self.rfind('/');
    // With no slash, which includes an empty result from own_executable, the program is looked for
    // in the current folder.
    if (slash == std::string::npos)
        return "./Corvana";
    return self.substr(0, slash) + "/Corvana";
}

bool instance_running()
{
    const std::string directory = instance_directory();
    if (directory.empty())
        return false;
    const std::string path = directory + "/" + kInstanceName;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that would not fit in sun_path together with its terminating null counts as no
    // instance rather than being cut short.
    if (path.size() >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // Without blocking: a busy instance's full backlog answers EAGAIN, which
    // still says that it listens.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    // Connecting and leaving at once: the instance drops a silent caller.
    const bool listening =
        connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 || errno == EAGAIN;
    close(fd);
    return listening;
}

LaunchOutcome launch_program(const std::string &program, int wait_ms,
                             const std::function<bool()> &taken)
{
    // The outcome starts as Failed with pid -1, so each early return below that leaves result
    // alone reports a failure.
    LaunchOutcome outcome;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // Its own session: the program is not ended with the browser's or the
    // terminal's process group, and it holds none of their pipes.
    for (int fd = 0; fd <= 2; fd++)
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    // The child starts with an empty signal mask, and SIGPIPE, SIGINT, SIGTERM, SIGHUP and SIGQUIT
    // go back to their default actions, so it does not inherit this tool's blocked or ignored
    // signals.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigemptyset(&signals);
    for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&signals, number);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    char argument[] = "-CHROMEXT";
    char *argv[] = {const_cast<char *>(program.c_str()), argument, nullptr};
    pid_t pid = -1;
    // posix_spawn returns its error number instead of setting errno, hence strerror(error).
    const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0) {
        outcome.message = "cannot run " + program + ": " + strerror(error);
        return outcome;
    }
    outcome.pid = pid;

    // The monotonic clock keeps wall-clock changes from shortening or stretching the wait; with
    // wait_ms 2000 and 5 ms sleeps the loop checks about 400 times at most.
    const long long deadline = monotonic_ms() + wait_ms;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // The child ending means it was a short-lived process that passed the request to a running
        // instance. Only exit status 0 counts as Delivered; any other ending stays Failed. The pid
        // is cleared because the process is gone.
        if (done == pid) {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                outcome.result = LaunchResult::Delivered;
                outcome.message = "handed to the running Corvana";
            } else if (WIFEXITED(status)) {
                outcome.message =
                    program + " ended with exit status " + std::to_string(WEXITSTATUS(status));
            } else {
                outcome.message = program + " ended by signal " +
                                  std::to_string(WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            }
            outcome.pid = -1;
            return outcome;
        }
        // After EINTR the loop goes on to the taken check and another round; any other waitpid
        // error ends the watch as a failure.
        if (done < 0 && errno != EINTR) {
            outcome.message = std::string("cannot watch the program: ") + strerror(errno);
            return outcome;
        }
        // taken is checked only after waitpid, so a process that has both ended and emptied the
        // section is reported by its exit status.
        if (taken()) {
            outcome.result = LaunchResult::Started;
            outcome.message = "Corvana started (pid " + std::to_string(pid) + ")";
            return outcome;
        }
        if (monotonic_ms() >= deadline)
            break;
        usleep(5 * 1000);
    }
    // Reached only after the deadline, with the child neither ended nor having taken the request;
    // the pid stays set because the process still runs.
    outcome.result = LaunchResult::Unconfirmed;
    outcome.message = program + " (pid " + std::to_string(pid) +
                      ") did not take the request within " + std::to_string(wait_ms) + " ms";
    return outcome;
}
