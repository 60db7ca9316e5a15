// Message numbers the core posts to the window side, and the small interface
// it posts them through.
#ifndef CORVANA_ASSIST_MESSAGES_H
#define CORVANA_ASSIST_MESSAGES_H

#include <cstdint>

enum AssistMessage : int32_t {
    WM_ASSIST_POST_READY = 1374,       // task, target: post it directly (class "1")
    WM_ASSIST_EDIT_READY = 1375,       // task, target: open the editor and fill it
    WM_ASSIST_FAILED = 1376,           // task, target: show the error page
    WM_ASSIST_RETRY_EDIT_READY = 1377, // error view id, 0
    WM_ASSIST_RETRY_FAILED = 1378,     // error view id, 0
    WM_ASSIST_RETRY_POST_READY = 1379, // error view id, 0
    WM_ASSIST_REQUEST = 1724,          // read the hand-off
};

// Receives the worker's messages. post must not wait for the window side:
// it queues the message and returns.
class AssistNotifier {
  public:
    virtual ~AssistNotifier() = default;
    virtual void post(int32_t message, uintptr_t wparam, uintptr_t lparam) = 0;
};

#endif
