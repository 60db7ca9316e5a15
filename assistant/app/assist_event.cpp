// Posted message events and the Qt notifier of the worker.
#include "assist_event.h"

#include <QCoreApplication>

// Each event keeps the message number and both parameters exactly as given. Its type comes from
// eventType, so receivers compare that one type before casting.
AssistEvent::AssistEvent(int32_t message_number, uintptr_t first, uintptr_t second)
    : QEvent(eventType()), message(message_number), wparam(first), lparam(second)
{
}

QEvent::Type AssistEvent::eventType()
{
    // Function-local static: registered once, thread-safe initialisation.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void postAssistMessage(QObject *receiver, int32_t message, uintptr_t wparam, uintptr_t lparam)
{
    if (!receiver) {
        return;
    }
    // The event is queued and handled later on the receiver's thread; Qt owns and deletes it after
    // delivery.
    QCoreApplication::postEvent(receiver, new AssistEvent(message, wparam, lparam));
}

QtAssistNotifier::QtAssistNotifier(QObject *receiver) : receiver_(receiver) {}

void QtAssistNotifier::post(int32_t message, uintptr_t wparam, uintptr_t lparam)
{
    // The lock is held across the post, so once detach takes it no post is still under way.
    std::lock_guard<std::mutex> guard(lock_);
    postAssistMessage(receiver_, message, wparam, lparam);
}

void QtAssistNotifier::detach()
{
    std::lock_guard<std::mutex> guard(lock_);
    receiver_ = nullptr;
}
