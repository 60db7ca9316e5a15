// Tab control in which every tab holds exactly one view widget: insert,
// find, activate and delete views, close requests posted by the views, and
// right clicks on the tabs.
#ifndef CORVANA_TAB_CTRL_EX_H
#define CORVANA_TAB_CTRL_EX_H

#include <QPoint>
#include <QTabWidget>

class CTabCtrlEx : public QTabWidget {
    Q_OBJECT

  public:
    explicit CTabCtrlEx(QWidget *parent = nullptr);
    ~CTabCtrlEx() override;

    // Puts view (owned from now on) in a new tab at position (clamped to
    // 0..count), makes it current and returns the position it got.
    int insertView(const QString &label, QWidget *view, int position);
    // The view of the tab at position, or null.
    QWidget *viewAt(int position) const;
    // Position of the tab holding view, or -1. Compares addresses only, so a
    // view that is gone may be asked for.
    int positionOf(const QWidget *view) const;
    void activate(int position);
    // Removes view's tab and deletes the view; a view not held here is left
    // alone.
    void deleteView(QWidget *view);
    // Deletes every view, last to first.
    void deleteAllViews();
    // Current tab's position, -1 when there is none.
    int currentPosition() const { return currentIndex(); }

    // Receiver of the 1624 sent after a tab was closed.
    void setMainWindow(QObject *mainWindow) { main_window_ = mainWindow; }
    QObject *mainWindow() const { return main_window_; }

  Q_SIGNALS:
    // Right click on the tab bar: the tab's position there (-1 outside every
    // tab) and the click's global point.
    void tabRightClicked(int position, const QPoint &globalPoint);

  protected:
    void customEvent(QEvent *event) override;

  private:
    // Deletes view's tab and view, then tells the main window to refresh.
    void closeView(QWidget *view);

    QObject *main_window_ = nullptr;
};

#endif
