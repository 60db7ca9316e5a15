// The page object shared by every view.
#include "custom_control_site.h"

#include "app_messages.h"
#include "assist_event.h"
#include "browser_profile.h"
#include "html_view_base.h"
#include "tab_ctrl_ex.h"

// The page lives in the shared browser profile and is parented to view; view_ is kept so that
// later callbacks can reach the view until forgetView clears it.
CCustomControlSite::CCustomControlSite(CHtmlViewBase *view)
    : QWebEnginePage(corvanaBrowserProfile(), view), view_(view)
{
}

QWebEnginePage *CCustomControlSite::createWindow(WebWindowType type)
{
    // A view that is gone or has no tab control falls back to the base class, which opens no
    // window.
    CTabCtrlEx *tabs = view_ ? view_->tabControl() : nullptr;
    if (!tabs)
        return QWebEnginePage::createWindow(type);
    // The new tab is a plain view with the opener's context and main window, inserted at the end
    // (position count()).
    auto *tab = new CHtmlViewBase(view_->context(), view_->mainWindow());
    tabs->insertView(QString::fromUtf16(kNewTabLabel), tab, tabs->count());
    tab->setTabControl(tabs);
    // The pointer goes by message, so the main window acts only if it is still one of its tabs.
    postAssistMessage(view_->mainWindow(), WM_ASSIST_TAB_CHANGED, reinterpret_cast<uintptr_t>(tab));
    // The engine loads the requested window into the returned page.
    return tab->page();
}

void CCustomControlSite::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel,
                                                  const QString &message, int, const QString &)
{
    if (view_)
        view_->onConsoleMessage(message);
}
