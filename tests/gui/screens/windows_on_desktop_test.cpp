// The program's own windows under a real window manager: the presenter, which the student
// cannot close and whose bar fits its smallest size, and the status menu's stand-in window;
// the close buttons window managers draw on both minimise them.

#include <xcb/xcb.h>

#include <QApplication>
#include <QLabel>
#include <cstring>

#include "student/app/qt_main_queue.hpp"
#include "student/app/status_menu.hpp"
#include "student/screens/presentation/window_presenter.hpp"
#include "student/video/display_layer.hpp"
#include "tests/gui/screens/desktop_session.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::DesktopSession;

// Asks the window manager to close `window`, as its close button does (_NET_CLOSE_WINDOW).
void askToClose(const QWidget& window) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* x = x11->connection();
    static constexpr char name[] = "_NET_CLOSE_WINDOW";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(x, xcb_intern_atom(x, 0, sizeof name - 1, name), nullptr),
        &std::free);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window.winId());
    message.type = atom->atom;
    message.data.data32[0] = XCB_CURRENT_TIME;
    message.data.data32[1] = 2;  // from a pager or task list, as a person's request
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(x)).data->root;
    xcb_send_event(x, 0, root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(x);
}

class WindowsOnADesktop : public DesktopSession {};

TEST_P(WindowsOnADesktop, ThePresenterCannotBeClosedAndItsBarFitsTheSmallestWindow) {
    QtMainQueue main;
    auto layer = std::make_shared<DisplayLayer>(main);
    WindowPresenter presenter;
    presenter.show(layer);
    presenter.setHandRaised(true);
    QWidget& window = *presenter.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, waitLimitMs));

    window.resize(window.minimumSize());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() == QSize(480, 270); }, waitLimitMs));
    PresenterBar& bar = *presenter.bar();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return bar.geometry().bottom() < 270 && bar.x() >= 8; }, waitLimitMs))
        << "the bar is cut at the window's edges: " << bar.x() << " + " << bar.width();
    EXPECT_GE(bar.sizeHint().width(), bar.minimumSizeHint().width());
    EXPECT_EQ(bar.width(), bar.sizeHint().width()) << "the bar has its own width";
    settledScreen(window.frameGeometry(), QStringLiteral("presenter-smallest"));

    // The window asks for no close button, but window managers draw one anyway: it
    // minimises the window instead of doing nothing.
    askToClose(window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return iconified(window); }, waitLimitMs))
        << "the window manager shows it minimised";
    EXPECT_TRUE(presenter.hasWindow());
    EXPECT_EQ(presenter.window(), &window);
}

TEST_P(WindowsOnADesktop, ClosingTheStandInWindowMinimisesIt) {
    StatusMenu menu(QStringLiteral("澄岚课堂同屏 · 学生端"), {});
    menu.show();
    QWidget* window = menu.standInWindow();
    ASSERT_NE(window, nullptr) << "this desktop has no tray";
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible(); }, waitLimitMs));
    settledScreen(window->frameGeometry(), QStringLiteral("stand-in-window"));
    askToClose(*window);
    EXPECT_TRUE(QTest::qWaitFor([&] { return iconified(*window); }, waitLimitMs))
        << "the window manager shows it minimised";
    EXPECT_EQ(menu.standInWindow(), window);
}

SONORVALE_ON_EVERY_WINDOW_MANAGER(WindowsOnADesktop);

}  // namespace
}  // namespace sonorvale::student
