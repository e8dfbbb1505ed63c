// The trusted-teachers window over a scratch store: the list newest first, renaming in place,
// removal after the confirmation, and what the window shows for each case.

#include "core/config/trusted_teachers.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "student/screens/style/tolma_button.hpp"
#include "student/screens/style/wrapping_label.hpp"
#include "student/screens/trust/trusted_teachers_view.hpp"
#include "student/screens/trust/trusted_teachers_window.hpp"
#include "tests/gui/screens/input_method.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::student {
namespace {

using testing::commitText;

// Two well-formed base64 texts; the store does not check that they are keys.
const std::string keyA = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEaaaa";
// The two keys differ only in their last four characters, so a lookup that mixes up entries would
// return the wrong teacher's name.
const std::string keyB = "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEbbbb";

class TrustedTeachersTest : public ::testing::Test {
  protected:
    // The order of the two adds matters: keyB goes in last and so heads the list, and button()
    // with index 0 reaches its row. The window opens unlocked, with keyB as the connected teacher
    // and a callback that counts removals.
    void SetUp() override {
        ASSERT_TRUE(TrustedTeachers::add(keyA, "一号教师机", store));
        ASSERT_TRUE(TrustedTeachers::add(keyB, "二号教师机", store));
        window.show(false, keyB, [this] { ++removals; });
        settle();
    }
    TrustedTeachersModel& model() { return window.model(); }
    // isVisibleTo asks whether a label would show if the view did, so labels hidden within the
    // view are left out whether or not the window itself is on screen.
    QStringList texts() const {
        QStringList shown;
        for (auto* label : window.view()->findChildren<QLabel*>()) {
            if (label->isVisibleTo(window.view())) shown << label->text();
        }
        return shown;
    }
    // The index counts only buttons with this text, because seen++ runs only after the text
    // matches. For the second 删除, the first match compares 0 with 1 and moves on, and the second
    // compares 1 with 1 and is returned. With too few matches the result is null, which the tests
    // use to show that a button is absent.
    TolmaButton* button(const QString& text, int index = 0) const {
        int seen = 0;
        for (auto* candidate : window.view()->findChildren<TolmaButton*>()) {
            if (candidate->text() == text && seen++ == index) return candidate;
        }
        return nullptr;
    }
    // Lets the layouts of new rows run, so their buttons have their places.
    void settle() {
        QCoreApplication::processEvents();
        // processEvents alone does not carry out deleteLater outside a running event loop. Without
        // this call, widgets waiting for deletion would still be children of the view, and
        // findChildren would return them along with the new rows.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order of these members matters: store is built from dir, and window takes store and a
    // lambda that uses asked and confirmAnswer. Destruction runs in reverse, so the window is gone
    // before the folder under it.
    sonorvale::testing::TempDir dir;
    std::filesystem::path store = dir / "trusted-teachers.json";
    std::vector<std::pair<std::string, std::string>> asked;
    // Read at the moment of each question, so a test can change the answer between two clicks.
    bool confirmAnswer = true;
    // This lambda takes the place of the confirmation dialog: it records the title and the
    // warning, then answers at once, so no click blocks on a person.
    TrustedTeachersWindow window{store, [this](const std::string& title, const std::string& warn) {
                                     asked.emplace_back(title, warn);
                                     return confirmAnswer;
                                 }};
    int removals = 0;
};

TEST_F(TrustedTeachersTest, ListsNewestFirstAndMarksTheConnectedTeacher) {
    ASSERT_EQ(model().entries.size(), 2u);
    EXPECT_EQ(model().entries[0].Name, "二号教师机");
    EXPECT_EQ(window.window()->windowTitle(), QStringLiteral("已信任的教师机"));
    EXPECT_EQ(window.window()->size(), QSize(520, 380));
    const QStringList shown = texts();
    EXPECT_TRUE(shown.contains(QStringLiteral("二号教师机（当前连接）")))
        << shown.join(u'|').toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("一号教师机")));
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    EXPECT_TRUE(
        shown.contains(QString::fromStdString("识别码 " + TrustedTeachers::pairingCode(keyB)) +
                       QStringLiteral(" · 添加于 ") + today));
    EXPECT_EQ(model().note(),
              "老师在教师端点“发起配对”并由你输入验证码后，教师机会加入这里。最多记住 8 台。");

    // Re-pairing with a known teacher moves it to the top; an entry without a date shows
    // only its code.
    sonorvale::testing::writeFile(store, "[{\"Key\": \"" + keyB +
                                             "\", \"Name\": \"二号教师机\"}, {\"Key\": \"" + keyA +
                                             "\", \"Name\": \"一号教师机\"}]");
    // show() reads the store again. The file lists keyB before keyA, yet keyA comes out on top:
    // the file runs from oldest to newest and the list reverses it. With no connected key given,
    // no row carries the mark.
    window.show(true, std::nullopt, {});
    EXPECT_EQ(model().entries[0].Name, "一号教师机");
    EXPECT_EQ(TrustedTeachersModel::detailLine(model().entries[0]),
              "识别码 " + TrustedTeachers::pairingCode(keyA));
    EXPECT_EQ(model().note(),
              "本机由管理员在 config.json 中指定可信教师机，下面的配对名单不生效。");
    EXPECT_FALSE(texts().contains(QStringLiteral("二号教师机（当前连接）")));
    EXPECT_NE(button(QStringLiteral("删除")), nullptr) << "the list stays usable when locked";
}

TEST_F(TrustedTeachersTest, TheNoteUsesTheWidthOfTheWindow) {
    window.show(true, std::nullopt, {});
    settle();
    auto* note = window.view()->findChild<WrappingLabel*>();
    ASSERT_NE(note, nullptr);
    ASSERT_GT(note->width(), 400);
    // Its first line runs on to the right edge before it wraps.
    const QImage picture = note->grab().toImage();
    // Only the rows of the first text line are scanned, and a pixel darker than lightness 160
    // counts as text. For a label 480 wide, the rightmost such pixel must lie beyond 480 * 85 /
    // 100 = 408.
    int rightmost = 0;
    for (int y = 0; y < note->fontMetrics().height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixelColor(x, y).lightness() < 160) rightmost = std::max(rightmost, x);
        }
    }
    EXPECT_GT(rightmost, note->width() * 85 / 100) << "of " << note->width();
}

TEST_F(TrustedTeachersTest, RenamingInPlace) {
    struct Case {
        std::string typed;
        std::string stored;
        bool byReturn;
    };
    // The cases run in order on the same entry, so each starts from the name the one before it
    // stored. That is why the blank case expects 三楼机房, and why the cancelled edit after the loop
    // expects 24 times x, cut from the 30 typed.
    const Case cases[] = {
        {"三楼机房", "三楼机房", true},
        {"   ", "三楼机房", false},  // blank keeps the old name
        {std::string(30, 'x'), std::string(24, 'x'), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QTest::mouseClick(button(QStringLiteral("改名")), Qt::LeftButton);
        settle();
        QLineEdit* field = window.view()->renameField();
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->placeholderText(), QStringLiteral("教师机名称"));
        // With everything selected, the committed text replaces whatever the field holds instead
        // of being added to it.
        field->selectAll();
        commitText(field, QString::fromStdString(c.typed));
        if (c.byReturn) {
            QTest::keyClick(field, Qt::Key_Return);
        } else {
            QTest::mouseClick(button(QStringLiteral("保存")), Qt::LeftButton);
        }
        settle();
        EXPECT_FALSE(window.view()->renameField());
        // The name is read back from the file as well as from the model, so a change that reached
        // only one of them fails here.
        EXPECT_EQ(TrustedTeachers::name(keyB, store), c.stored);
        EXPECT_EQ(model().entries[0].Name, c.stored);
    }
    QTest::mouseClick(button(QStringLiteral("改名")), Qt::LeftButton);
    settle();
    // The field must hold a different text before 取消 is clicked, or the check on the stored name
    // would prove nothing.
    commitText(window.view()->renameField(), QStringLiteral("不要了"));
    QTest::mouseClick(button(QStringLiteral("取消")), Qt::LeftButton);
    settle();
    EXPECT_EQ(TrustedTeachers::name(keyB, store), std::string(24, 'x'));
}

TEST_F(TrustedTeachersTest, RemovalAsksFirstAndWarnsForTheConnectedTeacher) {
    confirmAnswer = false;
    QTest::mouseClick(button(QStringLiteral("删除"), 0), Qt::LeftButton);
    settle();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, "确定不再信任“二号教师机”吗？");
    EXPECT_EQ(asked[0].second, "这是当前连接的教师机，删除后会立即断开，需重新配对才能接收同屏。");
    EXPECT_EQ(TrustedTeachers::load(store).size(), 2u) << "取消 changes nothing";
    EXPECT_EQ(removals, 0);

    confirmAnswer = true;
    // keyB is still in the first row because the refused removal left it there, so index 1 is
    // keyA, the teacher that is not connected.
    QTest::mouseClick(button(QStringLiteral("删除"), 1), Qt::LeftButton);
    settle();
    EXPECT_EQ(asked.back().first, "确定不再信任“一号教师机”吗？");
    EXPECT_EQ(asked.back().second, "") << "no warning for a teacher not connected";
    EXPECT_EQ(TrustedTeachers::load(store), std::vector<std::string>{keyB});
    // The callback runs for each confirmed removal, even of a teacher that is not connected; the
    // refused one before it left the count at 0.
    EXPECT_EQ(removals, 1);

    QTest::mouseClick(button(QStringLiteral("删除")), Qt::LeftButton);
    settle();
    EXPECT_TRUE(TrustedTeachers::load(store).empty());
    EXPECT_EQ(removals, 2);
    EXPECT_TRUE(texts().contains(QStringLiteral("还没有信任任何教师机")));
    EXPECT_EQ(button(QStringLiteral("删除")), nullptr);
}

TEST_F(TrustedTeachersTest, EveryRowFitsTheWindow) {
    settle();
    QTest::mouseClick(button(QStringLiteral("改名")), Qt::LeftButton);  // the rename row too
    settle();
    for (auto* found : window.view()->findChildren<TolmaButton*>()) {
        // A button's position is relative to its parent, so it is mapped into the view before
        // being compared with the view's rectangle.
        const QRect inView(found->mapTo(window.view(), QPoint(0, 0)), found->size());
        EXPECT_TRUE(QRect(QPoint(0, 0), window.view()->size()).contains(inView))
            << found->text().toStdString() << " at " << inView.x() << "," << inView.y();
    }
    for (auto* label : window.view()->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(window.view()) || label->width() == 0) continue;
        // A wrapping label's height depends on the width it was given, so its need is worked out
        // for that width; other labels use their size hint.
        const int needed = label->hasHeightForWidth() ? label->heightForWidth(label->width())
                                                      : label->sizeHint().height();
        EXPECT_LE(needed, label->height()) << "cut: " << label->text().toStdString();
        if (!label->wordWrap()) {
            EXPECT_LE(label->sizeHint().width(), label->width())
                << "cut: " << label->text().toStdString();
        }
    }
    // A row too wide for the window could also pass the checks above by stretching the view, so
    // the width itself must still be 520.
    EXPECT_EQ(window.view()->width(), 520);
}

}  // namespace
}  // namespace sonorvale::student
