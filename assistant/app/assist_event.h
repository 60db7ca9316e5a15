// Posted Qt events that carry a message number and its two parameters, and
// the notifier through which the worker thread posts them to the window side.
#ifndef CORVANA_ASSIST_EVENT_H
#define CORVANA_ASSIST_EVENT_H

#include "assist_messages.h"

#include <QEvent>

#include <cstdint>
#include <mutex>

class QObject;

class AssistEvent : public QEvent {
  public:
    AssistEvent(int32_t message, uintptr_t wparam, uintptr_t lparam);
    // The event type, registered once for the process.
    static QEvent::Type eventType();

    int32_t message;
    uintptr_t wparam;
    uintptr_t lparam;
};

// Queues the message for receiver's thread and returns at once. Safe from any
// thread; a null receiver drops the message.
void postAssistMessage(QObject *receiver, int32_t message, uintptr_t wparam = 0,
                       uintptr_t lparam = 0);

// Posts the worker's messages to one QObject (the main window).
class QtAssistNotifier : public AssistNotifier {
  public:
    explicit QtAssistNotifier(QObject *receiver);
    void post(int32_t message, uintptr_t wparam, uintptr_t lparam) override;
    // Drops every later message; once it returns, no post is still reaching
    // the receiver, which may then be deleted while the worker runs on.
    void detach();

  private:
    std::mutex lock_;
    QObject *receiver_;
};

#endif
