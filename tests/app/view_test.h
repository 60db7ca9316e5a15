// The parts every browser-view test uses: a loopback server, a work object,
// a tab control and a stand-in for the main window that records what it is
// sent.
#ifndef CORVANA_TESTS_APP_VIEW_TEST_H
#define CORVANA_TESTS_APP_VIEW_TEST_H

#include "view_fixture.h"

#include "loopback_http.h"

#include "html_view_base.h"
#include "tab_ctrl_ex.h"

class ViewTest : public ::testing::Test {
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(http.listening());
        ASSERT_NE(work.context, nullptr);
        tabs.setMainWindow(&main_window);
    }
    void TearDown() override { tabs.deleteAllViews(); }

    // Inserts view at the end the way the main window does.
    template <typename View> View *insert(View *view)
    {
        tabs.insertView(QString::fromUtf16(kNewTabLabel), view, tabs.count());
        view->setTabControl(&tabs);
        return view;
    }

    QVariant run(CHtmlViewBase *view, const QString &script)
    {
        return run_script(view->page(), script);
    }

    bool loaded(CHtmlViewBase *view, const QString &expect_title)
    {
        return wait_until([&] { return view->title() == expect_title; });
    }

    LoopbackHttp http;
    ContextFixture work;
    CTabCtrlEx tabs;
    MessageSink main_window;
};

#endif
