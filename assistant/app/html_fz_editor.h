// The posting view: sends the article to the CMS in one browser POST, keeps
// what it sent ("reship.dat") and what came back ("response.dat") and closes
// its tab three seconds after the answer has loaded.
#ifndef CORVANA_HTML_FZ_EDITOR_H
#define CORVANA_HTML_FZ_EDITOR_H

#include "html_target_view.h"

#include <QByteArray>
#include <QTimer>

struct PostConfig;

// The Content-Type of a direct post by the site configuration's body layout:
// a multipart body announces its boundary, a JSON or XML body its own type,
// any other body is a form.
QByteArray html_fz_content_type(const PostConfig *config);

// Writes bytes to name in directory (replacing it) readable by the owner
// only. A directory that is not writable, or a name that is there but not a
// regular file (a FIFO, a link), skips the file: false.
bool html_fz_write_file(const QByteArray &directory, const char *name, const QByteArray &bytes);

class CHtmlFzEditor : public CHtmlTargetView {
    Q_OBJECT

  public:
    // Time between the answer's load and the closing of the tab.
    static constexpr int kCloseDelayMs = 3000;

    CHtmlFzEditor(AssistContext *context, QObject *mainWindow, QWidget *parent = nullptr);
    ~CHtmlFzEditor() override;

    // Stops the close timer, unregisters the view and forgets the target.
    void release() override;
    // Sends the same POST again.
    void reloadView() override;
    bool isPlainTab() const override { return false; }
    // Registers the view, builds the body, writes "reship.dat" and posts.
    // A target that cannot be registered (gone) leaves the view empty.
    void open(ReprintTask *task, ReprintTarget *target) override;

    bool closeTimerRunning() const { return close_timer_.isActive(); }
    QByteArray postBody() const { return body_; }

  protected:
    void onLoadFinished(bool ok) override;
    void onAssistMessage(int32_t message, uintptr_t wparam, uintptr_t lparam) override;

  private:
    void post();
    // WM_ASSIST_POST_DONE: ask the tab control to close this tab.
    void postDone();

    QByteArray body_;
    QByteArray content_type_;
    QByteArray program_dir_; // as the file system names it
    bool releasing_ = false;
    QTimer close_timer_;
};

#endif
