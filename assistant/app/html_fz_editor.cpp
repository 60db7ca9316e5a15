// The posting view: direct browser POST, saved copies, self-closing tab.

// Toolkit headers first: they use the name "slots", which Qt defines as a macro.
#include "assist_context.h"
#include "post_body.h"
#include "regular_file.h"

#include "app_messages.h"
#include "assist_event.h"
#include "html_fz_editor.h"

#include <QWebEngineHttpRequest>
#include <QWebEnginePage>

namespace {

constexpr char kReshipFile[] = "reship.dat";
constexpr char kResponseFile[] = "response.dat";
constexpr char kFormType[] = "application/x-www-form-urlencoded";

QByteArray bytes_of(const nox_string *text)
{
    return text->text ? QByteArray(text->text, text->length) : QByteArray();
}

} // namespace

QByteArray html_fz_content_type(const PostConfig *config)
{
    if (!config)
        return kFormType;
    QByteArray type = bytes_of(&config->posttype);
    // The type goes into a request header: no line breaks.
    type.replace('\r', ' ').replace('\n', ' ');
    type = type.trimmed();
    const bool from_template = config->postmodule_text.length > 0;
    if (type.contains("multipart/form-data") && (from_template || config->postparams.count > 0)) {
        // The same boundary the body was built with.
        int at = type.indexOf("boundary=");
        QByteArray boundary = at >= 0 ? type.mid(at + 9).trimmed() : QByteArray();
        if (boundary.isEmpty())
            boundary = kDefaultBoundary;
        return "multipart/form-data; boundary=" + boundary;
    }
    if (from_template && (type.contains("application/json") || type.contains("text/xml")))
        return type;
    return kFormType;
}

bool html_fz_write_file(const QByteArray &directory, const char *name, const QByteArray &bytes)
{
    if (directory.isEmpty())
        return false;
    // Only a regular file is written, never through a link: a FIFO of that
    // name would otherwise block the UI thread in open.
    QByteArray path = directory + '/' + name;
    return write_regular_file(path.constData(), bytes.constData(),
                              static_cast<size_t>(bytes.size())) == RegularFileResult::kDone;
}

CHtmlFzEditor::CHtmlFzEditor(AssistContext *context, QObject *mainWindow, QWidget *parent)
    : CHtmlTargetView(context, mainWindow, parent)
{
    close_timer_.setInterval(kCloseDelayMs);
    close_timer_.setTimerType(Qt::PreciseTimer);
    connect(&close_timer_, &QTimer::timeout, this,
            [this] { postAssistMessage(this, WM_ASSIST_POST_DONE); });
}

CHtmlFzEditor::~CHtmlFzEditor()
{
    CHtmlFzEditor::release();
    dropAliveToken();
}

void CHtmlFzEditor::open(ReprintTask *task, ReprintTarget *target)
{
    if (!carryTarget(task, target))
        return;
    program_dir_ = bytes_of(&context()->program_dir);
    QByteArray editUrl;
    {
        AssistTaskLock lock(context());
        nox_string body;
        nox_string_init(&body);
        build_post_body(&context()->config, &task->cms, &target->article, &body);
        body_ = bytes_of(&body);
        nox_string_term(&body);
        editUrl = bytes_of(&task->cms.edit_url);
    }
    content_type_ = html_fz_content_type(&context()->config);
    html_fz_write_file(program_dir_, kReshipFile, editUrl + "\r\n" + body_);
    address_ = QString::fromUtf8(editUrl);
    post();
}

void CHtmlFzEditor::post()
{
    QWebEngineHttpRequest request(QUrl(address_), QWebEngineHttpRequest::Post);
    request.setHeader("Content-Type", content_type_);
    request.setPostData(body_);
    page()->load(request);
}

void CHtmlFzEditor::release()
{
    if (releasing_)
        return;
    releasing_ = true;
    if (target_) {
        close_timer_.stop();
        dropTarget();
    }
    releasing_ = false;
}

void CHtmlFzEditor::reloadView()
{
    if (address_.isEmpty())
        return;
    post();
}

void CHtmlFzEditor::onLoadFinished(bool ok)
{
    CHtmlViewBase::onLoadFinished(ok);
    if (close_timer_.isActive() || !target_)
        return;
    // Only the top-level document reports here. The source comes back later;
    // it is saved if the view is still there.
    std::weak_ptr<int> alive = aliveToken();
    QByteArray directory = program_dir_;
    page()->toHtml([alive, directory](const QString &html) {
        if (!alive.expired())
            html_fz_write_file(directory, kResponseFile, html.trimmed().toUtf8());
    });
    close_timer_.start();
}

void CHtmlFzEditor::onAssistMessage(int32_t message, uintptr_t wparam, uintptr_t lparam)
{
    if (message == WM_ASSIST_POST_DONE)
        postDone();
    else
        CHtmlViewBase::onAssistMessage(message, wparam, lparam);
}

void CHtmlFzEditor::postDone()
{
    if (!tabControl())
        return;
    close_timer_.stop();
    postCloseView();
}
