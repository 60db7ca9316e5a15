// The main window: browser tabs, address box and buttons, the tray icon and
// its menu, and the handlers of the worker's and the views' messages.
#ifndef CORVANA_CORVANA_DLG_H
#define CORVANA_CORVANA_DLG_H

#include "resizable_dialog.h"

#include <QPoint>
#include <QString>

#include <cstdint>

struct AssistContext;
struct ReprintTask;
struct ReprintTarget;
class CHtmlViewBase;
class CTabCtrlEx;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;

// Window title; also the instance's name towards a second process.
extern const char kMainWindowTitle[];

class CCorvanaDlg : public CResizableDialog {
    Q_OBJECT

  public:
    // Control and command ids.
    enum : int {
        IDC_TAB = 1000,
        IDC_NEW_TAB = 1027,
        IDC_ADDRESS = 1028,
        IDC_BACK = 1029,
        IDC_FORWARD = 1030,
        IDC_REFRESH = 1031,
        ID_TAB_RELOAD = 2003,
        ID_TAB_CLOSE = 2005,
        ID_TAB_CLOSE_OTHERS = 2006,
        kTrayIconId = 128,
    };

    // context may be null (views then carry no work). In extension mode the
    // request that started the program is asked for (1724 to
    // requestReceiver) once the window exists.
    CCorvanaDlg(AssistContext *context, bool extensionMode, QObject *requestReceiver,
                QWidget *parent = nullptr);
    ~CCorvanaDlg() override;

    CTabCtrlEx *tabControl() const { return tabs_; }
    QLineEdit *addressBox() const { return address_; }
    QPushButton *button(int id) const;
    QMenu *tabMenu() const { return tab_menu_; }
    QMenu *trayMenu() const { return tray_menu_; }
    QSystemTrayIcon *trayIcon() const { return tray_; }
    // The view of the current tab, or null.
    CHtmlViewBase *currentView() const;
    // Hidden, or minimised where there is no notification area.
    bool isConcealed() const;

    // Runs a command of a button or a menu.
    void onCommand(int id);
    // Hides the window, or minimises it where no notification area exists.
    void conceal();
    // Ends the program without asking: closes every tab, removes the tray
    // icon, hides the window and signals exitConfirmed.
    void endProgram();

  Q_SIGNALS:
    // The user confirmed the exit: the program should end now.
    void exitConfirmed();

  protected:
    // Asks whether to exit; tests replace the question.
    virtual bool confirmExit();

    void customEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void reject() override;

  private:
    // Pause between a filled form and its screenshot, for the page to paint.
    static constexpr int kScreenshotDelayMs = 500;

    enum class ViewKind { Plain, Editor, Posting, Error };

    void createControls();
    void createMenus();
    void createTray();
    void onAssistMessage(int32_t message, uintptr_t wparam, uintptr_t lparam);

    // Puts a new view of kind at position, tells this window about it, then
    // opens it on (task, target).
    CHtmlViewBase *insertView(ViewKind kind, int position, ReprintTask *task,
                              ReprintTarget *target);
    // Finds a tab by the id of its view: its position, or -1.
    int findTab(int32_t viewId, CHtmlViewBase **view) const;
    // Replaces the error view viewId by a view of kind on the same target.
    void replaceErrorView(int32_t viewId, ViewKind kind);
    // Whether the target may be posted directly now (site configuration
    // read again if it changed, body not empty); if not, the target carries
    // the reason for the error page.
    bool directPostAllowed(ReprintTask *task, ReprintTarget *target);
    // A view pointer from a message, when it is still one of the tabs.
    CHtmlViewBase *heldView(uintptr_t pointer) const;
    void updateForView(CHtmlViewBase *view);
    void navigateToAddress();
    void closeTab(CHtmlViewBase *view);
    void showTabMenu(int position, const QPoint &globalPoint);
    void onTray(uintptr_t iconId, uintptr_t reason);
    void showFromTray();
    void showIfConcealed();
    // Saves the window's picture to screenshot_path_ once (headless demo).
    void saveScreenshot();
    void exitProgram();

    AssistContext *context_;
    bool extension_mode_;
    QObject *request_receiver_;
    bool tray_available_;
    CTabCtrlEx *tabs_ = nullptr;
    QLineEdit *address_ = nullptr;
    QPushButton *back_ = nullptr;
    QPushButton *forward_ = nullptr;
    QPushButton *refresh_ = nullptr;
    QPushButton *new_tab_ = nullptr;
    QMenu *tab_menu_ = nullptr;
    QAction *close_others_ = nullptr;
    QMenu *tray_menu_ = nullptr;
    QSystemTrayIcon *tray_ = nullptr;
    // CORVANA_SCREENSHOT: where to save a picture of the first filled form.
    QString screenshot_path_ = qEnvironmentVariable("CORVANA_SCREENSHOT");
};

#endif
