/*
 * Gives each test a desktop of its own, with a window manager and a white picture beneath all
 * windows, and the means to inspect it. SetUp skips the test when the X server or the manager is
 * not there, but fails it when the manager does not come up or the white never shows. Screenshots
 * go through screen(), which settledScreen repeats until the picture is stable, and darkPixels
 * counts within such an image. Window properties are read over Qt's own X connection, while the
 * desktop picture uses a separate one.
 */
#include "tests/gui/screens/desktop_session.hpp"

#include <xcb/xcb.h>

#include <QColor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {

namespace {

// xcb allocates replies with malloc and leaves them to the caller, so they are released with
// std::free.
template <class Reply>
using XReply = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // Null when Qt does not run on X11.
    return x11 ? x11->connection() : nullptr;
}

// The 0 tells the server to create an atom it does not know yet, so NONE comes back only when the
// request fails.
xcb_atom_t atom(xcb_connection_t* x, const std::string& name) {
    XReply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            x, xcb_intern_atom(x, 0, static_cast<std::uint16_t>(name.size()), name.c_str()),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string atomName(xcb_connection_t* x, xcb_atom_t value) {
    XReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(x, xcb_get_atom_name(x, value), nullptr), &std::free);
    if (!reply) return {};
    // The name in the reply has no terminating zero, so its length must be passed along.
    return {xcb_get_atom_name_name(reply.get()),
            static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get()))};
}

// Reads at most 1024 units of 32 bits, which is 4096 bytes. A property that is unset or of another
// type still gives a reply, but not one of format 32, so callers check the format before using the
// value.
XReply<xcb_get_property_reply_t> property(const QWidget& window, const std::string& name,
                                          xcb_atom_t type) {
    xcb_connection_t* x = qtConnection();
    return {xcb_get_property_reply(x,
                                   xcb_get_property(x, 0, static_cast<xcb_window_t>(window.winId()),
                                                    atom(x, name), type, 0, 1024),
                                   nullptr),
            &std::free};
}

}  // namespace

// A full-screen white window beneath all others, from a client of its own, standing in for
// the desktop's picture. It is placed by itself (override-redirect), so no window manager
// moves it, and asks the compositor to keep compositing it: one that takes a full-screen
// window out of compositing hides the see-through windows above it.
class DesktopSession::DesktopPicture {
  public:
    explicit DesktopPicture(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr), &xcb_disconnect) {
        xcb_connection_t* x = connection_.get();
        if (xcb_connection_has_error(x)) return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x)).data;
        window_ = xcb_generate_id(x);
        // In the order of the mask bits: back pixel first, then override-redirect.
        const std::uint32_t values[] = {screen->white_pixel, 1};
        xcb_create_window(x, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        const std::uint32_t neverUnredirect = 2;
        xcb_change_property(x, XCB_PROP_MODE_REPLACE, window_, atom(x, "_NET_WM_BYPASS_COMPOSITOR"),
                            XCB_ATOM_CARDINAL, 32, 1, &neverUnredirect);
        xcb_map_window(x, window_);
        // A new window starts on top of its siblings, so it has to be lowered or it would cover
        // what the test shows.
        const std::uint32_t below = XCB_STACK_MODE_BELOW;
        xcb_configure_window(x, window_, XCB_CONFIG_WINDOW_STACK_MODE, &below);
        // Requests are only buffered until now, and nothing later on this connection would send
        // them.
        xcb_flush(x);
    }

  private:
    // Closing the connection makes the server destroy the window, so no explicit destroy call is
    // needed.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
};

// Defined here and not in the header because destroying the member needs the complete
// DesktopPicture.
DesktopSession::DesktopSession() = default;
DesktopSession::~DesktopSession() = default;

std::string windowManagerName(const ::testing::TestParamInfo<WindowManager::Kind>& info) {
    return WindowManager::name(info.param);
}

void DesktopSession::SetUp() {
    if (x11Display().empty()) GTEST_SKIP() << "no Xvfb";
    const std::string name = WindowManager::name(GetParam());
    if (!std::filesystem::exists("/usr/bin/" + name)) GTEST_SKIP() << name << " is not installed";
    manager_ = std::make_unique<WindowManager>(GetParam(), x11Display());
    // A fatal failure in SetUp keeps the test body from running, though TearDown still runs.
    ASSERT_TRUE(manager_->available()) << name << " did not come up:\n" << manager_->output();

    // The desktop's own picture, as a desktop program puts it beneath every window: a plain
    // white window of the desktop type, from a client of its own.
    desktop_ = std::make_unique<DesktopPicture>(x11Display());
    const QRect area = QGuiApplication::primaryScreen()->geometry();
    const auto white = [&] {
        const QImage now = screen();
        // Samples the centre and two points 40 pixels in from opposite corners; on a 1280 x 800
        // screen those are (40, 40) and (1239, 759).
        for (QPoint at : {area.center(), area.topLeft() + QPoint(40, 40),
                          area.bottomRight() - QPoint(40, 40)}) {
            if (now.pixelColor(at) != QColor(Qt::white)) return false;
        }
        return true;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return white(); }, waitLimitMs))
        << "the white desktop never showed";
}

void DesktopSession::TearDown() {
    // The picture goes while the manager still runs, the reverse of SetUp. After a skipped SetUp
    // both pointers may be null, and reset then does nothing.
    desktop_.reset();
    manager_.reset();
}

QImage DesktopSession::screen() {
    // Window 0 is the whole screen. One fixed pixel format lets two shots be compared directly.
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

QImage DesktopSession::settledScreen(const QRect& area, const QString& name) {
    QImage last = screen();
    int unchanged = 0;
    QElapsedTimer clock;
    clock.start();
    // Settled means three equal comparisons in a row, 100 ms apart; any change starts the count
    // again. After 10 seconds the latest shot is used even if it is still changing.
    while (unchanged < 3 && clock.elapsed() < 10'000) {
        QTest::qWait(100);
        QImage now = screen();
        // Only `area` is compared, so movement elsewhere does not matter. The image returned is
        // still the full screen, and its pixels keep screen coordinates.
        unchanged = now.copy(area) == last.copy(area) ? unchanged + 1 : 0;
        last = std::move(now);
    }
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // "WindowManagers/CardsOnADesktop" names the folder "CardsOnADesktop".
    const std::string suite = test->test_suite_name();
    // Without a slash, find gives npos and npos + 1 wraps to 0, so the whole suite name is kept.
    const std::filesystem::path folder =
        binaryDir() / "screenshots" / suite.substr(suite.find('/') + 1);
    std::filesystem::create_directories(folder);
    const QString file =
        QString::fromStdString((folder / (WindowManager::name(GetParam()) + "-")).string()) + name +
        QStringLiteral(".png");
    last.save(file, "PNG");
    return last;
}

std::vector<std::string> DesktopSession::atomList(const QWidget& window, const std::string& name) {
    std::vector<std::string> names;
    auto reply = property(window, name, XCB_ATOM_ATOM);
    if (!reply || reply->format != 32) return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and each atom takes 4, so 12 bytes are 3 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i) names.push_back(atomName(qtConnection(), atoms[i]));
    return names;
}

bool DesktopSession::iconified(const QWidget& window) {
    // ICCCM's WM_STATE: its first value is 3 (IconicState) while the window is minimised.
    xcb_connection_t* x = qtConnection();
    auto reply = property(window, "WM_STATE", atom(x, "WM_STATE"));
    // An unset or too short property counts as not minimised; the length check also guards the
    // read of the first value below.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return false;
    return static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()))[0] == 3;
}

int darkPixels(const QImage& image, const QRect& area, int threshold,
               const std::function<bool(QPoint)>& counts) {
    int dark = 0;
    // Clipping lets callers pass an area with margins that reach past the edge of the image.
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // All three channels must be below the threshold: at 200, grey (100, 100, 100) is dark
            // but pure red (255, 0, 0) is not. An empty `counts` accepts every position.
            if (pixel.red() < threshold && pixel.green() < threshold && pixel.blue() < threshold &&
                (!counts || counts({x, y}))) {
                ++dark;
            }
        }
    }
    return dark;
}

}  // namespace sonorvale::testing
