/*
 * Builds the toast's card once, with fixed size and colours, and afterwards changes only the file
 * name. Clicks on the three buttons are passed to the onOpen, onReveal and onClose callbacks,
 * which the owner sets after construction; the window does not hide itself. The constructor lays
 * out the texts and buttons, and paintEvent draws the white card and its edge beneath them.
 */
#include "student/screens/cards/file_toast_window.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include "student/screens/style/tolma_button.hpp"
#include "student/screens/style/tolma_style.hpp"
#include "student/screens/window/x11_window_hints.hpp"

namespace sonorvale::student {
namespace {

constexpr qreal cornerRadius = 14;
// In 8-bit terms about (11, 99, 199); nameInk below is about (16, 32, 51).
const QColor accent = QColor::fromRgbF(0.043f, 0.388f, 0.78f);
const QColor nameInk = QColor::fromRgbF(0.063f, 0.125f, 0.2f);

// Plain text keeps a file name containing something like "<b>" from being read as markup by
// QLabel's automatic format detection. The colour goes into a copy of the label's own palette, so
// the other roles stay as they were.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, color);
    result->setPalette(palette);
    return result;
}

TolmaButton* button(TolmaButton::Kind kind, const QString& text, QWidget* parent) {
    auto* result = new TolmaButton(kind, text, parent);
    result->setFont(TolmaStyle::systemFont(13, QFont::Medium));
    result->setPadding({12, 4, 12, 4});
    result->setCornerRadius(7);
    // Without a focus policy, clicking or tabbing never moves keyboard focus to the button, in
    // keeping with a window that does not accept focus.
    result->setFocusPolicy(Qt::NoFocus);
    return result;
}

// Calling an empty std::function throws, and the callbacks stay empty until the owner fills them
// in.
void call(const std::function<void()>& callback) {
    if (callback) callback();
}

}  // namespace

FileToastWindow::FileToastWindow(bool translucent)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    X11WindowHints::keepOffTaskbar(*this);
    X11WindowHints::announceAsNotification(*this);
    setWindowTitle(QStringLiteral("收到教师下发的课堂资料"));
    setFixedSize(cardSize);
    // The card is white in both appearances; its texts and buttons use the light palette.
    QPalette light = palette();
    light.setColor(QPalette::Window, Qt::white);
    light.setColor(QPalette::WindowText, nameInk);
    setPalette(light);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 12);
    column->setSpacing(6);
    column->addWidget(label(QStringLiteral("📥 收到教师下发的课堂资料"),
                            TolmaStyle::systemFont(12, QFont::Bold), accent, this));
    name_ = label({}, TolmaStyle::systemFont(14, QFont::DemiBold), nameInk, this);
    // The 310 pixels fit into the 324 that the side margins leave of the card (356 - 2 * 16).
    // setFileName shortens to the same width, so a shortened name is not cut off by the label.
    name_->setMaximumWidth(nameMaxWidth);
    column->addWidget(name_);
    column->addStretch();

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    open_ = button(TolmaButton::Kind::primary, QStringLiteral("打开文件"), this);
    open_->setTint(accent);
    reveal_ = button(TolmaButton::Kind::secondary, QStringLiteral("在文件管理器中显示"), this);
    row->addWidget(open_);
    row->addWidget(reveal_);
    row->addStretch();
    column->addLayout(row);

    close_ = new TolmaButton(TolmaButton::Kind::plain, QStringLiteral("✕"), this);
    close_->setFont(TolmaStyle::systemFont(12, QFont::Bold));
    close_->setPadding({5, 1, 5, 1});
    close_->setCornerRadius(5);
    close_->setFocusPolicy(Qt::NoFocus);
    close_->setToolTip(QStringLiteral("关闭"));
    const QSize closeSize = close_->sizeHint();
    // The close button is outside the layout and placed by hand, 10 pixels from the top and right
    // edges. With a 24 pixel wide size hint, x is 356 - 10 - 24 = 322. The font and padding have
    // to be set before the hint is read.
    close_->setGeometry(cardSize.width() - 10 - closeSize.width(), 10, closeSize.width(),
                        closeSize.height());

    QObject::connect(open_, &QAbstractButton::clicked, this, [this] { call(onOpen); });
    QObject::connect(reveal_, &QAbstractButton::clicked, this, [this] { call(onReveal); });
    QObject::connect(close_, &QAbstractButton::clicked, this, [this] { call(onClose); });

    // A mask is all or nothing for each pixel, so it serves only when there is no translucency.
    // Computing it once is enough because the window's size is fixed.
    if (!translucent) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

void FileToastWindow::setFileName(const QString& name) {
    // The width is measured with the label's own font, so the font must be set before this runs.
    // The tooltip keeps the full name.
    name_->setText(name_->fontMetrics().elidedText(name, Qt::ElideMiddle, nameMaxWidth));
    name_->setToolTip(name + QStringLiteral("\n已保存至 桌面/课堂资料"));
}

QString FileToastWindow::shownName() const {
    return name_->text();
}

void FileToastWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal border = 1.5;
    // A pen is centred on its path, so the rectangle moves in by half the pen's width, 0.75
    // pixels, to keep the whole 1.5 pixel edge inside the window.
    const QRectF card = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QColor edge = accent;
    edge.setAlphaF(0.32f);
    painter.setPen(QPen(edge, border));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(card, cornerRadius, cornerRadius);
}

}  // namespace sonorvale::student
