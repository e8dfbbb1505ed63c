// The question dialog as the student sees and answers it: the buttons in their order, the
// first one the default, and the index of the one clicked.

#include "student/platform/alerts.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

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

}  // namespace
}  // namespace sonorvale::student
