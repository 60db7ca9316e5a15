// The error view and the page interface daGetData, daRetry, daClose.

// Toolkit headers first: they use the name "slots", which Qt defines as a macro.
#include "assist_context.h"
#include "fill_script.h"
#include "lum_http_status.h"

#include "html_err.h"

#include <QDir>
#include <QRandomGenerator>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

// Used to find and remove an earlier injected copy, so the page gets one definition per load.
constexpr char kScriptName[] = "corvana-external";
// Appended to the token in a console message; onConsoleMessage compares what follows the token
// with these.
constexpr char kRetryCall[] = ":daRetry";
constexpr char kCloseCall[] = ":daClose";

// Connection-class codes and the timeout code have a fixed text; any other code gives an empty
// message.
const char *fixed_message(int32_t code)
{
    if (LUM_CODE_CLASS(code) == LUM_CLASS_CONNECTION)
        return kErrNetworkMessage;
    if (code == LUM_CODE_TIMEOUT)
        return kErrBusyMessage;
    return "";
}

// Defines window.external on the local error page, before any of its own
// scripts run. The page calls back through the console, which the view
// reads; the token tells these calls from anything else the page logs.
QString external_script(const QString &path, const std::string &data, const QString &token)
{
    // Every value is embedded through fill_script_quote, so quotes, backslashes and angle brackets
    // in the path, data or token cannot end the literal. The script defines external only when the
    // decoded path of a file: URL equals page_file_.
    QByteArray pathUtf8 = path.toUtf8();
    QByteArray tokenUtf8 = token.toUtf8();
    std::string script =
        "(function () {\n"
        "  if (location.protocol !== 'file:') return;\n"
        "  var here;\n"
        "  try { here = decodeURIComponent(location.pathname); } catch (e) { return; }\n"
        "  if (here !== " +
        fill_script_quote(pathUtf8.constData(), static_cast<int32_t>(pathUtf8.size())) +
        ") return;\n"
        "  var data = " +
        fill_script_quote(data.data(), static_cast<int32_t>(data.size())) +
        ";\n"
        "  var token = " +
        fill_script_quote(tokenUtf8.constData(), static_cast<int32_t>(tokenUtf8.size())) +
        ";\n"
        "  var log = console.log.bind(console);\n"
        "  var external = {\n"
        "    daGetData: function () { return data; },\n"
        "    daRetry: function () { log(token + '" +
        std::string(kRetryCall) +
        "'); },\n"
        "    daClose: function () { log(token + '" +
        std::string(kCloseCall) +
        "'); }\n"
        "  };\n"
        "  try {\n"
        "    Object.defineProperty(window, 'external', { value: external, enumerable: true });\n"
        "  } catch (e) {\n"
        "    window.external = external;\n"
        "  }\n"
        "})();\n";
    return QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size()));
}

} // namespace

// Builds the URL, splitter, code, splitter, message. For example, URL "a", code 404 and state
// kTargetHttpFailed give "a", splitter, "404", splitter and an empty message, because 404 has no
// fixed text. Other states get no message, and a null target gives an empty string.
std::string html_err_description(const ReprintTarget *target)
{
    if (!target)
        return std::string();
    const nox_string &url = target->article.urlname;
    std::string text(url.text ? url.text : "", url.text ? url.length : 0);
    text += kErrSplitter;
    text += std::to_string(target->error_code);
    text += kErrSplitter;
    if (target->state == kTargetHttpFailed) {
        text += fixed_message(target->error_code);
    } else if (target->state == kTargetRefused) {
        if (target->error_text.length > 0)
            text.append(target->error_text.text, target->error_text.length);
        else
            text += fixed_message(target->error_code);
    }
    return text;
}

CHtmlErr::CHtmlErr(AssistContext *context, QObject *mainWindow, QWidget *parent)
    : CHtmlTargetView(context, mainWindow, parent)
{
    // 128 random bits written as hex form the prefix of the page's console calls.
    quint64 random[2];
    QRandomGenerator::system()->fillRange(random);
    token_ = QString::number(random[0], 16) + QString::number(random[1], 16);
}

CHtmlErr::~CHtmlErr()
{
    CHtmlErr::release();
    dropAliveToken();
}

void CHtmlErr::open(ReprintTask *task, ReprintTarget *target)
{
    if (!carryTarget(task, target))
        return;
    const nox_string &dir = context()->program_dir;
    QString directory = dir.text ? QString::fromUtf8(dir.text, dir.length) : QString();
    page_file_ = QDir::cleanPath(directory + QStringLiteral("/template/ErrMsg.htm"));
    // Installed before navigating, so the script is in place when the document is created.
    installExternal();
    navigateTo(QUrl::fromLocalFile(page_file_).toString(QUrl::FullyEncoded));
}

void CHtmlErr::release()
{
    // A nested call returns at once, so the target is dropped only once.
    if (releasing_)
        return;
    releasing_ = true;
    dropTarget();
    releasing_ = false;
}

void CHtmlErr::reloadView()
{
    // An empty address means open never navigated, so there is nothing to reload.
    if (address_.isEmpty())
        return;
    // The worker may have rewritten the target's error: fresh data first.
    installExternal();
    navigateTo(address_);
}

void CHtmlErr::installExternal()
{
    QWebEngineScriptCollection &scripts = page()->scripts();
    for (const QWebEngineScript &old : scripts.find(QLatin1String(kScriptName)))
        scripts.remove(old);
    // With no target, the old script stays removed and the page gets no window.external.
    if (!target_)
        return;
    std::string data;
    {
        // The target's fields are read under the task lock.
        AssistTaskLock lock(context());
        data = html_err_description(target_);
    }
    QWebEngineScript script;
    script.setName(QLatin1String(kScriptName));
    // Runs at document creation in the main world and only in the top frame, before the page's own
    // scripts.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(external_script(page_file_, data, token_));
    scripts.insert(script);
}

bool CHtmlErr::showsErrorPage() const
{
    QUrl url = page()->url();
    // Console calls count only while the tab shows the error page file itself.
    return !page_file_.isEmpty() && url.isLocalFile() &&
           QDir::cleanPath(url.toLocalFile()) == page_file_;
}

void CHtmlErr::onConsoleMessage(const QString &message)
{
    // For example, the message token + ":daRetry" on the error page calls daRetry. A message
    // without the token, or one logged on another page, is ignored.
    if (!message.startsWith(token_) || !showsErrorPage())
        return;
    QStringView call = QStringView(message).mid(token_.size());
    if (call == QLatin1String(kRetryCall))
        daRetry();
    else if (call == QLatin1String(kCloseCall))
        daClose();
}

void CHtmlErr::daRetry()
{
    // The retry carries the task id, the target id and this view's id, and is sent only while the
    // view still carries both.
    if (task_ && target_)
        assist_enqueue_retry(context(), carriedTaskId(), carriedTargetId(), viewId());
}

void CHtmlErr::daClose()
{
    postCloseView();
}
