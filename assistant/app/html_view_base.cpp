// The plain browser view and what every view shares.

#include "html_view_base.h"

#include "app_messages.h"
#include "assist_event.h"
#include "custom_control_site.h"
#include "tab_ctrl_ex.h"

#include <QAtomicInt>

const char16_t kNewTabLabel[] = u"新标签页        ";

namespace {

// Width of every tab label in characters: tabLabel pads a shorter title with blanks up to it, or
// cuts a longer one to it and adds "...".
constexpr int kLabelLength = 12;

// Ids start at 1 and are never reused: fetchAndAddOrdered returns the value before the addition,
// so the first call gives 0 + 1 and the next 1 + 1. The atomic counter keeps ids distinct across
// threads.
int32_t next_view_id()
{
    static QAtomicInt counter(0);
    return counter.fetchAndAddOrdered(1) + 1;
}

} // namespace

CHtmlViewBase::CHtmlViewBase(AssistContext *context, QObject *mainWindow, QWidget *parent)
    : QWebEngineView(parent), view_id_(next_view_id()), context_(context), main_window_(mainWindow),
      alive_(std::make_shared<int>(0))
{
    site_ = new CCustomControlSite(this);
    setPage(site_);
    // Each page signal goes to a virtual handler, so a subclass override runs for every event of
    // its own page.
    connect(site_, &QWebEnginePage::titleChanged, this,
            [this](const QString &title) { onTitleChanged(title); });
    connect(site_, &QWebEnginePage::loadFinished, this, [this](bool ok) { onLoadFinished(ok); });
    connect(site_, &QWebEnginePage::urlChanged, this,
            [this](const QUrl &url) { onUrlChanged(url); });
    // A page script closing its window does not destroy the view here; it turns into the same
    // close request the tab control gets from postCloseView.
    connect(site_, &QWebEnginePage::windowCloseRequested, this, [this] { postCloseView(); });
}

CHtmlViewBase::~CHtmlViewBase()
{
    // Dropping the token first makes every callback still holding a weak copy of it see it
    // expired, so none of them reaches the half-destroyed view.
    dropAliveToken();
    // The page (a child) outlives this destructor: nothing it reports while
    // it goes may reach the view.
    site_->disconnect(this);
    site_->forgetView();
}

void CHtmlViewBase::reloadView()
{
    if (site_)
        site_->triggerAction(QWebEnginePage::Reload);
}

void CHtmlViewBase::open(ReprintTask *, ReprintTarget *)
{
    navigateTo(QStringLiteral("about:blank"));
}

QString CHtmlViewBase::location() const
{
    return site_ ? site_->url().toString() : QString();
}

QString CHtmlViewBase::tabLabel(const QString &title)
{
    // Counted in characters, so that a character beyond the basic plane is
    // never cut in half.
    QList<uint> characters = title.toUcs4();
    // Example: a 15-character title gives its first 12 characters plus "..."; a 5-character title
    // gets 7 blanks, so the result is 12 characters long.
    if (characters.size() > kLabelLength) {
        characters.resize(kLabelLength);
        return QString::fromUcs4(reinterpret_cast<const char32_t *>(characters.constData()),
                                 characters.size()) +
               QStringLiteral("...");
    }
    QString label = title;
    label += QString(kLabelLength - characters.size(), QLatin1Char(' '));
    return label;
}

void CHtmlViewBase::navigateTo(const QString &address)
{
    address_ = address;
    if (site_)
        site_->load(QUrl(address));
}

void CHtmlViewBase::onTitleChanged(const QString &title)
{
    applyTitle(title);
}

void CHtmlViewBase::onLoadFinished(bool) {}

void CHtmlViewBase::onUrlChanged(const QUrl &)
{
    // Only a visible view reports a new address, so navigations in background tabs reach no
    // main-window message.
    if (isVisible())
        postToMainWindow(WM_ASSIST_NAVIGATED, reinterpret_cast<uintptr_t>(this));
}

void CHtmlViewBase::onAssistMessage(int32_t, uintptr_t, uintptr_t) {}

void CHtmlViewBase::applyTitle(const QString &title)
{
    title_ = title;
    // title_ is updated even for an empty title or a view with no tab control; only the tab text
    // is left as it was.
    if (title.isEmpty() || !tabs_)
        return;
    int position = tabs_->positionOf(this);
    if (position >= 0)
        tabs_->setTabText(position, tabLabel(title));
}

void CHtmlViewBase::postCloseView()
{
    // Sent as a posted message, not a direct call, so the tab control closes the tab after the
    // current handler has returned.
    if (tabs_)
        postAssistMessage(tabs_, WM_ASSIST_CLOSE_VIEW, reinterpret_cast<uintptr_t>(this));
}

void CHtmlViewBase::postToMainWindow(int32_t message, uintptr_t wparam)
{
    postAssistMessage(main_window_, message, wparam);
}

void CHtmlViewBase::customEvent(QEvent *event)
{
    // Custom events other than AssistEvent go on to the browser view unchanged.
    if (event->type() != AssistEvent::eventType()) {
        QWebEngineView::customEvent(event);
        return;
    }
    auto *message = static_cast<AssistEvent *>(event);
    onAssistMessage(message->message, message->wparam, message->lparam);
}
