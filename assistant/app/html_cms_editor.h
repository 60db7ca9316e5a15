// The editor view: opens the CMS's editor page and, once it has loaded,
// tries every 200 ms to fill its form with the article until the content
// field is filled.
#ifndef CORVANA_HTML_CMS_EDITOR_H
#define CORVANA_HTML_CMS_EDITOR_H

#include "html_target_view.h"

#include <QTimer>

class CHtmlCmsEditor : public CHtmlTargetView {
    Q_OBJECT

  public:
    // Period of the fill attempts.
    static constexpr int kFillPeriodMs = 200;

    CHtmlCmsEditor(AssistContext *context, QObject *mainWindow, QWidget *parent = nullptr);
    ~CHtmlCmsEditor() override;

    // Stops filling, unregisters the view and forgets the target.
    void release() override;
    // Loads the editor page again; the fill starts over after the load.
    void reloadView() override;
    bool isPlainTab() const override { return false; }
    // Registers the view on the target and loads the task's editor page.
    // A target that cannot be registered (gone) leaves the view empty.
    void open(ReprintTask *task, ReprintTarget *target) override;

    bool filled() const { return filled_; }
    bool tickerRunning() const { return ticker_.isActive(); }

  Q_SIGNALS:
    // The content field was put and filling has stopped.
    void formFilled();

  protected:
    void onTitleChanged(const QString &title) override;
    void onLoadFinished(bool ok) override;
    void onAssistMessage(int32_t message, uintptr_t wparam, uintptr_t lparam) override;

  private:
    // One fill attempt (WM_ASSIST_FILL_TICK): script before, the fill, script
    // after, each waiting for the previous one; none starts while one runs.
    void tryFill();
    void finishAttempt(uint64_t attempt, bool contentPut);
    // Forgets an attempt whose answers will not come (a new document).
    void dropAttempt();

    bool filled_ = false;
    bool releasing_ = false;
    QTimer ticker_;
    uint64_t attempt_ = 0; // number of the attempt in flight, or of the last one
    bool attempt_pending_ = false;
    int pending_ticks_ = 0;
    // The scripts of the attempts, built at the first attempt after a load
    // and kept until the next: the article does not change in between, and
    // the fill of a long article is large.
    QString fill_script_;
    QString script_before_;
    QString script_after_;
};

#endif
