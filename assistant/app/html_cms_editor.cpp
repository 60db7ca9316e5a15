// The editor view and its fill attempts.

// Toolkit headers first: they use the name "slots", which Qt defines as a macro.
#include "assist_context.h"
#include "fill_script.h"

#include "app_messages.h"
#include "html_cms_editor.h"

#include <QWebEnginePage>
#include <QWebEngineScript>

#include <memory>

namespace {

// Ticks an attempt may stay unanswered before it counts as lost (its page
// went away without answering); filling must not stop for good.
constexpr int kLostAttemptTicks = 50;

QString qstring_of(const nox_string *text)
{
    return text->text ? QString::fromUtf8(text->text, text->length) : QString();
}

} // namespace

CHtmlCmsEditor::CHtmlCmsEditor(AssistContext *context, QObject *mainWindow, QWidget *parent)
    : CHtmlTargetView(context, mainWindow, parent)
{
    ticker_.setInterval(kFillPeriodMs);
    connect(&ticker_, &QTimer::timeout, this, [this] { tryFill(); });
    connect(page(), &QWebEnginePage::loadStarted, this, [this] {
        dropAttempt();
        // A retried target may carry a new article: built again after the load.
        fill_script_.clear();
    });
}

CHtmlCmsEditor::~CHtmlCmsEditor()
{
    CHtmlCmsEditor::release();
    dropAliveToken();
}

void CHtmlCmsEditor::open(ReprintTask *task, ReprintTarget *target)
{
    if (!carryTarget(task, target))
        return;
    QString editUrl;
    {
        AssistTaskLock lock(context());
        editUrl = qstring_of(&task->cms.edit_url);
    }
    navigateTo(editUrl);
}

void CHtmlCmsEditor::release()
{
    if (releasing_)
        return;
    releasing_ = true;
    if (target_) {
        ticker_.stop();
        dropAttempt();
        dropTarget();
    }
    releasing_ = false;
}

void CHtmlCmsEditor::reloadView()
{
    filled_ = false;
    dropAttempt();
    navigateTo(address_);
}

void CHtmlCmsEditor::onTitleChanged(const QString &title)
{
    // Once filled, the tab keeps the article's title.
    if (filled_)
        return;
    CHtmlViewBase::onTitleChanged(title);
}

void CHtmlCmsEditor::onLoadFinished(bool ok)
{
    CHtmlViewBase::onLoadFinished(ok);
    // Only the top-level document reports here; frames never start the ticker.
    // The first attempt goes at once: the page is often ready for it.
    if (!filled_ && target_ && !ticker_.isActive()) {
        ticker_.start();
        tryFill();
    }
}

void CHtmlCmsEditor::onAssistMessage(int32_t message, uintptr_t wparam, uintptr_t lparam)
{
    if (message == WM_ASSIST_FILL_TICK)
        tryFill();
    else
        CHtmlViewBase::onAssistMessage(message, wparam, lparam);
}

void CHtmlCmsEditor::tryFill()
{
    if (!target_ || filled_ || !context())
        return;
    if (attempt_pending_) {
        if (++pending_ticks_ < kLostAttemptTicks)
            return;
        dropAttempt();
    }
    if (fill_script_.isEmpty()) {
        AssistTaskLock lock(context());
        const std::string fill = fill_script_build(&task_->cms, &target_->article);
        fill_script_ = QString::fromUtf8(fill.data(), static_cast<qsizetype>(fill.size()));
        script_before_ = qstring_of(&task_->cms.script_before);
        script_after_ = qstring_of(&task_->cms.script_after);
    }
    const QString fill = fill_script_;
    const QString before = script_before_;
    const QString after = script_after_;
    attempt_pending_ = true;
    pending_ticks_ = 0;
    const uint64_t attempt = ++attempt_;
    std::weak_ptr<int> alive = aliveToken();
    QWebEnginePage *page = this->page();
    // Each step runs when the one before has answered, so the page sees them
    // in order; a view that is gone or an attempt that was dropped ends the
    // chain.
    auto current = [this, alive, attempt] {
        return !alive.expired() && attempt_pending_ && attempt == attempt_;
    };
    auto runAfter = [=](bool contentPut) {
        if (after.isEmpty()) {
            finishAttempt(attempt, contentPut);
            return;
        }
        page->runJavaScript(after, QWebEngineScript::MainWorld, [=](const QVariant &) {
            if (current())
                finishAttempt(attempt, contentPut);
        });
    };
    auto runFill = [=] {
        page->runJavaScript(fill, QWebEngineScript::ApplicationWorld, [=](const QVariant &result) {
            if (current())
                runAfter(result.typeId() == QMetaType::Bool && result.toBool());
        });
    };
    if (before.isEmpty()) {
        runFill();
        return;
    }
    page->runJavaScript(before, QWebEngineScript::MainWorld, [=](const QVariant &) {
        if (current())
            runFill();
    });
}

void CHtmlCmsEditor::finishAttempt(uint64_t attempt, bool contentPut)
{
    if (!attempt_pending_ || attempt != attempt_)
        return;
    attempt_pending_ = false;
    if (!contentPut || filled_ || !target_)
        return;
    filled_ = true;
    ticker_.stop();
    QString title;
    {
        AssistTaskLock lock(context());
        title = qstring_of(&target_->article.urltitle);
    }
    applyTitle(title);
    Q_EMIT formFilled();
}

void CHtmlCmsEditor::dropAttempt()
{
    if (!attempt_pending_)
        return;
    attempt_pending_ = false;
    ++attempt_;
}
