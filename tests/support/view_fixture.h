// Helpers for browser-view tests: the program's main (headless browser
// settings, QApplication, GoogleTest), bounded waits that keep the event loop
// running, a receiver that records posted messages, and a work object with
// tasks and targets built by hand.
#ifndef CORVANA_TESTS_SUPPORT_VIEW_FIXTURE_H
#define CORVANA_TESTS_SUPPORT_VIEW_FIXTURE_H

// Toolkit headers first: they use the name "slots", which Qt defines.
#include "assist_context.h"
#include "temp_dir.h"

#include "assist_event.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Under AddressSanitizer: the browser engine's own mismatched sized deletes
// and the blocks it keeps until the process ends are not this program's
// faults (a bare page in an empty program shows them too). Include this
// header in one source file per program.
extern "C" __attribute__((used, visibility("default"))) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}
extern "C" __attribute__((used, visibility("default"))) const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}

// Readable failure messages for Qt texts.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList &texts, std::ostream *out)
{
    *out << '[' << texts.join(QStringLiteral(", ")).toStdString() << ']';
}

// Runs the tests with a QApplication and a headless browser.
inline int run_gui_tests(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 0);
    // The views' browser profile lives on disk: in a folder of the test run,
    // never the user's.
    TempDir profile_home("corvana_profile");
    setenv("XDG_DATA_HOME", profile_home.at("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", profile_home.at("cache").c_str(), 1);
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// Runs the event loop for ms milliseconds.
inline void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds (true) or limit_ms have passed
// (false). The limit is generous: it only ends a test that went wrong.
inline bool wait_until(const std::function<bool()> &done, int limit_ms = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > limit_ms)
            return false;
        spin(10);
    }
    return true;
}

// Runs script in the page's world and waits (bounded) for its result.
inline QVariant run_script(QWebEnginePage *page, const QString &script,
                           quint32 world = QWebEngineScript::MainWorld)
{
    QVariant result;
    bool answered = false;
    page->runJavaScript(script, world, [&](const QVariant &value) {
        result = value;
        answered = true;
    });
    EXPECT_TRUE(wait_until([&answered] { return answered; }));
    return result;
}

// Records the messages posted to it, in order.
class MessageSink : public QObject {
  public:
    struct Message {
        int32_t message;
        uintptr_t wparam;
    };
    std::vector<Message> messages;

    int count(int32_t message, uintptr_t wparam) const
    {
        int n = 0;
        for (const Message &m : messages)
            n += m.message == message && m.wparam == wparam;
        return n;
    }

  protected:
    void customEvent(QEvent *event) override
    {
        if (event->type() == AssistEvent::eventType()) {
            auto *posted = static_cast<AssistEvent *>(event);
            messages.push_back({posted->message, posted->wparam});
        }
    }
};

// A work object in a temporary program folder, without a worker.
class ContextFixture {
  public:
    ContextFixture() : context(assist_context_create(dir.path().c_str())) {}
    ~ContextFixture() { assist_context_destroy(context); }
    ContextFixture(const ContextFixture &) = delete;
    ContextFixture &operator=(const ContextFixture &) = delete;

    // A new task (newest first, like the worker's) with its editor address.
    ReprintTask *addTask(const std::string &edit_url)
    {
        AssistTaskLock lock(context);
        ReprintTask *task = record_list_prepend<ReprintTask>(&context->tasks, reprint_task_init);
        task->id = ++context->next_task_id;
        task->state = kTaskValid;
        nox_string_copy(&task->cms.edit_url, edit_url.c_str(), -1);
        return task;
    }
    ReprintTarget *addTarget(ReprintTask *task, int32_t state = kTargetFetched)
    {
        AssistTaskLock lock(context);
        ReprintTarget *target =
            record_list_append<ReprintTarget>(&task->targets, reprint_target_init);
        target->id = task->targets.count;
        target->state = state;
        return target;
    }
    // A fill rule: field -> one selector path with a type.
    static void addRule(ReprintTask *task, const char *field, std::vector<const char *> css,
                        const char *type = "")
    {
        FillTemplate *fill = nullptr;
        for (FillTemplate *existing : RecordRange<FillTemplate>(&task->cms.fill_templates)) {
            if (nox_string_compare(&existing->field, field, -1) == 0)
                fill = existing;
        }
        if (!fill) {
            fill = record_list_append<FillTemplate>(&task->cms.fill_templates, fill_template_init);
            nox_string_copy(&fill->field, field, -1);
        }
        FillTarget *target = record_list_append<FillTarget>(&fill->targets, fill_target_init);
        for (const char *selector : css)
            nox_list_add_tail(&target->css, selector, -1);
        nox_string_copy(&target->type, type, -1);
    }
    static void set(nox_string *field, const std::string &value)
    {
        nox_string_copy(field, value.data(), static_cast<int32_t>(value.size()));
    }

    int32_t tasks() const { return context->tasks.count; }
    int32_t retries() const { return context->retries.count; }

    TempDir dir{"corvana_views"};
    AssistContext *context;
};

#endif
