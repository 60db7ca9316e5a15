// Message numbers the views, the tab control and the dialog post to each
// other on the UI thread (the worker's own numbers are in assist_messages.h).
#ifndef CORVANA_APP_MESSAGES_H
#define CORVANA_APP_MESSAGES_H

#include <cstdint>

enum AppMessage : int32_t {
    WM_ASSIST_TRAY = 1124,          // tray icon activity
    WM_ASSIST_FILL_TICK = 1384,     // view: one more fill attempt
    WM_ASSIST_CLOSE_VIEW = 1424,    // to the tab control: view (QWidget *) to close
    WM_ASSIST_POST_DONE = 1425,     // view: the direct post's answer has loaded
    WM_ASSIST_NAVIGATED = 1525,     // view (CHtmlViewBase *) finished a navigation
    WM_ASSIST_ADDRESS_ENTER = 1526, // Enter pressed in the address box
    WM_ASSIST_TAB_CHANGED = 1624,   // view (QWidget *) now current, or 0: refresh
    WM_ASSIST_OPEN_WINDOW = 2001,   // tray menu: show the window
    WM_ASSIST_EXIT = 2002,          // tray menu: exit
};

#endif
