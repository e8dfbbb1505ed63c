// The program's dialogs under a real window manager, as the student sees them: each is drawn
// (its texts and buttons on screen, not an empty frame) and answers a click on its buttons.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTimer>

#include "core/config/trusted_teachers.hpp"
#include "student/platform/alerts.hpp"
#include "student/screens/profile/profile_dialog.hpp"
#include "student/screens/style/tolma_button.hpp"
#include "student/screens/trust/trusted_teachers_view.hpp"
#include "student/screens/trust/trusted_teachers_window.hpp"
#include "tests/gui/screens/desktop_session.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using sonorvale::testing::darkPixels;
using sonorvale::testing::DesktopSession;

class DialogsOnADesktop : public DesktopSession {
  protected:
    // While the dialog that `open` runs is up: waits until it is on screen, checks that each
    // of `texts` and `buttons` is drawn there, and clicks the button `answer`.
    void lookAtDialog(const std::function<void()>& open, const QStringList& texts,
                      const QStringList& buttons, const QString& answer, const QString& name) {
        answered_ = false;
        bool& looked = answered_;
        // Looks from within the dialog's own event loop, once the dialog is up.
        QTimer watch;
        watch.setInterval(50);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible()) return;
            watch.stop();
            // Whatever the look found, the dialog ends, so the test goes on.
            const auto closeLeftOpen = qScopeGuard([&] {
                if (!looked) dialog->close();
            });
            const QRect frame = dialog->frameGeometry();
            const QImage shot = settledScreen(frame, name);
            for (const QString& text : texts) {
                QLabel* label = nullptr;
                for (auto* candidate : dialog->findChildren<QLabel*>()) {
                    if (candidate->text() == text && candidate->isVisible()) label = candidate;
                }
                ASSERT_NE(label, nullptr) << text.toStdString();
                const QRect onScreen(label->mapToGlobal(QPoint(0, 0)), label->size());
                // Dark text on the dialog's light surface.
                EXPECT_GT(darkPixels(shot, onScreen, 110), 20) << text.toStdString();
                EXPECT_GT(shot.copy(onScreen).pixelColor(1, 1).lightness(), 150)
                    << text.toStdString() << " stands on the dialog's surface";
            }
            QAbstractButton* chosen = nullptr;
            for (const QString& text : buttons) {
                QAbstractButton* button = nullptr;
                for (auto* candidate : dialog->findChildren<QAbstractButton*>()) {
                    if (candidate->text() == text && candidate->isVisible()) button = candidate;
                }
                ASSERT_NE(button, nullptr) << text.toStdString();
                const QRect onScreen(button->mapToGlobal(QPoint(0, 0)), button->size());
                EXPECT_GT(darkPixels(shot, onScreen, 110), 10) << text.toStdString();
                if (text == answer) chosen = button;
            }
            // An alert with its one button answers to Return.
            if (answer.isEmpty()) {
                dialog->close();
            } else {
                ASSERT_NE(chosen, nullptr);
                chosen->click();
            }
            looked = true;
        });
        watch.start();
        open();
        EXPECT_TRUE(looked);
    }

    // The dialog of the running look has been answered.
    bool answered_ = false;
};

TEST_P(DialogsOnADesktop, TheRemovalConfirmationOfTheTrustedTeachersWindow) {
    sonorvale::testing::TempDir dir;
    const auto store = dir / "trusted-teachers.json";
    const std::string key = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEaaaa";
    ASSERT_TRUE(TrustedTeachers::add(key, "一号教师机", store));
    TrustedTeachersWindow window(store);
    window.show(false, key, [] {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.window()->isVisible(); }, waitLimitMs));
    settledScreen(window.window()->frameGeometry(), QStringLiteral("trusted-teachers"));

    TolmaButton* remove = nullptr;
    for (auto* button : window.view()->findChildren<TolmaButton*>()) {
        if (button->text() == QStringLiteral("删除")) remove = button;
    }
    ASSERT_NE(remove, nullptr);
    // A person's click: the pointer moved onto the button and pressed there.
    const QPoint middle = remove->mapToGlobal(remove->rect().center());
    const auto click = [&] {
        sonorvale::testing::runCommand("DISPLAY=" + sonorvale::testing::x11Display() +
                                       " xdotool mousemove " + std::to_string(middle.x()) + " " +
                                       std::to_string(middle.y()) + " click 1");
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered_; }, waitLimitMs));
    };
    lookAtDialog(
        click,
        {QStringLiteral("确定不再信任“一号教师机”吗？"),
         QStringLiteral("这是当前连接的教师机，删除后会立即断开，需重新配对才能接收同屏。")},
        {QStringLiteral("删除"), QStringLiteral("取消")}, QStringLiteral("取消"),
        QStringLiteral("removal-confirmation"));
    EXPECT_EQ(TrustedTeachers::loadEntries(store).size(), 1u) << "取消 keeps the teacher";
}

TEST_P(DialogsOnADesktop, TheProfileDialog) {
    std::optional<ProfileEntry> answer;
    lookAtDialog(
        [&] {
            answer = ProfileDialog::ask({"12", "张三"});
        },
        {}, {QStringLiteral("保存"), QStringLiteral("取消")}, QStringLiteral("保存"),
        QStringLiteral("profile"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->studentName, "张三");
}

TEST_P(DialogsOnADesktop, TheAlerts) {
    QtAlerts alerts;
    lookAtDialog(
        [&] { alerts.showModal("尚未连接教师机", "请等待连上教师机后再举手求助。"); },
        {QStringLiteral("尚未连接教师机"), QStringLiteral("请等待连上教师机后再举手求助。")}, {},
        QString(), QStringLiteral("alert"));
    std::size_t choice = 9;
    lookAtDialog(
        [&] {
            choice = alerts.ask("发现新版本 9.9.0", "修复了若干问题", {"立即更新", "稍后"});
        },
        {QStringLiteral("发现新版本 9.9.0")}, {QStringLiteral("立即更新"), QStringLiteral("稍后")},
        QStringLiteral("稍后"), QStringLiteral("question"));
    EXPECT_EQ(choice, 1u);
}

SONORVALE_ON_EVERY_WINDOW_MANAGER(DialogsOnADesktop);

}  // namespace
}  // namespace sonorvale::student
