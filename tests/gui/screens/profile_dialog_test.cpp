// The seat-and-name dialog as a student fills it in: the fields start with what is stored,
// "保存" hands back what was typed and "取消" nothing.

#include "student/screens/profile/profile_dialog.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace sonorvale::student {
namespace {

// Runs `student` on the dialog once it is up, then returns what the dialog answered.
std::optional<ProfileEntry> answer(const ProfileEntry& current,
                                   const std::function<void(QDialog&)>& student) {
    // The zero timer is armed before ask() blocks, so it fires inside the dialog's own event loop,
    // when the dialog is the active modal widget. Capturing by reference works because this frame
    // is still waiting in ask() when the lambda runs.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        student(*dialog);
    });
    return ProfileDialog::ask(current);
}

// Finds a line edit by its object name, not by its label or position; null when the dialog has no
// such child.
QLineEdit* field(QDialog& dialog, const char* name) {
    return dialog.findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Compares the whole visible label and returns the first match, or null when no button carries
// that text.
QPushButton* button(QDialog& dialog, const QString& text) {
    for (auto* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->text() == text) return candidate;
    }
    return nullptr;
}

TEST(ProfileDialog, SaveHandsBackWhatWasTypedAndCancelNothing) {
    auto saved = answer({"05", "张三"}, [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设置座位号与姓名"));
        QLineEdit* seat = field(dialog, "seatNumber");
        QLineEdit* name = field(dialog, "studentName");
        ASSERT_TRUE(seat && name);
        EXPECT_EQ(seat->text(), QStringLiteral("05"));
        EXPECT_EQ(name->text(), QStringLiteral("张三"));
        EXPECT_EQ(seat->placeholderText(), QStringLiteral("例如 05 或 A03"));
        EXPECT_EQ(name->placeholderText(), QStringLiteral("例如 张三"));
        // With the stored text selected, the typed keys replace "05" instead of adding to it.
        seat->selectAll();
        QTest::keyClicks(seat, QStringLiteral("A03"));
        name->selectAll();
        // Chinese text arrives as an input method's commit string rather than as key presses; it
        // replaces the selection in the same way.
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("李四"));
        QApplication::sendEvent(name, &typed);
        QTest::mouseClick(button(dialog, QStringLiteral("保存")), Qt::LeftButton);
    });
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->seatNumber, "A03");
    EXPECT_EQ(saved->studentName, "李四");

    auto cancelled = answer({"05", "张三"}, [](QDialog& dialog) {
        // The field is changed before cancelling, so the empty result shows that an edit is
        // dropped too.
        field(dialog, "seatNumber")->clear();
        QTest::mouseClick(button(dialog, QStringLiteral("取消")), Qt::LeftButton);
    });
    EXPECT_FALSE(cancelled);

    // Starts from an empty entry: the name is never touched and must come back as an empty string
    // without blocking the save.
    auto byReturn = answer({}, [](QDialog& dialog) {
        QTest::keyClicks(field(dialog, "seatNumber"), QStringLiteral("12"));
        QTest::keyClick(field(dialog, "seatNumber"), Qt::Key_Return);  // "保存" is the default
    });
    ASSERT_TRUE(byReturn);
    EXPECT_EQ(byReturn->seatNumber, "12");
    EXPECT_EQ(byReturn->studentName, "");
}

}  // namespace
}  // namespace sonorvale::student
