#include "student/app/status_menu.hpp"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace sonorvale::student {

namespace {

// The mark drawn at run time, so the program needs no image files: a rounded screen with
// "屏", and a hand beside it while the hand is raised.
QIcon statusIcon(bool handRaised) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x6f, 0xeb));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 8, 56, 44), 10, 10);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    font.setPixelSize(handRaised ? 26 : 32);
    painter.setFont(font);
    painter.drawText(QRectF(4, 8, 56, 44), Qt::AlignCenter,
                     handRaised ? QStringLiteral("✋屏") : QStringLiteral("屏"));
    return QIcon(pixmap);
}

QAction* addLine(QMenu& menu, const QString& title, bool enabled) {
    QAction* action = menu.addAction(title);
    action->setEnabled(enabled);
    return action;
}

}  // namespace

StatusMenu::StatusMenu(const QString& productLine) {
    lines_.product = addLine(menu_, productLine, false);
    lines_.status = addLine(menu_, QStringLiteral("正在启动学生端…"), false);
    menu_.addSeparator();
    lines_.hand = addLine(menu_, QStringLiteral("✋ 举手求助"), true);
    lines_.filesFolder = addLine(menu_, QStringLiteral("打开“课堂资料”文件夹"), true);
    menu_.addSeparator();
    lines_.connectNow = addLine(menu_, QStringLiteral("立即连接教师机"), true);
    menu_.addSeparator();
    lines_.permission = addLine(menu_, QString(), true);
    lines_.login = addLine(menu_, QStringLiteral("登录后自动启动"), true);
    lines_.login->setCheckable(true);
    lines_.configuration = addLine(menu_, QStringLiteral("打开配置文件位置"), true);
    menu_.addSeparator();
    lines_.quit = addLine(menu_, QStringLiteral("退出学生端"), true);
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::show() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(statusIcon(false));
        tray_->setContextMenu(&menu_);
        QObject::connect(tray_.get(), &QSystemTrayIcon::activated, &menu_,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger) menu_.popup(QCursor::pos());
                         });
        tray_->show();
        return;
    }
    // No tray on this desktop: a small window keeps every action within reach.
    window_ = std::make_unique<QWidget>();
    window_->setWindowTitle(lines_.product->text());
    window_->setWindowIcon(statusIcon(false));
    auto* layout = new QVBoxLayout(window_.get());
    auto* status = new QLabel(lines_.status->text());
    status->setObjectName(QStringLiteral("statusLabel"));
    QObject::connect(lines_.status, &QAction::changed, status,
                     [status, this] { status->setText(lines_.status->text()); });
    auto* button = new QPushButton(QStringLiteral("菜单…"));
    button->setMenu(&menu_);
    layout->addWidget(status);
    layout->addWidget(button);
    window_->resize(320, 96);
    window_->show();
}

void StatusMenu::setToolTip(const QString& text) {
    if (tray_) tray_->setToolTip(text);
    if (window_) window_->setToolTip(text);
}

void StatusMenu::updateAppearance(bool handRaised) {
    if (tray_) tray_->setIcon(statusIcon(handRaised));
    if (window_) window_->setWindowIcon(statusIcon(handRaised));
}

}  // namespace sonorvale::student
