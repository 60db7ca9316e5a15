// The browser view every tab holds: id, title, tab label, the messages it
// posts to the main window and the tab control, and the operations the
// editor, posting and error views override.
#ifndef CORVANA_HTML_VIEW_BASE_H
#define CORVANA_HTML_VIEW_BASE_H

#include <QString>
#include <QWebEngineView>

#include <cstdint>
#include <memory>

struct AssistContext;
struct ReprintTask;
struct ReprintTarget;
class CTabCtrlEx;
class CCustomControlSite;

// Label of a new plain tab: "新标签页" followed by eight blanks.
extern const char16_t kNewTabLabel[];

class CHtmlViewBase : public QWebEngineView {
    Q_OBJECT

  public:
    // context and mainWindow may be null (no work object; no receiver).
    CHtmlViewBase(AssistContext *context, QObject *mainWindow, QWidget *parent = nullptr);
    ~CHtmlViewBase() override;

    // Process-wide id from 1, never reused.
    int32_t viewId() const { return view_id_; }
    // The title last reported by the page (or set by the view).
    QString title() const { return title_; }

    void setTabControl(CTabCtrlEx *tabs) { tabs_ = tabs; }
    CTabCtrlEx *tabControl() const { return tabs_; }
    AssistContext *context() const { return context_; }
    QObject *mainWindow() const { return main_window_; }
    CCustomControlSite *site() const { return site_; }

    // Ends the view's work and forgets its target; runs once. Each subclass
    // destructor calls its own release.
    virtual void release() {}
    // Loads the view's page again (plain view: the browser's reload).
    virtual void reloadView();
    virtual bool isPlainTab() const { return true; }
    // Starts the view's work on the target (plain view: "about:blank").
    virtual void open(ReprintTask *task, ReprintTarget *target);
    // What the address box shows for this view.
    virtual QString location() const;
    virtual ReprintTask *task() const { return nullptr; }
    virtual ReprintTarget *target() const { return nullptr; }

    // The 12-character tab label of a title: padded with blanks to 12, or
    // its first 12 characters followed by "...".
    static QString tabLabel(const QString &title);

    // Loads address (kept for reloads).
    void navigateTo(const QString &address);
    // The address the view loads and reloads.
    QString address() const { return address_; }

  protected:
    // Page signals; subclasses extend them and call the base.
    virtual void onTitleChanged(const QString &title);
    virtual void onLoadFinished(bool ok);
    virtual void onUrlChanged(const QUrl &url);
    // A message posted to this view (AssistEvent).
    virtual void onAssistMessage(int32_t message, uintptr_t wparam, uintptr_t lparam);
    // A console message of the view's page (the page shows none).
    virtual void onConsoleMessage(const QString &message) { (void)message; }

    // Keeps title and puts its label on this view's tab.
    void applyTitle(const QString &title);
    // Asks the tab control to close this view's tab (1424).
    void postCloseView();
    void postToMainWindow(int32_t message, uintptr_t wparam);

    // Token that lives while the view may still be reached from callbacks
    // the browser runs later; release and the destructors drop it.
    std::weak_ptr<int> aliveToken() const { return alive_; }
    void dropAliveToken() { alive_.reset(); }

    void customEvent(QEvent *event) override;

    QString address_;

  private:
    friend class CCustomControlSite;

    int32_t view_id_;
    QString title_;
    AssistContext *context_;
    QObject *main_window_;
    CCustomControlSite *site_;
    CTabCtrlEx *tabs_ = nullptr;
    std::shared_ptr<int> alive_;
};

#endif
