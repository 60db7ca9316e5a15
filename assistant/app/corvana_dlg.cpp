// The main window and its message handlers.
#include "corvana_dlg.h"

#include "app_messages.h"
#include "assist_context.h"
#include "assist_event.h"
#include "assist_messages.h"
#include "html_cms_editor.h"
#include "html_err.h"
#include "html_fz_editor.h"
#include "html_view_base.h"
#include "site_config_watch.h"
#include "tab_ctrl_ex.h"

#include <QAction>
#include <QCloseEvent>
#include <QFont>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QUrl>

#include <cstdio>

// The same text is the window title, the tray tooltip and the title of the exit question box.
const char kMainWindowTitle[] = "VEKOrlenda";

namespace {

constexpr const char kExitQuestion[] = "是否要关闭Orlenda？";

// The program's icon, drawn so that no image file has to ship with it.
QIcon programIcon()
{
    QIcon icon;
    // The icon is drawn at three sizes. The letter's pixel size is five eighths of the side: 10 at
    // 16, 20 at 32 and 40 at 64.
    for (int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0x1f, 0x6f, 0xb5));
        painter.setPen(Qt::NoPen);
        // The circle is inset by half a pixel, so its antialiased edge stays inside the pixmap.
        painter.drawEllipse(QRectF(0.5, 0.5, size - 1.0, size - 1.0));
        QFont font = painter.font();
        font.setBold(true);
        font.setPixelSize(size * 5 / 8);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("V"));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

// The steps run in a fixed order. Controls come before updateForView because it uses the address
// box and buttons. Menus come before the tray because the tray takes tray_menu_ as its context
// menu. Tray availability is read once here and later decides between hiding and minimising.
CCorvanaDlg::CCorvanaDlg(AssistContext *context, bool extensionMode, QObject *requestReceiver,
                         QWidget *parent)
    : CResizableDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      context_(context), extension_mode_(extensionMode), request_receiver_(requestReceiver),
      tray_available_(QSystemTrayIcon::isSystemTrayAvailable())
{
    setWindowTitle(QString::fromUtf8(kMainWindowTitle));
    setWindowIcon(programIcon());
    setSizeGripEnabled(true);
    createControls();
    createMenus();
    createTray();
    // No tab exists yet, so the address box is empty and editable and back and forward are off.
    updateForView(nullptr);
    // The request that started the program is read once the window exists.
    if (extension_mode_)
        postAssistMessage(request_receiver_, WM_ASSIST_REQUEST);
}

CCorvanaDlg::~CCorvanaDlg()
{
    // Views release their targets while the work object still exists.
    tabs_->deleteAllViews();
    if (tray_)
        tray_->hide();
}

void CCorvanaDlg::createControls()
{
    // The sizes are in dialog units, converted to pixels: 479 by 281 at start, and no smaller than
    // 400 by 60.
    resize(dialogUnits(0, 0, 479, 281).size());
    setMinimumSize(dialogUnits(0, 0, 400, 60).size());

    struct ButtonLayout {
        int id;
        const char *text;
        const char *tip;
        int x;
        QPushButton **button;
    };
    // Every button is 26 units wide at y 1. Back, forward and refresh sit 27 apart (1, 28, 55).
    // The new-tab button at 370 lies right of the address box, which ends at 86 + 278 = 364.
    const ButtonLayout buttons[] = {
        {IDC_BACK, "←", "后退", 1, &back_},
        {IDC_FORWARD, "→", "前进", 28, &forward_},
        {IDC_REFRESH, "↑↓", "刷新", 55, &refresh_},
        {IDC_NEW_TAB, "＋", "新建标签页", 370, &new_tab_},
    };
    for (const ButtonLayout &layout : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(layout.text), this);
        button->setToolTip(QString::fromUtf8(layout.tip));
        // Enter clicks the focused button through keyPressEvent, never a
        // default button.
        button->setAutoDefault(false);
        button->setGeometry(dialogUnits(layout.x, 1, 26, 15));
        // The id is copied out so that the lambda captures a plain int and not the loop's layout
        // entry.
        const int id = layout.id;
        connect(button, &QPushButton::clicked, this, [this, id] { onCommand(id); });
        *layout.button = button;
    }

    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("address"));
    address_->setGeometry(dialogUnits(86, 1, 278, 14));
    // The filter catches Enter in the address box before the box or keyPressEvent sees it; see
    // eventFilter.
    address_->installEventFilter(this);

    tabs_ = new CTabCtrlEx(this);
    tabs_->setGeometry(dialogUnits(1, 18, 477, 263));
    tabs_->setMainWindow(this);
    // A tab switch refreshes the address and buttons at once, without a posted message.
    connect(tabs_, &QTabWidget::currentChanged, this, [this] { updateForView(currentView()); });
    connect(tabs_, &CTabCtrlEx::tabRightClicked, this, &CCorvanaDlg::showTabMenu);

    addAnchor(back_, kTopLeft, kTopLeft);
    addAnchor(forward_, kTopLeft, kTopLeft);
    addAnchor(refresh_, kTopLeft, kTopLeft);
    addAnchor(address_, kTopLeft, kTopRight);
    addAnchor(new_tab_, kTopRight, kTopRight);
    addAnchor(tabs_, kTopLeft, kBottomRight);
}

void CCorvanaDlg::createMenus()
{
    // Tab menu commands go through onCommand, so they act on the current view; showTabMenu makes
    // the clicked tab current first.
    tab_menu_ = new QMenu(this);
    connect(tab_menu_->addAction(QStringLiteral("重新加载")), &QAction::triggered, this,
            [this] { onCommand(ID_TAB_RELOAD); });
    tab_menu_->addSeparator();
    connect(tab_menu_->addAction(QStringLiteral("关闭标签页")), &QAction::triggered, this,
            [this] { onCommand(ID_TAB_CLOSE); });
    // This action is kept so that each popup can enable it only when there is another tab to
    // close.
    close_others_ = tab_menu_->addAction(QStringLiteral("关闭其他标签页"));
    connect(close_others_, &QAction::triggered, this, [this] { onCommand(ID_TAB_CLOSE_OTHERS); });

    // The tray menu's commands arrive as messages, like the tray's clicks.
    tray_menu_ = new QMenu(this);
    connect(tray_menu_->addAction(QStringLiteral("打开窗口")), &QAction::triggered, this,
            [this] { postAssistMessage(this, WM_ASSIST_OPEN_WINDOW); });
    connect(tray_menu_->addAction(QStringLiteral("退出")), &QAction::triggered, this,
            [this] { postAssistMessage(this, WM_ASSIST_EXIT); });
}

void CCorvanaDlg::createTray()
{
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->setToolTip(QString::fromUtf8(kMainWindowTitle));
    tray_->setContextMenu(tray_menu_);
    connect(
        tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // The icon id travels in wparam and the activation reason in lparam; onTray checks the
            // id before acting.
            postAssistMessage(this, WM_ASSIST_TRAY, kTrayIconId, static_cast<uintptr_t>(reason));
        });
    // The icon always exists but is shown only when a notification area is available.
    if (tray_available_)
        tray_->show();
}

QPushButton *CCorvanaDlg::button(int id) const
{
    switch (id) {
    case IDC_BACK:
        return back_;
    case IDC_FORWARD:
        return forward_;
    case IDC_REFRESH:
        return refresh_;
    case IDC_NEW_TAB:
        return new_tab_;
    default:
        return nullptr;
    }
}

CHtmlViewBase *CCorvanaDlg::currentView() const
{
    // The result is null when there is no tab or when the current widget is not a view.
    return qobject_cast<CHtmlViewBase *>(tabs_->viewAt(tabs_->currentPosition()));
}

bool CCorvanaDlg::isConcealed() const
{
    // A minimised window counts as concealed as well as a hidden one.
    return !isVisible() || isMinimized();
}

void CCorvanaDlg::customEvent(QEvent *event)
{
    // Custom events of other types go to the base class untouched.
    if (event->type() != AssistEvent::eventType()) {
        CResizableDialog::customEvent(event);
        return;
    }
    const auto *message = static_cast<AssistEvent *>(event);
    onAssistMessage(message->message, message->wparam, message->lparam);
}

void CCorvanaDlg::onAssistMessage(int32_t message, uintptr_t wparam, uintptr_t lparam)
{
    // The two parameters are read three ways. First-time messages carry task and target pointers.
    // Retry messages carry a view id in the low 32 bits. Navigation and tab-change messages carry
    // a view pointer. Each case uses only the reading that fits its message.
    auto *task = reinterpret_cast<ReprintTask *>(wparam);
    auto *target = reinterpret_cast<ReprintTarget *>(lparam);
    const auto viewId = static_cast<int32_t>(wparam);
    switch (message) {
    case WM_ASSIST_POST_READY:
        if (task && target) {
            // A refused direct post becomes an error tab and brings the window forward. An allowed
            // post opens its tab without showing the window.
            const bool allowed = directPostAllowed(task, target);
            if (!allowed)
                showIfConcealed();
            insertView(allowed ? ViewKind::Posting : ViewKind::Error, tabs_->count(), task, target);
        }
        break;
    case WM_ASSIST_EDIT_READY:
    case WM_ASSIST_FAILED:
        if (task && target) {
            showIfConcealed();
            // Editors and failures always bring the window forward. Like every new tab from the
            // worker, they are appended after the last tab.
            insertView(message == WM_ASSIST_EDIT_READY ? ViewKind::Editor : ViewKind::Error,
                       tabs_->count(), task, target);
        }
        break;
    case WM_ASSIST_RETRY_EDIT_READY:
        replaceErrorView(viewId, ViewKind::Editor);
        break;
    case WM_ASSIST_RETRY_POST_READY: {
        CHtmlViewBase *view = nullptr;
        // The check runs again on retry. If the post is still refused, the error view reloads to
        // show the reason directPostAllowed just stored in its target. An unknown id falls through
        // to replaceErrorView, which finds nothing and returns.
        if (findTab(viewId, &view) >= 0 && view->task() && view->target() &&
            !directPostAllowed(view->task(), view->target()))
            view->reloadView(); // the error page, now with the reason
        else
            replaceErrorView(viewId, ViewKind::Posting);
        break;
    }
    case WM_ASSIST_RETRY_FAILED: {
        CHtmlViewBase *view = nullptr;
        // A view id that matches no tab is ignored.
        if (findTab(viewId, &view) >= 0)
            view->reloadView();
        break;
    }
    case WM_ASSIST_NAVIGATED: {
        // Only the current tab's address is on show.
        CHtmlViewBase *view = heldView(wparam);
        if (view && view == currentView())
            address_->setText(view->location());
        break;
    }
    case WM_ASSIST_ADDRESS_ENTER:
        navigateToAddress();
        break;
    case WM_ASSIST_TAB_CHANGED: {
        // A view that is not current (or gone) leaves the current tab's
        // state on show.
        CHtmlViewBase *view = heldView(wparam);
        // Suppose view A posted this but view B is current by the time it arrives. Then B's state
        // is shown.
        updateForView(view && view == currentView() ? view : currentView());
        break;
    }
    case WM_ASSIST_REQUEST:
        // wparam names the waiting second process, if any.
        postAssistMessage(request_receiver_, WM_ASSIST_REQUEST, wparam);
        break;
    case WM_ASSIST_TRAY:
        onTray(wparam, lparam);
        break;
    case WM_ASSIST_OPEN_WINDOW:
        showFromTray();
        break;
    case WM_ASSIST_EXIT:
        exitProgram();
        break;
    default:
        break;
    }
}

// Saves a picture of the window once, shortly after the first filled form
// (the page needs a moment to paint the values): the headless demo shows it.
void CCorvanaDlg::saveScreenshot()
{
    // The path is cleared before the timer starts, so only the first filled form saves a picture.
    // Editors connected earlier still call in, but they find the path empty and return.
    QString path = screenshot_path_;
    screenshot_path_.clear();
    if (path.isEmpty())
        return;
    // The timer is tied to the window, so the lambda never runs after the window is gone.
    QTimer::singleShot(kScreenshotDelayMs, this, [this, path] {
        bool saved = grab().save(path, "PNG");
        fprintf(stdout,
                saved ? "Corvana: screenshot saved to %s\n"
                      : "Corvana: could not save the screenshot to %s\n",
                path.toLocal8Bit().constData());
        fflush(stdout);
    });
}

CHtmlViewBase *CCorvanaDlg::insertView(ViewKind kind, int position, ReprintTask *task,
                                       ReprintTarget *target)
{
    // A null task and target give a tab with no task, as the new-tab command and the address box
    // use.
    CHtmlViewBase *view = nullptr;
    switch (kind) {
    case ViewKind::Plain:
        view = new CHtmlViewBase(context_, this);
        break;
    case ViewKind::Editor:
        view = new CHtmlCmsEditor(context_, this);
        if (!screenshot_path_.isEmpty())
            connect(static_cast<CHtmlCmsEditor *>(view), &CHtmlCmsEditor::formFilled, this,
                    &CCorvanaDlg::saveScreenshot);
        break;
    case ViewKind::Posting:
        view = new CHtmlFzEditor(context_, this);
        break;
    case ViewKind::Error:
        view = new CHtmlErr(context_, this);
        break;
    }
    // The view is inserted and given the tab control before open runs.
    tabs_->insertView(QString::fromUtf16(kNewTabLabel), view, position);
    view->setTabControl(tabs_);
    // This is posted rather than called, so the address and buttons are refreshed only after open
    // below has run.
    postAssistMessage(this, WM_ASSIST_TAB_CHANGED, reinterpret_cast<uintptr_t>(view));
    view->open(task, target);
    return view;
}

int CCorvanaDlg::findTab(int32_t viewId, CHtmlViewBase **view) const
{
    // This is a linear scan in tab order. The first view with the id wins, and widgets that are
    // not views are skipped.
    for (int position = 0; position < tabs_->count(); ++position) {
        auto *candidate = qobject_cast<CHtmlViewBase *>(tabs_->viewAt(position));
        if (candidate && candidate->viewId() == viewId) {
            *view = candidate;
            return position;
        }
    }
    *view = nullptr;
    return -1;
}

void CCorvanaDlg::replaceErrorView(int32_t viewId, ViewKind kind)
{
    CHtmlViewBase *errorView = nullptr;
    const int position = findTab(viewId, &errorView);
    // An error view that no longer holds both its task and target cannot be replaced.
    if (position < 0 || !errorView->task() || !errorView->target())
        return;
    // As on first arrival, an editor brings the window forward and a posting view does not.
    if (kind == ViewKind::Editor)
        showIfConcealed();
    // The new view registers on the target before the error view lets go of
    // it, so the target lives on.
    insertView(kind, position, errorView->task(), errorView->target());
    // The close is only posted. The error view, now one position further right, goes after the new
    // tab already stands in its place.
    closeTab(errorView);
}

bool CCorvanaDlg::directPostAllowed(ReprintTask *task, ReprintTarget *target)
{
    // Without a work object there is no configuration to check against, so the post is allowed.
    if (!context_)
        return true;
    nox_string problem;
    nox_string_init(&problem);
    bool allowed = true;
    {
        // The worker may rewrite a retried target's fields meanwhile.
        AssistTaskLock lock(context_);
        // A null configuration folder is passed as an empty string.
        allowed = check_direct_post(&context_->config, &context_->config_stamp,
                                    context_->conf_dir.text ? context_->conf_dir.text : "",
                                    &task->cms, &target->article, &problem) != 0;
        if (!allowed) {
            // On refusal the target is marked refused with code -1. The problem text is swapped
            // into it for the error page. The target's old text lands in problem and is freed
            // below.
            target->state = kTargetRefused;
            target->error_code = -1;
            nox_string_swap(&target->error_text, &problem);
        }
    }
    nox_string_term(&problem);
    return allowed;
}

CHtmlViewBase *CCorvanaDlg::heldView(uintptr_t pointer) const
{
    // Compared by address before use: the view may have been closed since
    // the message was posted.
    const int position = tabs_->positionOf(reinterpret_cast<QWidget *>(pointer));
    return position < 0 ? nullptr : qobject_cast<CHtmlViewBase *>(tabs_->viewAt(position));
}

void CCorvanaDlg::updateForView(CHtmlViewBase *view)
{
    if (view) {
        // Only plain tabs get an editable address and history buttons. Task tabs show their
        // location read-only.
        const bool plain = view->isPlainTab();
        address_->setReadOnly(!plain);
        address_->setText(view->location());
        back_->setEnabled(plain);
        forward_->setEnabled(plain);
    } else {
        address_->setReadOnly(false);
        address_->clear();
        back_->setEnabled(false);
        forward_->setEnabled(false);
    }
}

void CCorvanaDlg::navigateToAddress()
{
    // The text is trimmed, so an address of only spaces does nothing.
    const QString text = address_->text().trimmed();
    // Nothing to load: no tab is opened for an empty box.
    if (text.isEmpty())
        return;
    CHtmlViewBase *view = currentView();
    // With no tab open, a plain tab is made for the address. A task tab ignores it.
    if (!view)
        view = insertView(ViewKind::Plain, tabs_->count(), nullptr, nullptr);
    else if (!view->isPlainTab())
        return;
    // fromUserInput turns input such as a bare host name into a full URL with a scheme.
    view->navigateTo(QUrl::fromUserInput(text).toString());
}

void CCorvanaDlg::closeTab(CHtmlViewBase *view)
{
    // Closing is posted to the tab control, so the view is deleted after the caller's code has
    // finished. A null view is ignored.
    if (view)
        postAssistMessage(tabs_, WM_ASSIST_CLOSE_VIEW,
                          reinterpret_cast<uintptr_t>(static_cast<QWidget *>(view)));
}

void CCorvanaDlg::onCommand(int id)
{
    CHtmlViewBase *view = currentView();
    switch (id) {
    case IDC_BACK:
        if (view && view->isPlainTab())
            view->back();
        break;
    case IDC_FORWARD:
        if (view && view->isPlainTab())
            view->forward();
        break;
    case IDC_REFRESH:
    case ID_TAB_RELOAD:
        if (view)
            view->reloadView();
        break;
    case ID_TAB_CLOSE:
        closeTab(view);
        break;
    case ID_TAB_CLOSE_OTHERS:
        // The closes are only posted, so the tab count and positions stay fixed during this loop.
        // Widgets that are not views cast to null and are skipped by closeTab.
        for (int position = 0; position < tabs_->count(); ++position) {
            auto *other = qobject_cast<CHtmlViewBase *>(tabs_->viewAt(position));
            if (other != view)
                closeTab(other);
        }
        break;
    case IDC_NEW_TAB:
        // The new tab goes last, and focus moves to the address box for the address to load.
        insertView(ViewKind::Plain, tabs_->count(), nullptr, nullptr);
        address_->setFocus();
        break;
    default:
        break;
    }
}

void CCorvanaDlg::showTabMenu(int position, const QPoint &globalPoint)
{
    // A right click on a tab that holds no view shows no menu.
    if (!qobject_cast<CHtmlViewBase *>(tabs_->viewAt(position)))
        return;
    if (position != tabs_->currentPosition())
        tabs_->activate(position);
    // With a single tab there is nothing else to close.
    close_others_->setEnabled(tabs_->count() >= 2);
    tab_menu_->popup(globalPoint);
}

void CCorvanaDlg::onTray(uintptr_t iconId, uintptr_t reason)
{
    // Activity from any other icon id is ignored.
    if (iconId != kTrayIconId)
        return;
    // Some notification areas report a single click only.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        showFromTray();
}

void CCorvanaDlg::showFromTray()
{
    // The window always comes back maximised, on top and active.
    showMaximized();
    raise();
    activateWindow();
}

void CCorvanaDlg::conceal()
{
    // Without a notification area a hidden window could not be brought back, so it is minimised
    // instead.
    if (tray_available_)
        hide();
    else
        showMinimized();
}

void CCorvanaDlg::showIfConcealed()
{
    // Only the minimised flag is cleared, so a maximised window comes back maximised.
    if (isMinimized())
        setWindowState(windowState() & ~Qt::WindowMinimized);
    if (!isVisible())
        show();
}

bool CCorvanaDlg::confirmExit()
{
    return QMessageBox::question(this, QString::fromUtf8(kMainWindowTitle),
                                 QString::fromUtf8(kExitQuestion),
                                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void CCorvanaDlg::exitProgram()
{
    // Answering No leaves everything running.
    if (confirmExit())
        endProgram();
}

void CCorvanaDlg::endProgram()
{
    // Views are deleted while the work object still exists. The application object turns
    // exitConfirmed into the process exit. Termination signals call this directly, without the
    // question.
    tabs_->deleteAllViews();
    tray_->hide();
    hide();
    Q_EMIT exitConfirmed();
}

void CCorvanaDlg::closeEvent(QCloseEvent *event)
{
    // The close button never closes the window; it only conceals it.
    event->ignore();
    conceal();
}

void CCorvanaDlg::changeEvent(QEvent *event)
{
    CResizableDialog::changeEvent(event);
    // Minimising hides the window into the notification area.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && tray_available_)
        QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

void CCorvanaDlg::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    // Escape is swallowed, so it neither closes nor conceals the window.
    case Qt::Key_Escape:
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter acts on the focused button; elsewhere it does nothing (no
        // default button).
        if (auto *focused = qobject_cast<QPushButton *>(focusWidget())) {
            if (focused->isEnabled())
                focused->click();
        }
        event->accept();
        return;
    default:
        CResizableDialog::keyPressEvent(event);
    }
}

bool CCorvanaDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == address_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Returning true keeps Enter from the address box. The navigation runs later from the
            // posted message.
            postAssistMessage(this, WM_ASSIST_ADDRESS_ENTER);
            return true;
        }
    }
    return CResizableDialog::eventFilter(watched, event);
}

void CCorvanaDlg::reject()
{
    // Every path that would reject the dialog only conceals it, so the window object lives until
    // the program ends.
    conceal();
}
