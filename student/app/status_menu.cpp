/*
 * Builds one menu and shows it from whichever holder the desktop offers: a tray icon, or a small
 * window with a button. The setters change the menu lines and keep the status, tooltip and hand
 * state in members, so a holder created later starts with current values. show tries the tray
 * first and otherwise opens the window and looks again by timer. The move to the tray goes one
 * way: the window is destroyed, while the same menu_ and its actions carry on.
 */
#include "student/app/status_menu.hpp"

#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QTextDocument>
#include <QVBoxLayout>

namespace sonorvale::student {

namespace {

// A widget's tooltip is read as markup when it looks like markup; the status quotes the
// teacher, so the stand-in window's tooltip is escaped to show exactly its text.
QString asPlainToolTip(const QString& text) {
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

// The mark drawn at run time, so the program needs no image files: a rounded screen with
// "屏", and a hand beside it while the hand is raised.
QIcon statusIcon(bool handRaised) {
    QPixmap pixmap(64, 64);
    // A new pixmap has undefined contents; filling it first leaves the area around the rounded
    // shape transparent.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x1f, 0x6f, 0xeb));
    // The shape has no outline, but text is drawn with the pen, so a white one is set before the
    // characters.
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(4, 8, 56, 44), 10, 10);
    painter.setPen(Qt::white);
    QFont font = painter.font();
    // Two full-width characters at 26 pixels need roughly 52 of the 56 pixels available; at 32
    // they would need about 64.
    font.setPixelSize(handRaised ? 26 : 32);
    painter.setFont(font);
    painter.drawText(QRectF(4, 8, 56, 44), Qt::AlignCenter,
                     handRaised ? QStringLiteral("✋屏") : QStringLiteral("屏"));
    return QIcon(pixmap);
}

// The stand-in window for a desktop without a tray. It holds the only way to the menu, so
// closing it only minimises it.
class StandInWindow : public QWidget {
  protected:
    void closeEvent(QCloseEvent* event) override {
        // Only closing is refused; moveToTrayIfAvailable still removes the window by destroying
        // it.
        event->ignore();
        showMinimized();
    }
};

// A line with no action becomes a disabled label. The test for an empty function has to come
// before the function is moved into the connection.
QAction* addLine(QMenu& menu, const QString& title, std::function<void()> action = {}) {
    QAction* line = menu.addAction(title);
    line->setEnabled(static_cast<bool>(action));
    if (action) QObject::connect(line, &QAction::triggered, &menu, std::move(action));
    return line;
}

}  // namespace

StatusMenu::StatusMenu(const QString& productLine, Actions actions) {
    lines_.product = addLine(menu_, productLine);
    lines_.status = addLine(menu_, QStringLiteral("正在启动学生端…"));
    menu_.addSeparator();
    lines_.hand = addLine(menu_, QStringLiteral("✋ 举手求助"), std::move(actions.toggleHand));
    lines_.profile =
        addLine(menu_, QStringLiteral("设置座位号与姓名…"), std::move(actions.editProfile));
    lines_.filesFolder = addLine(menu_, QStringLiteral("打开“课堂资料”文件夹"),
                                 std::move(actions.openClassroomFolder));
    lines_.trustedTeachers =
        addLine(menu_, QStringLiteral("已信任的教师机…"), std::move(actions.showTrustedTeachers));
    menu_.addSeparator();
    lines_.connectNow =
        addLine(menu_, QStringLiteral("立即连接教师机"), std::move(actions.connectNow));
    lines_.update = addLine(menu_, QStringLiteral("检查版本更新…"), std::move(actions.checkUpdate));
    menu_.addSeparator();
    // Has no text until setInputControl supplies it.
    lines_.permission = addLine(menu_, QString(), std::move(actions.explainInputControl));
    lines_.login = addLine(menu_, QStringLiteral("登录后自动启动"), std::move(actions.toggleLogin));
    // Qt flips the check mark of a checkable line on each click, whatever the action achieves, so
    // setLoginItem has to be called afterwards to show the real state.
    lines_.login->setCheckable(true);
    lines_.configuration =
        addLine(menu_, QStringLiteral("打开配置文件位置"), std::move(actions.revealConfiguration));
    menu_.addSeparator();
    lines_.quit = addLine(menu_, QStringLiteral("退出学生端"), std::move(actions.quit));
}

StatusMenu::~StatusMenu() = default;

void StatusMenu::show() {
    if (moveToTrayIfAvailable()) return;
    showStandInWindow();
    trayRecheck_.setInterval(trayRecheckMs);
    QObject::connect(&trayRecheck_, &QTimer::timeout, this, [this] {
        if (moveToTrayIfAvailable()) trayRecheck_.stop();
    });
    trayRecheck_.start();
}

// Does nothing but return true once the tray is in use, so the timer and other callers may repeat
// it.
bool StatusMenu::moveToTrayIfAvailable() {
    if (tray_) return true;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    // The window's button does not own menu_, so the menu outlives it and can go to the tray icon.
    window_.reset();
    showTray();
    return true;
}

void StatusMenu::showTray() {
    // The setters may have run before there was a tray, so the icon and tooltip start from the
    // stored state.
    tray_ = std::make_unique<QSystemTrayIcon>(statusIcon(handRaised_));
    tray_->setContextMenu(&menu_);
    tray_->setToolTip(toolTip_);
    QObject::connect(tray_.get(), &QSystemTrayIcon::activated, &menu_,
                     [this](QSystemTrayIcon::ActivationReason reason) {
                         // Qt opens a context menu by itself only for the secondary click; this
                         // opens it for a plain click too. popup returns at once instead of
                         // waiting for a choice.
                         if (reason == QSystemTrayIcon::Trigger) menu_.popup(QCursor::pos());
                     });
    tray_->show();
}

void StatusMenu::showStandInWindow() {
    // No tray on this desktop: a small window keeps every action within reach.
    window_ = std::make_unique<StandInWindow>();
    window_->setWindowTitle(lines_.product->text());
    window_->setWindowIcon(statusIcon(handRaised_));
    window_->setToolTip(asPlainToolTip(toolTip_));
    auto* layout = new QVBoxLayout(window_.get());
    auto* status = new QLabel(status_);
    status->setObjectName(QStringLiteral("statusLabel"));
    status->setTextFormat(Qt::PlainText);  // status lines quote the teacher: never markup
    // The label is the connection's context, so the connection ends with the window. It shows
    // status_ and not the line's text, in which each "&" is doubled.
    QObject::connect(lines_.status, &QAction::changed, status,
                     [status, this] { status->setText(status_); });
    auto* button = new QPushButton(QStringLiteral("菜单…"));
    button->setMenu(&menu_);
    layout->addWidget(status);
    layout->addWidget(button);
    window_->resize(320, 96);
    window_->show();
}

void StatusMenu::setStatus(const std::string& text) {
    status_ = QString::fromStdString(text);
    // A menu line reads "&" as the mark of its shortcut key; the teacher's "R&D" stays "R&D".
    lines_.status->setText(QString(status_).replace(QLatin1Char('&'), QStringLiteral("&&")));
    // There is only one arg call, so a "%1" inside the status is shown as it is and not replaced.
    toolTip_ = QStringLiteral("澄岚课堂同屏学生端：%1").arg(status_);
    if (tray_) tray_->setToolTip(toolTip_);
    if (window_) window_->setToolTip(asPlainToolTip(toolTip_));
}

void StatusMenu::setHandRaised(bool raised) {
    // Stored even when no holder exists yet; showTray and showStandInWindow draw their first icon
    // from it.
    handRaised_ = raised;
    lines_.hand->setText(raised ? QStringLiteral("✋ 已举手（点击取消）")
                                : QStringLiteral("✋ 举手求助"));
    updateIcon();
}

void StatusMenu::setProfile(const std::optional<std::string>& display) {
    lines_.profile->setText(
        display ? QStringLiteral("学生：%1（点击修改）").arg(QString::fromStdString(*display))
                : QStringLiteral("设置座位号与姓名…"));
}

void StatusMenu::setLoginItem(bool enabled, bool lockedByRoom) {
    lines_.login->setChecked(enabled);
    lines_.login->setText(lockedByRoom ? QStringLiteral("登录后自动启动（机房策略已锁定）")
                                       : QStringLiteral("登录后自动启动"));
    lines_.login->setEnabled(!lockedByRoom);
}

// With `explains` false the line is only a statement and cannot be clicked.
void StatusMenu::setInputControl(const QString& line, bool explains) {
    lines_.permission->setText(line);
    lines_.permission->setEnabled(explains);
}

void StatusMenu::setQuitAllowed(bool allowed) {
    lines_.quit->setEnabled(allowed);
}

// Before show neither holder exists, and afterwards there is one of the two, never both.
void StatusMenu::updateIcon() {
    if (tray_) tray_->setIcon(statusIcon(handRaised_));
    if (window_) window_->setWindowIcon(statusIcon(handRaised_));
}

}  // namespace sonorvale::student
