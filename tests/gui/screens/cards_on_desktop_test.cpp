// The classroom cards over a white desktop under a real window manager: rounded corners with
// nothing dark around them (a soft shadow where a compositor blends the window with the
// desktop), and no entry in the panel's task list or the pager.

#include <QGuiApplication>
#include <QLineEdit>
#include <QPainterPath>
#include <QScreen>

#include "student/screens/cards/file_toast_controller.hpp"
#include "student/screens/cards/file_toast_window.hpp"
#include "student/screens/cards/reminder_card.hpp"
#include "student/screens/cards/reminder_controller.hpp"
#include "student/screens/cards/reminder_window.hpp"
#include "student/screens/lock/lock_window.hpp"
#include "student/screens/pairing/pairing_card.hpp"
#include "student/screens/pairing/pairing_prompt.hpp"
#include "tests/gui/screens/desktop_session.hpp"
#include "tests/gui/screens/fake_card_clock.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::darkPixels;
using sonorvale::testing::DesktopSession;

class CardsOnADesktop : public DesktopSession {
  protected:
    // Looks at a shown card: `card` is its rounded shape on screen.
    // Returns the settled screenshot.
    QImage expectCardLooksRight(const QWidget& window, const QRectF& card, qreal radius,
                                const QString& name) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.isVisible(); }, waitLimitMs));
        const QRect frame = window.frameGeometry();
        const QImage shot = settledScreen(frame.adjusted(-30, -30, 30, 30), name);
        QPainterPath shape;
        // A pixel of anti-aliased edge on either side of the outline.
        shape.addRoundedRect(card.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
        const int outside = darkPixels(shot, frame.adjusted(-30, -30, 30, 30), 200,
                                       [&](QPoint at) { return !shape.contains(QPointF(at)); });
        EXPECT_EQ(outside, 0) << "dark pixels around the card, see " << name.toStdString();
        // The card itself is drawn: its middle is its light surface, not the desktop's white
        // nor black.
        const QColor middle = shot.pixelColor(card.toRect().center().x(), card.toRect().top() + 8);
        EXPECT_GT(middle.lightness(), 200) << name.toStdString();

        const QRect below(card.toRect().left() + 40, static_cast<int>(card.bottom()) + 3,
                          static_cast<int>(card.width()) - 80, 6);
        const bool shadowed = darkPixels(shot, below, 250) > 0;
        if (compositing() && window.frameGeometry().contains(below)) {
            EXPECT_TRUE(shadowed) << "a shadow below the card";
        }
        const auto state = atomList(window, "_NET_WM_STATE");
        EXPECT_NE(std::ranges::find(state, "_NET_WM_STATE_SKIP_TASKBAR"), state.end());
        EXPECT_NE(std::ranges::find(state, "_NET_WM_STATE_SKIP_PAGER"), state.end());
        return shot;
    }

    static QRectF onScreen(const QWidget& widget, const QRectF& rect) {
        return rect.translated(widget.mapToGlobal(QPoint(0, 0)));
    }

    sonorvale::testing::FakeCardClock time;
};

TEST_P(CardsOnADesktop, Reminder) {
    ReminderController reminder(time.clock());
    reminder.show(QStringLiteral("请看黑板 · 注意观察 ESP32 接地线位置"));
    ReminderWindow& window = *reminder.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.windowOpacity() == 1.0; }, waitLimitMs));
    expectCardLooksRight(window, onScreen(window.card(), window.card().cardRect()),
                         ReminderCard::cornerRadius, QStringLiteral("reminder"));
}

TEST_P(CardsOnADesktop, ReminderAboveThePresentationLock) {
    LockWindow lock(QGuiApplication::primaryScreen()->geometry());
    lock.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return screen().pixelColor(20, 300) == QColor(Qt::black); },
                                waitLimitMs));
    ReminderController reminder(time.clock());
    reminder.show(QStringLiteral("请看黑板"));
    ReminderWindow& window = *reminder.window();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.windowOpacity() == 1.0; }, waitLimitMs));
    const QRectF card = onScreen(window.card(), window.card().cardRect());
    const QImage shot = settledScreen(card.toRect(), QStringLiteral("reminder-over-lock"));
    EXPECT_GT(shot.pixelColor(card.toRect().center().x(), card.toRect().top() + 8).lightness(), 200)
        << "the card is drawn over the full-screen lock";
}

TEST_P(CardsOnADesktop, PairingPrompt) {
    PairingPrompt prompt;
    PairRequestInfo request{
        .pairId = "p1",
        .teacherName = "甲老师的电脑",
        .host = "192.168.10.23",
        .teacherKey = {},
        .expiresAt = std::chrono::steady_clock::now() + std::chrono::minutes(5)};
    prompt.show(
        request, [](auto&&...) {}, [] {});
    const QImage shot =
        expectCardLooksRight(*prompt.window(), onScreen(*prompt.card(), prompt.card()->cardRect()),
                             PairingCard::cornerRadius, QStringLiteral("pairing"));

    // The empty code field has the keyboard and shows its grey "000000" all the same: dark
    // pixels inside its border, beside the cursor in its middle.
    const QLineEdit& code = *prompt.card()->codeField();
    ASSERT_TRUE(code.hasFocus());
    const QRect field(code.mapToGlobal(QPoint(0, 0)), code.size());
    const QRect inside = field.adjusted(field.width() / 5, field.height() / 4, -field.width() / 5,
                                        -field.height() / 4);
    const int placeholder = darkPixels(
        shot, inside, 200, [&](QPoint at) { return std::abs(at.x() - field.center().x()) > 4; });
    EXPECT_GT(placeholder, 50);
}

TEST_P(CardsOnADesktop, FileToast) {
    FileToastController toast({}, time.clock());
    toast.show("/tmp/讲义.pdf", QStringLiteral("讲义.pdf"));
    FileToastWindow& window = *toast.window();
    expectCardLooksRight(window, onScreen(window, QRectF(window.rect())), 14,
                         QStringLiteral("file-toast"));
    // A notification, not a utility window: KDE Plasma's window manager hides the utility
    // windows of an inactive application, and the card would never be seen.
    const auto types = atomList(window, "_NET_WM_WINDOW_TYPE");
    ASSERT_FALSE(types.empty());
    EXPECT_EQ(types.front(), "_NET_WM_WINDOW_TYPE_NOTIFICATION");
}

SONORVALE_ON_EVERY_WINDOW_MANAGER(CardsOnADesktop);

}  // namespace
}  // namespace sonorvale::student
