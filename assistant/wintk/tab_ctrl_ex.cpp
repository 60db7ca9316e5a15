// Tab control with one view per tab.
#include "tab_ctrl_ex.h"

#include "app_messages.h"
#include "assist_event.h"

#include <QTabBar>

CTabCtrlEx::CTabCtrlEx(QWidget *parent) : QTabWidget(parent)
{
    setTabsClosable(true);
    setMovable(false);
    setDocumentMode(true);
    // The tab's own close button also goes through closeView, so the main window hears of the
    // change just as for a close request posted by a view.
    connect(this, &QTabWidget::tabCloseRequested, this,
            [this](int position) { closeView(viewAt(position)); });
    tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        // The point arrives in tab-bar coordinates, which tabAt needs; only the point passed on in
        // the signal is mapped to global.
        Q_EMIT tabRightClicked(tabBar()->tabAt(point), tabBar()->mapToGlobal(point));
    });
}

CTabCtrlEx::~CTabCtrlEx()
{
    // Every view is deleted here, through deleteView, before the QTabWidget base is destroyed.
    deleteAllViews();
}

int CTabCtrlEx::insertView(const QString &label, QWidget *view, int position)
{
    if (!view)
        return -1;
    // insertTab returns the index the tab really got, and that index is what is made current and
    // returned.
    position = insertTab(qBound(0, position, count()), view, label);
    setCurrentIndex(position);
    return position;
}

QWidget *CTabCtrlEx::viewAt(int position) const
{
    return widget(position);
}

int CTabCtrlEx::positionOf(const QWidget *view) const
{
    if (!view)
        return -1;
    for (int position = 0; position < count(); ++position) {
        if (widget(position) == view)
            return position;
    }
    return -1;
}

void CTabCtrlEx::activate(int position)
{
    if (position >= 0 && position < count())
        setCurrentIndex(position);
}

void CTabCtrlEx::deleteView(QWidget *view)
{
    const int position = positionOf(view);
    if (position < 0)
        return;
    // removeTab only takes the page out of the tab widget; the view itself is deleted here, once
    // its tab is gone.
    removeTab(position);
    delete view;
}

void CTabCtrlEx::deleteAllViews()
{
    // Going from last to first keeps the remaining positions valid as tabs are removed.
    for (int position = count() - 1; position >= 0; --position)
        deleteView(widget(position));
}

void CTabCtrlEx::customEvent(QEvent *event)
{
    if (event->type() != AssistEvent::eventType()) {
        QTabWidget::customEvent(event);
        return;
    }
    const auto *message = static_cast<AssistEvent *>(event);
    // The view to close travels as a pointer in wparam; messages of this event type that carry
    // anything else are ignored.
    if (message->message == WM_ASSIST_CLOSE_VIEW)
        closeView(reinterpret_cast<QWidget *>(message->wparam));
}

void CTabCtrlEx::closeView(QWidget *view)
{
    // Several close requests may be queued for one view (its own timer and
    // the user, say): the later ones find no tab and change nothing.
    if (positionOf(view) < 0)
        return;
    deleteView(view);
    postAssistMessage(main_window_, WM_ASSIST_TAB_CHANGED, 0);
}
