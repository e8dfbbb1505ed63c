// The pairing prompt as a student uses it: typing and pasting into the code field, Return and
// the buttons, and what each answer of the session shows.

#include "student/screens/pairing/pairing_prompt.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QTest>

#include "student/screens/pairing/pairing_card.hpp"
#include "student/screens/style/tolma_button.hpp"
#include "tests/gui/screens/input_method.hpp"

namespace sonorvale::student {
namespace {

using testing::commitText;

// A pairing request that runs out five minutes after this call. The address and key are the same
// for every request, so the id alone tells one request from another.
PairRequestInfo request(const std::string& pairId, const std::string& teacherName = "甲老师") {
    return {pairId, teacherName, "192.168.1.20", "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEabc=",
            std::chrono::steady_clock::now() + std::chrono::minutes(5)};
}

class PairingPromptTest : public ::testing::Test {
  protected:
    // Each test starts with request p1 on screen. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        prompt.show(request("p1"), submitRecorder(), [this] { ++laters; });
        ASSERT_TRUE(prompt.visible());
    }
    // Stands in for the session: it notes what was submitted and holds the completion back, so the
    // prompt stays busy until a test calls answer().
    PairingPrompt::Submit submitRecorder() {
        return [this](const std::string& code, const std::string& name,
                      PairingPrompt::Completion completion) {
            submitted.emplace_back(code, name);
            pending = std::move(completion);
        };
    }
    QLineEdit& codeField() { return *prompt.card()->codeField(); }
    // Goes through the clipboard and the paste shortcut, so the text meets the same filtering as a
    // student's paste.
    void paste(const QString& text) {
        QApplication::clipboard()->setText(text);
        QTest::keySequence(&codeField(), QKeySequence::Paste);
    }
    void answer(PairOutcome outcome) {
        ASSERT_TRUE(pending);
        // `pending` is emptied before the call, so one submission cannot be answered twice and a
        // new one made during the call would not be lost.
        auto completion = std::exchange(pending, {});
        completion(outcome);
    }

    PairingPrompt prompt{[] {
        return std::optional<QRect>(QRect(0, 0, 1920, 1080));
    }};
    std::vector<std::pair<std::string, std::string>> submitted;
    PairingPrompt::Completion pending;
    int laters = 0;
};

TEST_F(PairingPromptTest, TheCodeFieldKeepsUpToSixDigitsAndSubmitsOnlyThen) {
    struct Case {
        const char* pasted;
        const char* kept;
        bool canSubmit;
    };
    // Spaces and hyphens are dropped, so "48 25-19" becomes 482519. Digits after the sixth are cut
    // off, and full-width digits do not count as digits.
    const Case cases[] = {
        {"48 25-19", "482519", true}, {"48251973", "482519", true}, {"4825a", "4825", false},
        {"４８２５１９", "", false},  {"12345", "12345", false},    {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted);
        // Field and model both start empty; a paste goes in at the cursor, so digits left from the
        // last case would mix with the new ones.
        codeField().clear();
        prompt.model().setCode("");
        paste(QString::fromUtf8(c.pasted));
        EXPECT_EQ(codeField().text().toStdString(), c.kept);
        EXPECT_EQ(prompt.model().code, c.kept);
        EXPECT_EQ(prompt.model().canSubmit(), c.canSubmit);
        EXPECT_EQ(prompt.card()->confirmButton()->isEnabled(), c.canSubmit);
    }
    // Typing letters between digits leaves the digits; Return with five does nothing.
    codeField().clear();
    prompt.model().setCode("");
    QTest::keyClicks(&codeField(), QStringLiteral("1x2 3-45"));
    EXPECT_EQ(codeField().text(), QStringLiteral("12345"));
    QTest::keyClick(&codeField(), Qt::Key_Return);
    EXPECT_TRUE(submitted.empty());
    QTest::keyClicks(&codeField(), QStringLiteral("6"));
    QTest::keyClick(&codeField(), Qt::Key_Return);
    // Stops the test before submitted[0] is read from an empty list. The name is the one the
    // request offered, as nobody edited it.
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0], std::make_pair(std::string("123456"), std::string("甲老师")));
}

TEST_F(PairingPromptTest, ReturnInTheNameFieldSubmitsOnceTheCodeIsComplete) {
    QLineEdit& name = *prompt.card()->nameField();
    QTest::keyClicks(&codeField(), QStringLiteral("48251"));
    QTest::keyClick(&name, Qt::Key_Return);
    EXPECT_TRUE(submitted.empty()) << "five digits";
    // The sixth digit alone submits nothing; the single entry found below comes from Return in the
    // name field.
    QTest::keyClicks(&codeField(), QStringLiteral("9"));
    name.clear();
    QTest::keyClicks(&name, QStringLiteral("Lab 2"));
    QTest::keyClick(&name, Qt::Key_Return);
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0], std::make_pair(std::string("482519"), std::string("Lab 2")));
}

TEST_F(PairingPromptTest, CanSubmitNeedsSixDigitsAndAnIdleOpenRequest) {
    struct Case {
        const char* code;
        bool busy;
        bool disabled;
        bool canSubmit;
    };
    const Case cases[] = {
        {"123456", false, false, true},   {"123456", true, false, false},
        {"123456", false, true, false},   {"12345", false, false, false},
        {"1234567", false, false, false},
    };
    // The code is set directly, past the field's filter, so that seven digits can be tried:
    // canSubmit wants exactly six, not at least six.
    for (const Case& c : cases) {
        PairingModel model;
        model.code = c.code;
        model.busy = c.busy;
        model.disabled = c.disabled;
        EXPECT_EQ(model.canSubmit(), c.canSubmit) << c.code << c.busy << c.disabled;
    }
}

TEST_F(PairingPromptTest, EachAnswerOfTheSessionShowsItsLine) {
    paste(QStringLiteral("111111"));
    // Fetched once and used for all three requests below, which relies on the prompt keeping the
    // same card from one show to the next.
    auto* card = prompt.card();
    // Four wrong answers, with 4, 3, 2 and 1 tries left. The digits are pasted only once, so every
    // round also depends on the code surviving the answer before.
    for (int remaining = 4; remaining >= 1; --remaining) {
        QTest::mouseClick(card->confirmButton(), Qt::LeftButton);
        EXPECT_TRUE(prompt.model().busy);
        EXPECT_FALSE(codeField().isEnabled()) << "fields wait for the answer";
        answer(PairOutcome::wrongCode(remaining));
        EXPECT_EQ(card->errorText(),
                  QStringLiteral("验证码不正确，还可以再试 %1 次。").arg(remaining));
        EXPECT_TRUE(card->errorShown());
        EXPECT_EQ(codeField().text(), QStringLiteral("111111")) << "the code is kept";
        EXPECT_TRUE(codeField().isEnabled());
    }
    QTest::keyClick(&codeField(), Qt::Key_Return);
    answer(PairOutcome::locked());
    EXPECT_EQ(card->errorText(),
              QStringLiteral("错误次数过多，本次配对已作废。请老师重新发起配对。"));
    EXPECT_FALSE(codeField().isEnabled());
    EXPECT_FALSE(card->nameField()->isEnabled());
    EXPECT_FALSE(card->confirmButton()->isEnabled());
    EXPECT_TRUE(card->laterButton()->isEnabled()) << "only 以后再说 is left";
    // Return in the locked card must add nothing: four clicks and one Return make the five
    // submissions.
    QTest::keyClick(&codeField(), Qt::Key_Return);
    EXPECT_EQ(submitted.size(), 5u);

    // A new request starts afresh; saveFailed allows another try; expired closes it.
    prompt.show(request("p2"), submitRecorder(), [] {});
    EXPECT_FALSE(card->errorShown());
    EXPECT_TRUE(codeField().isEnabled());
    EXPECT_EQ(codeField().text(), QString());
    paste(QStringLiteral("222222"));
    QTest::keyClick(&codeField(), Qt::Key_Return);
    answer(PairOutcome::saveFailed());
    EXPECT_EQ(card->errorText(), QStringLiteral("保存信任记录失败，请检查个人目录写权限。"));
    // Neither busy nor disabled, and the six digits are still there, so the next Return submits
    // again without retyping.
    EXPECT_TRUE(prompt.model().canSubmit());
    QTest::keyClick(&codeField(), Qt::Key_Return);
    answer(PairOutcome::expired());
    EXPECT_EQ(card->errorText(), QStringLiteral("配对已过期或连接已断开。请老师重新发起配对。"));
    EXPECT_FALSE(codeField().isEnabled());

    // A card closed by an expired request opens again for a new id.
    prompt.show(request("p3"), submitRecorder(), [] {});
    paste(QStringLiteral("333333"));
    QTest::keyClick(&codeField(), Qt::Key_Return);
    answer(PairOutcome::success());
    EXPECT_FALSE(prompt.visible());
    EXPECT_FALSE(prompt.pairId());
}

TEST_F(PairingPromptTest, TheSameRequestKeepsWhatWasTypedAndANewOneResets) {
    paste(QStringLiteral("4825"));
    QLineEdit* name = prompt.card()->nameField();
    // The committed text replaces a selection; without this it would be added to the offered name.
    name->selectAll();
    commitText(name, QStringLiteral("三楼"));
    // The id decides, not the name: p1 again, even with another teacher name, leaves both fields
    // alone, while p2 below resets them.
    prompt.show(request("p1", "别的名字"), submitRecorder(), [] {});
    EXPECT_EQ(codeField().text(), QStringLiteral("4825"));
    EXPECT_EQ(name->text(), QStringLiteral("三楼"));
    prompt.show(request("p2", ""), submitRecorder(), [] {});
    EXPECT_EQ(codeField().text(), QString());
    // Without a usable name the teacher is offered under its identification code.
    EXPECT_EQ(name->text().toStdString(), "教师机 " + prompt.model().identify);
    EXPECT_EQ(prompt.pairId(), "p2");
    // The expiry in local wall-clock time (either side of a minute boundary).
    const QDateTime inFive = QDateTime::currentDateTime().addSecs(300);
    // The request was made slightly before this clock reading. If it expires at 10:04:59 and
    // `inFive` is 10:05:00, the list holds 10:04 and 10:05, and either is accepted.
    const QStringList expected = {inFive.addSecs(-2).toString(QStringLiteral("HH:mm")),
                                  inFive.addSecs(2).toString(QStringLiteral("HH:mm"))};
    EXPECT_TRUE(expected.contains(QString::fromStdString(prompt.model().expires)))
        << prompt.model().expires;
}

TEST_F(PairingPromptTest, ItSitsInTheTopRightCornerAndLaterOrEscapeHidesIt) {
    QWidget* window = prompt.window();
    // QRect::right() is the last column inside, hence the + 1: the window ends at 1904, 16 pixels
    // from the screen's edge. The gap is measured from the window, whose width includes the margin
    // around the card.
    EXPECT_EQ(window->geometry().right() + 1, 1920 - 16);
    EXPECT_EQ(window->geometry().top(), 16);
    EXPECT_EQ(window->width(), PairingCard::cardWidth + 2 * PairingCard::outerMargin);
    EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(window->isModal());

    QTest::keyClick(&codeField(), Qt::Key_Escape);
    EXPECT_EQ(laters, 1);
    EXPECT_FALSE(prompt.visible());
    // Hiding also forgets the request, so the same id can be shown again below.
    EXPECT_FALSE(prompt.pairId());

    prompt.show(request("p1"), submitRecorder(), [this] { ++laters; });
    EXPECT_TRUE(prompt.visible()) << "a hidden prompt shows its request again";
    QTest::mouseClick(prompt.card()->laterButton(), Qt::LeftButton);
    EXPECT_EQ(laters, 2);
    EXPECT_FALSE(prompt.visible());
}

TEST_F(PairingPromptTest, AnAnswerAfterThePromptIsGoneIsDropped) {
    paste(QStringLiteral("123456"));
    QTest::keyClick(&codeField(), Qt::Key_Return);
    // Taken out of the fixture, so this prompt's answer stays open while another prompt comes and
    // goes.
    auto mine = std::exchange(pending, {});
    PairingPrompt::Completion orphaned;
    {
        // The block ends the life of this second prompt while its submission is still unanswered;
        // its completion is moved out and outlives it.
        PairingPrompt other;
        other.show(
            request("x"),
            [&](const std::string&, const std::string&, PairingPrompt::Completion done) {
                orphaned = std::move(done);
            },
            [] {});
        // Submits through the model, without fields or keys, since only the completion matters
        // here.
        other.model().setCode("123456");
        other.model().submit();
    }
    ASSERT_TRUE(orphaned);
    orphaned(PairOutcome::success());  // the prompt that asked no longer exists
    EXPECT_TRUE(prompt.visible()) << "another prompt's answer closes nothing here";
    EXPECT_TRUE(prompt.model().busy) << "this prompt still waits for its own answer";

    // The late answer from elsewhere has not used up this one: the prompt still takes it and
    // leaves the busy state.
    mine(PairOutcome::wrongCode(4));
    EXPECT_FALSE(prompt.model().busy);
    EXPECT_EQ(prompt.card()->errorText(), QStringLiteral("验证码不正确，还可以再试 4 次。"));
}

}  // namespace
}  // namespace sonorvale::student
