// The error view: shows the local error page "template/ErrMsg.htm", whose
// script reaches the view as window.external.daGetData(), daRetry() and
// daClose().
#ifndef CORVANA_HTML_ERR_H
#define CORVANA_HTML_ERR_H

#include "html_target_view.h"

#include <string>

// Separator of the parts of the error description.
constexpr char kErrSplitter[] = "[KXSPLITER]";
// Messages for connection failures (codes 2000-2999) and for code 5006.
constexpr char kErrNetworkMessage[] = "Orlenda君弱弱地提醒，本地网络好像开小差了";
constexpr char kErrBusyMessage[] = "求原谅，Orlenda君堵在路上了，稍后重试一下吧";

// The text daGetData answers for target (UTF-8): its address, the splitter,
// the error code, the splitter and the message for its state and code.
// Empty for no target.
std::string html_err_description(const ReprintTarget *target);

class CHtmlErr : public CHtmlTargetView {
    Q_OBJECT

  public:
    CHtmlErr(AssistContext *context, QObject *mainWindow, QWidget *parent = nullptr);
    ~CHtmlErr() override;

    // Unregisters the view and forgets the target.
    void release() override;
    // Loads the error page again with the target's current error.
    void reloadView() override;
    bool isPlainTab() const override { return false; }
    // Registers the view and loads the error page. A target that cannot be
    // registered (gone) leaves the view empty.
    void open(ReprintTask *task, ReprintTarget *target) override;
    // The address box stays empty for the error page.
    QString location() const override { return QString(); }

    // The error page's path: program folder + "/template/ErrMsg.htm".
    QString pageFile() const { return page_file_; }

  protected:
    void onConsoleMessage(const QString &message) override;

  private:
    // (Re)installs the page's external object with the target's current
    // error; it exists only in this view's page and only on the local file.
    void installExternal();
    // The page shown now is the local error page.
    bool showsErrorPage() const;
    void daRetry();
    void daClose();

    bool releasing_ = false;
    QString page_file_;
    QString token_; // marks the page's calls on the console channel
};

#endif
