// The alerts as the student sees and answers them: the buttons in their order, the first one
// the default, the index of the one clicked, and Qt's own texts in Chinese.

#include "student/platform/alerts.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <memory>

#include "student/app/qt_translations.hpp"

namespace sonorvale::student {
namespace {

TEST(QtAlertsAsk, ReturnsTheButtonClickedAndOffersThemInOrder) {
    for (std::size_t clicked : {0u, 1u, 2u}) {
        QStringList titles;
        QString defaultTitle;
        QTimer::singleShot(100, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_TRUE(box);
            for (auto* button : box->buttons()) titles << button->text();
            defaultTitle = box->defaultButton() ? box->defaultButton()->text() : QString();
            box->buttons()[static_cast<qsizetype>(clicked)]->click();
        });
        QtAlerts alerts;
        auto answer =
            alerts.ask("发现新版本 9.9.0", "修复了若干问题\n\n是否立即下载并更新本机学生端？",
                       {"立即更新", "打开官网下载页", "稍后"});
        EXPECT_EQ(answer, clicked);
        EXPECT_EQ(titles, (QStringList{QStringLiteral("立即更新"), QStringLiteral("打开官网下载页"),
                                       QStringLiteral("稍后")}));
        EXPECT_EQ(defaultTitle, QStringLiteral("立即更新"));
    }
}

// Whatever the session's language (the tests run in C.UTF-8): the alert's button and a text
// field's context menu read as in a Chinese desktop.
TEST(QtTranslations, GiveQtsOwnButtonsAndMenusTheirChineseTexts) {
    ASSERT_TRUE(QtTranslations::installChinese());

    QStringList buttons;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(box);
        for (auto* button : box->buttons()) buttons << button->text();
        box->buttons().front()->click();
    });
    QtAlerts().showModal("尚未连接教师机", "请等待连上教师机后再举手求助。");
    EXPECT_EQ(buttons, QStringList{QStringLiteral("确定")});

    QLineEdit field;
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList entries;
    for (auto* action : menu->actions()) {
        if (action->isSeparator()) continue;
        // Without the shortcut after the tab and the mnemonic, as "撤消(&U)\tCtrl+Z" reads.
        entries << action->text()
                       .section(QLatin1Char('\t'), 0, 0)
                       .remove(QRegularExpression(QStringLiteral("\\(&.\\)")));
    }
    EXPECT_EQ(entries,
              (QStringList{QStringLiteral("撤消"), QStringLiteral("重做"), QStringLiteral("剪切"),
                           QStringLiteral("复制"), QStringLiteral("粘贴"), QStringLiteral("删除"),
                           QStringLiteral("全选")}));
}

}  // namespace
}  // namespace sonorvale::student
