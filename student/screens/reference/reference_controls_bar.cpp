/*
 * Lays out the viewer's zoom controls on a glass capsule and forwards each click to its optional
 * callback. The bar does no zooming itself: the owner acts on the callback and hands the new text
 * back through setZoomText. The widget is larger than the capsule it paints, and both the layout
 * margins and paintEvent count on shadowMargin for that room, so they must change together.
 */
#include "student/screens/reference/reference_controls_bar.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "student/screens/style/tolma_button.hpp"
#include "student/screens/style/tolma_style.hpp"

namespace sonorvale::student {
namespace {

constexpr QSize iconButtonSize{26, 22};
// Room around the capsule for its shadow over the picture.
constexpr int shadowMargin = 4;

TolmaButton* iconButton(TolmaSymbol symbol, const QString& help, QWidget* parent) {
    auto* button = new TolmaButton(symbol, iconButtonSize, TolmaStyle::scaledSize(13), parent);
    button->setToolTip(help);
    // Keeps clicks and the Tab key from moving the keyboard focus to the button.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

TolmaButton* textButton(const QString& text, QWidget* parent) {
    auto* button = new TolmaButton(TolmaButton::Kind::plain, text, parent);
    button->setFont(TolmaStyle::scaledSystemFont(12, QFont::Medium));
    button->setPadding({8, 2, 8, 2});
    button->setCornerRadius(6);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QWidget* divider(QWidget* parent) {
    auto* line = new QWidget(parent);
    line->setFixedSize(1, 16);
    // A plain widget draws no background of its own; with this it is filled with the palette's
    // Window colour, which is set below to the faint ink.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    QColor color = TolmaStyle::ink(palette);
    color.setAlphaF(0.16f);
    palette.setColor(QPalette::Window, color);
    line->setPalette(palette);
    return line;
}

void call(const std::function<void()>& callback) {
    // Calling an empty std::function throws, so a callback the owner has not set is skipped.
    if (callback) callback();
}

}  // namespace

ReferenceControlsBar::ReferenceControlsBar(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10 + shadowMargin, 5 + shadowMargin, 10 + shadowMargin,
                            5 + shadowMargin);
    row->setSpacing(4);

    zoomOut_ = iconButton(TolmaSymbol::zoomOut, QStringLiteral("缩小"), this);
    zoomText_ = new QLabel(QStringLiteral("适应窗口"), this);
    zoomText_->setFont(TolmaStyle::scaledSystemFont(12));
    zoomText_->setAlignment(Qt::AlignCenter);
    // Wide enough for the longest usual text, so the buttons beside it stay put when it changes to
    // a percentage. The font has to be set before this measurement: a text 48 wide gives max(64,
    // 56) = 64, one 70 wide gives 78.
    zoomText_->setMinimumWidth(
        std::max(64, zoomText_->fontMetrics().horizontalAdvance(QStringLiteral("适应窗口")) + 8));
    zoomIn_ = iconButton(TolmaSymbol::zoomIn, QStringLiteral("放大"), this);
    fit_ = textButton(QStringLiteral("适应"), this);
    actual_ = textButton(QStringLiteral("1:1"), this);
    reveal_ = iconButton(TolmaSymbol::folder,
                         QStringLiteral("在文件管理器中显示（已保存到桌面“课堂资料”）"), this);

    row->addWidget(zoomOut_);
    row->addWidget(zoomText_);
    row->addWidget(zoomIn_);
    row->addSpacing(4);
    row->addWidget(divider(this));
    row->addSpacing(4);
    row->addWidget(fit_);
    row->addWidget(actual_);
    row->addSpacing(4);
    row->addWidget(divider(this));
    row->addSpacing(4);
    row->addWidget(reveal_);

    QObject::connect(zoomIn_, &QAbstractButton::clicked, this, [this] { call(onZoomIn); });
    QObject::connect(zoomOut_, &QAbstractButton::clicked, this, [this] { call(onZoomOut); });
    QObject::connect(fit_, &QAbstractButton::clicked, this, [this] { call(onFit); });
    QObject::connect(actual_, &QAbstractButton::clicked, this, [this] { call(onActual); });
    QObject::connect(reveal_, &QAbstractButton::clicked, this, [this] { call(onReveal); });
    // The bar keeps to its size hint and does not stretch; whoever holds it decides the position.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ReferenceControlsBar::setZoomText(const QString& text) {
    zoomText_->setText(text);
}

QString ReferenceControlsBar::zoomText() const {
    return zoomText_->text();
}

void ReferenceControlsBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Shifted up by one pixel, which leaves 3 above and 5 below for the shadow: in a widget 40
    // high the capsule runs from 3 to 35, with a radius of 16.
    const QRectF capsule =
        QRectF(rect()).adjusted(shadowMargin, shadowMargin - 1, -shadowMargin, -shadowMargin - 1);
    // The shadow goes first so that the glass is painted over it.
    TolmaStyle::paintCardShadow(painter, capsule, capsule.height() / 2, shadowMargin);
    TolmaStyle::paintGlass(painter, capsule, capsule.height() / 2, palette(), false);
}

}  // namespace sonorvale::student
