/*
 * Lays out the emergency-unlock panel and passes its input on through two callbacks. Return in the
 * field and a click on the confirm button both reach submit(), while Escape and the cancel button
 * both reach onCancel. The panel never judges a password itself: whoever receives onSubmit answers
 * a wrong one with showWrongPassword(), which keeps the panel open for the next try.
 */
#include "student/screens/lock/unlock_panel.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace sonorvale::student {
namespace {

constexpr qreal panelRadius = 18;
constexpr qreal panelBorderWidth = 1.5;
const QColor panelBorder = QColor::fromRgbF(0.043f, 0.388f, 0.78f, 0.35f);

const QString hintText = QStringLiteral("请输入教师解锁密码（按 Esc 返回演示）");
const QString wrongText = QStringLiteral("教师密码不正确，仍保持演示状态。");

// Each of these replaces the label's whole style sheet, so both have to carry everything the hint
// needs beyond its font.
const QString hintStyle = QStringLiteral("color: rgb(99, 115, 140);");
const QString wrongStyle = QStringLiteral("color: rgb(224, 49, 43);");

const QString fieldStyle = QStringLiteral(
    "QLineEdit { background: rgb(246, 248, 251); color: rgb(16, 32, 51);"
    " border: 1px solid rgb(201, 211, 224); border-radius: 8px; padding: 0 10px; }"
    "QLineEdit:focus { background: white; border: 1.5px solid rgb(11, 99, 199); }");
const QString cancelStyle = QStringLiteral(
    "QPushButton { background: white; color: rgb(16, 32, 51);"
    " border: 1px solid rgb(201, 211, 224); border-radius: 8px; padding: 0 18px; }"
    "QPushButton:hover { background: rgb(243, 246, 250); }"
    "QPushButton:pressed { background: rgb(232, 237, 244); }");
const QString confirmStyle = QStringLiteral(
    "QPushButton { background: rgb(11, 99, 199); color: white; border: none;"
    " border-radius: 8px; padding: 0 18px; }"
    "QPushButton:hover { background: rgb(20, 112, 214); }"
    "QPushButton:pressed { background: rgb(8, 82, 166); }");

// Works on a copy of the base font, so family and other traits stay as the panel has them; pixel
// sizes keep the text in step with the fixed pixel sizes of the field and buttons.
QFont pixelFont(const QFont& base, int pixels, QFont::Weight weight) {
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

}  // namespace

UnlockPanel::UnlockPanel(QWidget* parent)
    : QWidget(parent),
      hint_(new QLabel(hintText, this)),
      field_(new QLineEdit(this)),
      cancel_(new QPushButton(QStringLiteral("返回"), this)),
      confirm_(new QPushButton(QStringLiteral("确认解锁"), this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // With the width fixed, only the height follows the content. The side margins of 26 leave 340
    // - 52 = 288 pixels, enough for the 240 wide field; the hint wraps within them.
    setFixedWidth(panelWidth);

    auto* title = new QLabel(QStringLiteral("🔒 教师紧急解锁"), this);
    title->setFont(pixelFont(font(), 18, QFont::Bold));
    title->setStyleSheet(QStringLiteral("color: rgb(16, 32, 51);"));
    title->setAlignment(Qt::AlignCenter);

    hint_->setFont(pixelFont(font(), 13, QFont::Normal));
    hint_->setStyleSheet(hintStyle);
    hint_->setAlignment(Qt::AlignCenter);
    hint_->setWordWrap(true);

    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(QStringLiteral("输入教师解锁密码"));
    field_->setFixedSize(240, 34);
    field_->setFont(pixelFont(font(), 14, QFont::Normal));
    field_->setStyleSheet(fieldStyle);
    // Leaves the field without its right-click editing menu.
    field_->setContextMenuPolicy(Qt::NoContextMenu);

    const QFont buttonFont = pixelFont(font(), 14, QFont::Medium);
    for (auto [button, style] :
         {std::pair{cancel_, cancelStyle}, std::pair{confirm_, confirmStyle}}) {
        button->setFont(buttonFont);
        button->setStyleSheet(style);
        button->setFixedHeight(32);
        button->setMinimumWidth(100);
        button->setCursor(Qt::PointingHandCursor);
        button->setFocusPolicy(Qt::NoFocus);  // Tab stays in the field; Return and Esc act
    }

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    // Equal stretches on both sides keep the two buttons centred at their own widths.
    buttons->addStretch();
    buttons->addWidget(cancel_);
    buttons->addWidget(confirm_);
    buttons->addStretch();

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(26, 22, 26, 22);
    stack->setSpacing(12);
    stack->addWidget(title);
    stack->addWidget(hint_);
    stack->addWidget(field_, 0, Qt::AlignHCenter);
    stack->addSpacing(2);
    stack->addLayout(buttons);

    QObject::connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
    QObject::connect(confirm_, &QPushButton::clicked, this, [this] { submit(); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] {
        // Checked at the click, not here, so the owner may set or replace the callback after
        // construction.
        if (onCancel) onCancel();
    });
    // Gives the panel its size before a parent centres it; LockWindow::arrange() repeats this when
    // it places the panel.
    adjustSize();
}

void UnlockPanel::showWrongPassword() {
    hint_->setText(wrongText);
    hint_->setStyleSheet(wrongStyle);
    // Only the text goes: the keyboard focus stays where it was, so the next try can be typed at
    // once.
    field_->clear();
}

void UnlockPanel::focusPassword() {
    field_->setFocus(Qt::OtherFocusReason);
}

void UnlockPanel::submit() {
    // The text is passed as typed, even when empty, and stays in the field until
    // showWrongPassword() clears it.
    if (onSubmit) onSubmit(field_->text());
}

void UnlockPanel::keyPressEvent(QKeyEvent* event) {
    // The line edit leaves Escape unhandled, so the key reaches the panel from the field too.
    // Returning without the base class keeps the event accepted, and it does not travel on to the
    // window behind.
    if (event->key() == Qt::Key_Escape) {
        if (onCancel) onCancel();
        return;
    }
    // Return is the field's (returnPressed), which keeps the focus: the buttons take none.
    QWidget::keyPressEvent(event);
}

void UnlockPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(panelBorder, panelBorderWidth));
    painter.setBrush(Qt::white);
    // Half the border's width, 0.75, keeps the outer half of the stroke from being cut off at the
    // widget's edge.
    const qreal inset = panelBorderWidth / 2;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), panelRadius,
                            panelRadius);
}

}  // namespace sonorvale::student
