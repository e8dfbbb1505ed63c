/*
 * Builds the form afresh on each call, runs it modally and returns what was typed. Nothing is
 * stored here: the current values prefill the fields, and keeping the result is up to the caller.
 * The texts come back as typed, neither trimmed nor checked, so either may be empty.
 */
#include "student/screens/profile/profile_dialog.hpp"

#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "student/screens/style/tolma_style.hpp"

namespace sonorvale::student {

std::optional<ProfileEntry> ProfileDialog::ask(const ProfileEntry& current) {
    // Lives on the stack and owns the widgets its layouts take in, so the fields are gone once
    // this function returns; their texts are copied into the result before that.
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("设置座位号与姓名"));
    auto* column = new QVBoxLayout(&dialog);
    column->setContentsMargins(20, 18, 20, 16);
    column->setSpacing(10);

    auto* message = new QLabel(QStringLiteral("设置座位号与姓名"));
    message->setFont(TolmaStyle::systemFont(15, QFont::DemiBold));
    column->addWidget(message);
    auto* info =
        new QLabel(QStringLiteral("只保存在本机当前账户下，不修改机房共享配置；"
                                  "填写后举手求助时老师能看到你的座位和姓名。"));
    info->setWordWrap(true);
    info->setMaximumWidth(300);
    column->addWidget(info);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 4, 0, 4);
    grid->setHorizontalSpacing(2);
    grid->setVerticalSpacing(8);
    grid->setColumnMinimumWidth(0, 62);
    auto* seat = new QLineEdit(QString::fromStdString(current.seatNumber));
    seat->setObjectName(QStringLiteral("seatNumber"));
    seat->setPlaceholderText(QStringLiteral("例如 05 或 A03"));
    seat->setMinimumWidth(216);
    auto* name = new QLineEdit(QString::fromStdString(current.studentName));
    name->setObjectName(QStringLiteral("studentName"));
    name->setPlaceholderText(QStringLiteral("例如 张三"));
    name->setMinimumWidth(216);
    grid->addWidget(new QLabel(QStringLiteral("座位号：")), 0, 0);
    grid->addWidget(seat, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("姓　名：")), 1, 0);
    grid->addWidget(name, 1, 1);
    column->addLayout(grid);

    auto* buttons = new QDialogButtonBox;
    QPushButton* save = buttons->addButton(QStringLiteral("保存"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    // Makes Enter in a field save the entry.
    save->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    // Escape and the window's close button also end in reject, so they give nullopt just as the
    // cancel button does.
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    column->addWidget(buttons);

    seat->setFocus();
    dialog.activateWindow();
    // exec runs a nested event loop: timers and other events are still handled while the caller
    // waits here.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return ProfileEntry{seat->text().toStdString(), name->text().toStdString()};
}

}  // namespace sonorvale::student
