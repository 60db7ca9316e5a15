// The page object of every view: keeps script errors quiet, opens the pages'
// new windows as plain tabs and closes the tab of a page that closes itself.
#ifndef CORVANA_CUSTOM_CONTROL_SITE_H
#define CORVANA_CUSTOM_CONTROL_SITE_H

#include <QWebEnginePage>

class CHtmlViewBase;

class CCustomControlSite : public QWebEnginePage {
    Q_OBJECT

  public:
    // The page of view (its parent); it lives in the shared profile on disk
    // so that every tab sees the same cookies, also after a restart.
    explicit CCustomControlSite(CHtmlViewBase *view);

    CHtmlViewBase *view() const { return view_; }
    // Called by a view that is going away: nothing reaches it from now on.
    void forgetView() { view_ = nullptr; }

  protected:
    // A new plain tab at the end of the view's tab control; without a tab
    // control the request is refused.
    QWebEnginePage *createWindow(WebWindowType type) override;
    // Console output and script errors never reach the user; the view may
    // read the messages of its own page.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int line, const QString &source) override;

  private:
    CHtmlViewBase *view_;
};

#endif
