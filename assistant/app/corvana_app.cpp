// Start, single instance, hand-off and end of the program.
#include "corvana_app.h"

#include "assist_context.h"
#include "assist_event.h"
#include "assist_messages.h"
#include "browser_profile.h"
#include "corvana_dlg.h"
#include "handoff_reader.h"
#include "instance_place.h"
#include "lum_tls.h"
#include "nox_socket.h"
#include "nox_string.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMessageBox>
#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr const char kPokeLine[] = "1724\n";
constexpr const char kAckLine[] = "OK\n";
// A wake-up line is short; more without a line end is not one.
constexpr qint64 kMaxLineBytes = 64;

// Written by the termination signal handler, read on the UI thread.
int signal_pipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    const int saved = errno;
    [[maybe_unused]] ssize_t written = write(signal_pipe[1], &byte, 1);
    errno = saved;
}

std::string socketPath()
{
    const std::string directory = CCorvanaApp::instanceDirectory();
    return directory.empty() ? std::string() : directory + "/" + CCorvanaApp::kInstanceName;
}

long long nowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Connects to the instance socket; -1 when nobody listens (yet).
int connectInstance(const std::string &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof address.sun_path)
        return -1;
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

} // namespace

StartMode CCorvanaApp::startMode(int argc, char **argv)
{
    // Without arguments the program path stands in, which matches nothing.
    const char *first = argc > 1 ? argv[1] : (argc > 0 ? argv[0] : nullptr);
    if (!first)
        return StartMode::Refused;
    if (strcasecmp(first, "-CHROMEXT") == 0)
        return StartMode::Extension;
    if (strcasecmp(first, "-DEBUG") == 0)
        return StartMode::Debug;
    return StartMode::Refused;
}

std::string CCorvanaApp::instanceDirectory()
{
    return instance_directory();
}

InstanceClaim CCorvanaApp::claimInstance()
{
    const std::string directory = instanceDirectory();
    if (directory.empty())
        return InstanceClaim::Failed;
    const std::string path = directory + "/" + kInstanceName + ".lock";
    // The lock lives as long as this process: a crashed instance leaves no
    // lock behind, only (perhaps) its socket file, which the next instance
    // replaces. Close-on-exec keeps the browser's helper processes from
    // holding it.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return InstanceClaim::Failed;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return InstanceClaim::First; // fd stays open on purpose
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? InstanceClaim::Running : InstanceClaim::Failed;
}

bool CCorvanaApp::pokeRunningInstance()
{
    const std::string path = socketPath();
    const long long deadline = nowMs() + kPokeTimeoutMs;
    // The instance may hold its lock but not listen yet while it starts.
    int fd = -1;
    while ((fd = connectInstance(path)) < 0) {
        if (nowMs() >= deadline)
            return false;
        usleep(50 * 1000);
    }
    bool acknowledged = false;
    if (send(fd, kPokeLine, strlen(kPokeLine), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(strlen(kPokeLine))) {
        std::string reply;
        char buffer[16];
        while (reply.find('\n') == std::string::npos && reply.size() < kMaxLineBytes) {
            const long long left = deadline - nowMs();
            pollfd wait{fd, POLLIN, 0};
            if (left <= 0 || poll(&wait, 1, static_cast<int>(left)) <= 0)
                break;
            const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            reply.append(buffer, static_cast<size_t>(got));
        }
        acknowledged = reply == kAckLine;
    }
    close(fd);
    return acknowledged;
}

CCorvanaApp::CCorvanaApp() = default;

CCorvanaApp::~CCorvanaApp()
{
    exitRoutine();
}

int CCorvanaApp::run(bool extensionMode)
{
    if (!network_started_) {
        nox_socket_initialize();
        lum_http_ssl_init();
        network_started_ = true;
    }
    // Without memory for the work object the program still runs: hand-offs
    // are read and dropped.
    context_ = assist_context_create(nullptr);
    dialog_ = new CCorvanaDlg(context_, extensionMode, this);
    // exit, not quit: quit first asks every window to close, and the main
    // window refuses (it only hides).
    connect(
        dialog_, &CCorvanaDlg::exitConfirmed, this, [] { QCoreApplication::exit(0); },
        Qt::QueuedConnection);
    notifier_ = std::make_unique<QtAssistNotifier>(dialog_);
    if (context_)
        assist_worker_start(context_, notifier_.get());
    startListening();
    // The browser engine installs signal handlers of its own when it starts:
    // started first, so that termination requests come here.
    corvanaBrowserProfile();
    watchTerminationSignals();
    QApplication::setQuitOnLastWindowClosed(false);
    dialog_->conceal();
    const int code = QApplication::exec();
    exitRoutine();
    return code;
}

bool CCorvanaApp::startListening()
{
    const std::string path = socketPath();
    if (path.empty())
        return false;
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QString::fromStdString(path);
    // The instance lock is ours, so a socket file still there is a crashed
    // instance's.
    QLocalServer::removeServer(name);
    if (!server_->listen(name))
        return false;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = server_->nextPendingConnection())
            serveConnection(socket);
    });
    return true;
}

void CCorvanaApp::serveConnection(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxLineBytes)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kMaxLineBytes);
        if (line != kPokeLine) {
            socket->abort();
            return;
        }
        // The caller is let go only once the section has been read (through
        // the window, like the message a second process sends): the
        // extension may then write its next request without losing this one.
        uintptr_t serial = ++last_poke_;
        if (serial == 0)
            serial = ++last_poke_;
        waiting_pokes_.insert(serial, socket);
        postAssistMessage(dialog_, WM_ASSIST_REQUEST, serial);
    });
}

void CCorvanaApp::watchTerminationSignals()
{
    // A termination request (session end, kill) runs the normal exit
    // without the question, so the worker stops and the tabs release.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signal_pipe) != 0)
        return;
    signal_notifier_ = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, this);
    connect(signal_notifier_, &QSocketNotifier::activated, this, [this] {
        char byte;
        [[maybe_unused]] ssize_t got = read(signal_pipe[0], &byte, 1);
        if (dialog_)
            dialog_->endProgram();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void CCorvanaApp::customEvent(QEvent *event)
{
    const auto *message = static_cast<AssistEvent *>(event);
    if (event->type() == AssistEvent::eventType() && message->message == WM_ASSIST_REQUEST) {
        readRequest();
        acknowledgePoke(message->wparam);
        return;
    }
    QObject::customEvent(event);
}

void CCorvanaApp::readRequest()
{
    nox_string message;
    nox_string_init(&message);
    // Tests name a section of their own, so that they never meet the
    // extension's (or each other's).
    const char *section = getenv("CORVANA_TEST_HANDOFF_SECTION");
    if (!section || section[0] != '/')
        section = kHandoffSection;
    if (!read_handoff(context_, section, &message) && show_messages_) {
        // Not modal: the program goes on serving while the box is open. Owned
        // by the window, so a box still open at exit goes with it.
        auto *box = new QMessageBox(QMessageBox::NoIcon, QString(),
                                    QString::fromUtf8(message.text ? message.text : ""),
                                    QMessageBox::Ok, dialog_);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
    }
    nox_string_term(&message);
}

void CCorvanaApp::acknowledgePoke(uintptr_t serial)
{
    if (serial == 0)
        return;
    // The caller may have gone meanwhile.
    QPointer<QLocalSocket> socket = waiting_pokes_.take(serial);
    if (!socket)
        return;
    socket->write(kAckLine);
    socket->flush();
    socket->disconnectFromServer();
}

void CCorvanaApp::exitRoutine()
{
    if (signal_notifier_) {
        signal(SIGTERM, SIG_DFL);
        signal(SIGINT, SIG_DFL);
        delete signal_notifier_;
        signal_notifier_ = nullptr;
        close(signal_pipe[0]);
        close(signal_pipe[1]);
        signal_pipe[0] = signal_pipe[1] = -1;
    }
    if (server_) {
        server_->close();
        delete server_;
        server_ = nullptr;
    }
    // The worker keeps running until the work object goes: its messages must
    // find no window from here on.
    if (notifier_)
        notifier_->detach();
    // The views release their targets while the work object exists.
    delete dialog_;
    dialog_ = nullptr;
    // The worker is stopped and joined before TLS and sockets end, since it
    // may be inside a request.
    assist_context_destroy(context_);
    context_ = nullptr;
    if (network_started_) {
        lum_http_ssl_term();
        nox_socket_finalize();
        network_started_ = false;
    }
}
