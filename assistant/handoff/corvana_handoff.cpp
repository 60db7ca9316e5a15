// corvana-handoff: the browser side of the hand-off. Puts one request
// document into the shared-memory section and runs "Corvana -CHROMEXT",
// which starts the program or wakes the running one; as a browser
// native-messaging host it takes the request as one framed message.
#include "handoff_request.h"
#include "handoff_section.h"
#include "handoff_turn.h"
#include "host_registration.h"
#include "native_messaging.h"
#include "program_launch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Exit codes.
constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;   // empty, too large or not a JSON object
constexpr int kExitUsage = 2;     // bad arguments or unreadable input
constexpr int kExitSection = 3;   // the section (or a host manifest) not written
constexpr int kExitProgram = 4;   // written, but the program failed
constexpr int kExitNoMessage = 5; // native messaging: no usable message

// How long the new process may take to confirm the request: a process that
// wakes the running instance ends once the instance has read it (it gives
// up itself after ten seconds); a process that becomes the instance reads it
// once its window side is up.
constexpr int kConfirmWaitMs = 20000;

const char kUsage[] =
    "usage: corvana-handoff [REQUEST_FILE | -]\n"
    "       corvana-handoff --native-messaging\n"
    "       corvana-handoff --register|--unregister [EXTENSION_ID]\n"
    "                       [--browser chromium|chrome|firefox|all]\n"
    "                       [--user-data-dir DIR] [--system]\n"
    "\n"
    "Hands one request document (JSON) to Corvana: writes it into the shared\n"
    "memory \"/VEKCORVANA-CHROME\" and runs \"Corvana -CHROMEXT\" from this\n"
    "program's folder, which starts Corvana or passes the request to the\n"
    "running one.\n"
    "\n"
    "  REQUEST_FILE        the request; none or \"-\" reads standard input\n"
    "  --native-messaging  serve as the browser's native-messaging host: read\n"
    "                      one framed message (the request), answer one framed\n"
    "                      JSON status; also chosen when started the way a\n"
    "                      browser starts its host (chrome-extension://...\n"
    "                      origin; or a manifest path and an add-on id)\n"
    "  --register          write the host manifest where the browser reads it:\n"
    "                      ~/.config/chromium, ~/.config/google-chrome (under\n"
    "                      $XDG_CONFIG_HOME) and ~/.mozilla, each in its\n"
    "                      native-messaging folder; DIR/NativeMessagingHosts\n"
    "                      with --user-data-dir; the folders under /etc and\n"
    "                      /usr/lib/mozilla with --system. Without an id the\n"
    "                      Corvana extension is allowed\n"
    "  --unregister        remove those manifests again\n"
    "  --help              this text\n"
    "\n"
    "Exit status: 0 handed off, 1 request refused (empty, over 16 MiB, not a\n"
    "JSON object), 2 usage error or unreadable input, 3 shared memory not\n"
    "written (or host manifest not written), 4 Corvana could not be run, failed or\n"
    "did not confirm the request, 5 no usable message.\n"
    "\n"
    "Test hooks (environment): CORVANA_TEST_HANDOFF_SECTION names another\n"
    "section (the program reads it too);\n"
    "CORVANA_PROGRAM runs another program, \"none\" runs nothing.\n";

struct Outcome {
    int code = kExitDone;
    std::string result;  // "started", "delivered", "pending" or "written" when handed off
    std::string message; // what happened, or why not
    long pid = -1;
};

// Writes the section and runs the program: the part both modes share. The
// request has been checked. One hand-off at a time, from writing the
// section until the program has taken it; a request not taken is removed
// again, so that an error answer means that nothing arrives.
Outcome hand_off(const std::string &text)
{
    Outcome outcome;
    HandoffTurn turn;
    if (!turn.held()) {
        outcome.code = kExitSection;
        outcome.message = turn.error() + "; nothing handed off";
        return outcome;
    }
    const std::string section = handoff_section_name();
    if (!write_handoff_section(section, text, &outcome.message)) {
        outcome.code = kExitSection;
        return outcome;
    }
    const std::string size = std::to_string(text.size()) + " bytes";
    const std::string program = program_to_run();
    if (program == "none") {
        outcome.result = "written";
        outcome.message = "request (" + size + ") written to " + section + "; nothing run";
        return outcome;
    }
    const bool running = instance_running();
    const LaunchOutcome launch = launch_program(program, handoff_wait_ms(kConfirmWaitMs),
                                                [&] { return !handoff_section_exists(section); });
    switch (launch.result) {
    case LaunchResult::Delivered:
        outcome.result = "delivered";
        outcome.message = "request (" + size + ") handed to the running Corvana";
        break;
    case LaunchResult::Started:
        // Read by the new instance, or by the running one before the
        // process that woke it has ended.
        outcome.result = running ? "delivered" : "started";
        outcome.pid = running ? -1 : launch.pid;
        outcome.message = running ? "request (" + size + ") handed to the running Corvana"
                                  : "request (" + size + ") handed off; " + launch.message;
        break;
    case LaunchResult::Failed:
    case LaunchResult::Unconfirmed:
        remove_handoff_section(section);
        outcome.code = kExitProgram;
        outcome.message = "request (" + size + ") not handed off: " + launch.message;
        break;
    }
    return outcome;
}

int run_command_line(const char *path)
{
    int fd = STDIN_FILENO;
    const char *shown = path ? path : "standard input";
    if (path) {
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            fprintf(stderr, "corvana-handoff: cannot open %s: %s\n", path, strerror(errno));
            return kExitUsage;
        }
    }
    std::string text;
    std::string error;
    const ReadStatus status = read_request_fd(fd, &text, &error);
    if (path)
        close(fd);
    if (status == ReadStatus::Unreadable) {
        fprintf(stderr, "corvana-handoff: cannot read %s: %s\n", shown, error.c_str());
        return kExitUsage;
    }
    const std::string refusal = status == ReadStatus::TooLarge
                                    ? std::string("the request is larger than 16 MiB")
                                    : check_request_text(text);
    if (!refusal.empty()) {
        fprintf(stderr, "corvana-handoff: %s (%s); nothing handed off\n", refusal.c_str(), shown);
        return kExitRefused;
    }
    const Outcome outcome = hand_off(text);
    if (outcome.code != kExitDone) {
        fprintf(stderr, "corvana-handoff: %s\n", outcome.message.c_str());
        return outcome.code;
    }
    printf("corvana-handoff: %s\n", outcome.message.c_str());
    return kExitDone;
}

int run_native_messaging()
{
    std::string text;
    std::string refusal;
    int code = kExitNoMessage;
    switch (read_native_message(STDIN_FILENO, kMaxHandoffBytes, &text)) {
    case MessageStatus::Ok:
        refusal = check_request_text(text);
        code = kExitRefused;
        break;
    case MessageStatus::Short:
        refusal = "the message ended early";
        break;
    case MessageStatus::Empty:
        refusal = "the message is empty";
        break;
    case MessageStatus::Oversized:
        refusal = "the message is larger than 16 MiB";
        code = kExitRefused;
        break;
    case MessageStatus::Unreadable:
        refusal = std::string("cannot read the message: ") + strerror(errno);
        break;
    }
    if (!refusal.empty()) {
        write_native_message(STDOUT_FILENO, native_error_answer(refusal + "; nothing handed off"));
        return code;
    }
    const Outcome outcome = hand_off(text);
    if (outcome.code != kExitDone) {
        write_native_message(STDOUT_FILENO, native_error_answer(outcome.message));
        return outcome.code;
    }
    write_native_message(STDOUT_FILENO,
                         native_ok_answer(outcome.result, outcome.message, outcome.pid));
    return kExitDone;
}

int run_registration(int argc, char **argv, bool remove)
{
    RegistrationOptions options;
    options.remove = remove;
    std::string error = parse_registration(argc, argv, 2, &options);
    if (!error.empty()) {
        fprintf(stderr, "corvana-handoff: %s (see --help)\n", error.c_str());
        return kExitUsage;
    }
    const std::string host = own_executable();
    const std::vector<HostManifest> manifests = registration_manifests(options, host, &error);
    if (manifests.empty() || host.empty()) {
        fprintf(stderr, "corvana-handoff: %s\n",
                host.empty() ? "cannot find this program's own path" : error.c_str());
        return kExitUsage;
    }
    std::vector<std::string> report;
    const bool ok = apply_registration(manifests, options.remove, &report, &error);
    for (const std::string &line : report)
        printf("corvana-handoff: %s\n", line.c_str());
    if (!ok) {
        fprintf(stderr, "corvana-handoff: %s\n", error.c_str());
        return kExitSection;
    }
    return kExitDone;
}

// Chromium and Chrome start their host with the caller's origin as the first
// argument; Firefox with the host manifest's path and the add-on's id
// ("name@domain" or "{uuid}"). A person gives at most one request file.
bool started_by_browser(int argc, char **argv)
{
    if (argc > 1 && strncmp(argv[1], "chrome-extension://", 19) == 0)
        return true;
    if (argc != 3 || argv[1][0] != '/')
        return false;
    const char *id = argv[2];
    return id[0] == '{' || (id[0] != '-' && strchr(id, '@') != nullptr);
}

} // namespace

int main(int argc, char **argv)
{
    if ((argc > 1 && strcmp(argv[1], "--native-messaging") == 0) || started_by_browser(argc, argv))
        return run_native_messaging();
    if (argc > 1 && (strcmp(argv[1], "--register") == 0 || strcmp(argv[1], "--unregister") == 0))
        return run_registration(argc, argv, strcmp(argv[1], "--unregister") == 0);

    const char *path = nullptr;
    bool have_input = false;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            fputs(kUsage, stdout);
            return kExitDone;
        }
        if (arg[0] == '-' && arg[1] != '\0') {
            fprintf(stderr, "corvana-handoff: unknown option %s (see --help)\n", arg);
            return kExitUsage;
        }
        if (have_input) {
            fputs("corvana-handoff: only one request may be given\n", stderr);
            return kExitUsage;
        }
        have_input = true;
        path = strcmp(arg, "-") == 0 ? nullptr : arg;
    }
    return run_command_line(path);
}
