// The application object: the command line, the single running instance and
// its wake-up channel, the work object with its worker, the main window, the
// hand-off read and the exit routine.
#ifndef CORVANA_CORVANA_APP_H
#define CORVANA_CORVANA_APP_H

#include <QHash>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <memory>
#include <string>

struct AssistContext;
class CCorvanaDlg;
class QLocalServer;
class QLocalSocket;
class QSocketNotifier;
class QtAssistNotifier;

// What the first argument asks for.
enum class StartMode {
    Extension, // "-CHROMEXT": start, or wake the running instance with 1724
    Debug,     // "-DEBUG": start without reading the hand-off
    Refused,   // anything else, or nothing: end at once
};

// Outcome of the single-instance check.
enum class InstanceClaim {
    First,   // this process is the running instance now
    Running, // another instance runs
    Failed,  // the per-user place for the instance cannot be used
};

class CCorvanaApp : public QObject {
    Q_OBJECT

  public:
    // Name of the instance socket in the user's runtime folder.
    static constexpr const char kInstanceName[] = "VEKOrlenda";
    // Longest wait of a second process for the running instance.
    static constexpr int kPokeTimeoutMs = 10000;

    // Looks at the first argument only, without regard to case.
    static StartMode startMode(int argc, char **argv);
    // The user's folder of the instance socket and lock: XDG_RUNTIME_DIR, or
    // a private folder in /tmp. Empty when neither can be used.
    static std::string instanceDirectory();
    // Takes the instance lock (held until the process ends) or finds that
    // another process holds it. Needs no Qt object.
    static InstanceClaim claimInstance();
    // Sends 1724 to the running instance and waits for its acknowledgement
    // (bounded). true when acknowledged.
    static bool pokeRunningInstance();

    CCorvanaApp();
    ~CCorvanaApp() override;
    CCorvanaApp(const CCorvanaApp &) = delete;
    CCorvanaApp &operator=(const CCorvanaApp &) = delete;

    // Runs the instance until the user exits; needs the QApplication.
    // Returns the process's exit code.
    int run(bool extensionMode);
    // Whether a failed hand-off read shows its message (tests turn it off).
    void setShowMessages(bool show) { show_messages_ = show; }

  protected:
    void customEvent(QEvent *event) override;

  private:
    void readRequest();
    bool startListening();
    void serveConnection(QLocalSocket *socket);
    // Lets the second process of wake-up serial go (0: none waits).
    void acknowledgePoke(uintptr_t serial);
    void watchTerminationSignals();
    void exitRoutine();

    bool network_started_ = false;
    bool show_messages_ = true;
    AssistContext *context_ = nullptr;
    CCorvanaDlg *dialog_ = nullptr;
    std::unique_ptr<QtAssistNotifier> notifier_;
    QLocalServer *server_ = nullptr;
    uintptr_t last_poke_ = 0;
    QHash<uintptr_t, QPointer<QLocalSocket>> waiting_pokes_;
    QSocketNotifier *signal_notifier_ = nullptr;
};

#endif
