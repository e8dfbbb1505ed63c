/*
 * Lays out the reminder as a column of header, message, countdown row and button, and draws the
 * surface behind it. Everything variable arrives through setModel, which writes the text, the bar
 * and the counter and then adapts the height; the width never changes. The card does not count
 * time itself, and a click on its button only calls onDismiss.
 */
#include "student/screens/cards/reminder_card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "student/screens/cards/countdown_bar.hpp"
#include "student/screens/style/symbol_label.hpp"
#include "student/screens/style/tolma_button.hpp"
#include "student/screens/style/tolma_style.hpp"
#include "student/screens/style/wrapping_label.hpp"

namespace sonorvale::student {
namespace {
constexpr int paddingX = 30;
constexpr int paddingY = 22;
constexpr int spacing = 12;
}  // namespace

ReminderCard::ReminderCard(bool translucent, QWidget* parent)
    : QWidget(parent), translucent_(translucent) {
    // The accent is picked once from the palette at construction and used for both the bell and
    // the title.
    const bool dark = TolmaStyle::prefersDark(palette());
    const QColor accent = TolmaStyle::color(Tolma::blue, dark);
    // The widget is 520 + 2 * 24 = 568 pixels wide, because the margin for the shadow belongs to
    // it. Layout margins of 24 + 30 on each side leave 460 pixels for content, enough for the 440
    // pixel message and the 360 pixel countdown row.
    setFixedWidth(cardWidth + 2 * outerMargin);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(outerMargin + paddingX, outerMargin + paddingY,
                               outerMargin + paddingX, outerMargin + paddingY);
    column->setSpacing(spacing);

    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->addStretch();
    // The bell takes the same scaled size as the title's font, so the two stay matched when the
    // scale changes.
    const int headerSize = TolmaStyle::scaledSize(11);
    header->addWidget(new SymbolLabel(TolmaSymbol::bell, headerSize, accent, this));
    auto* title = new QLabel(QStringLiteral("课堂提醒"), this);
    title->setFont(TolmaStyle::scaledSystemFont(11, QFont::Bold));
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, accent);
    title->setPalette(titlePalette);
    header->addWidget(title);
    header->addStretch();
    column->addLayout(header);

    message_ = new WrappingLabel(this);
    message_->setFont(TolmaStyle::scaledSystemFont(24, QFont::Bold));
    message_->setAlignment(Qt::AlignHCenter);
    message_->setBalanced(true);
    message_->setMaximumWidth(messageMaxWidth);
    column->addWidget(message_, 0, Qt::AlignHCenter);

    auto* row = new QWidget(this);
    row->setFixedWidth(rowWidth);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 4, 0, 0);
    rowLayout->setSpacing(10);
    bar_ = new CountdownBar(row);
    // The stretch factor 1 gives the bar all the width that the counter does not need.
    rowLayout->addWidget(bar_, 1, Qt::AlignVCenter);
    counter_ = new QLabel(row);
    counter_->setFont(TolmaStyle::scaledSystemFont(11, QFont::Medium));
    QPalette counterPalette = counter_->palette();
    counterPalette.setColor(QPalette::WindowText, TolmaStyle::secondaryInk(palette()));
    counter_->setPalette(counterPalette);
    counter_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Room for "10 秒" so the bar keeps its length while the digits change.
    counter_->setMinimumWidth(counter_->fontMetrics().horizontalAdvance(QStringLiteral("00 秒")));
    rowLayout->addWidget(counter_, 0, Qt::AlignVCenter);
    column->addWidget(row, 0, Qt::AlignHCenter);

    dismissButton_ = new TolmaButton(TolmaButton::Kind::secondary, QStringLiteral("知道了"), this);
    dismissButton_->setPadding({26, 7, 26, 7});
    QObject::connect(dismissButton_, &QAbstractButton::clicked, this, [this] {
        // onDismiss is looked up at the time of the click, so the owner may set or replace it
        // after construction.
        if (onDismiss) onDismiss();
    });
    column->addSpacing(2);
    column->addWidget(dismissButton_, 0, Qt::AlignHCenter);

    // The default model shows a full bar and 3 seconds with an empty message. This has to come
    // after all the children exist, since setModel writes to each of them.
    setModel({});
}

void ReminderCard::setModel(const ReminderModel& model) {
    message_->setText(model.message);
    bar_->setFraction(model.fraction);
    counter_->setText(QStringLiteral("%1 秒").arg(model.secondsLeft));
    // The height follows the text, so it is worked out after the new message is set. A window
    // around the card has to be fitted separately afterwards, as ReminderWindow::fitToContent
    // does.
    resize(width(), fittingHeight());
}

int ReminderCard::fittingHeight() const {
    // QWidget passes this question to the layout, which takes the wrapping of the message into
    // account. It would answer -1 if no item in the layout had a height that depends on its width.
    return heightForWidth(width());
}

QRectF ReminderCard::cardRect() const {
    return QRectF(rect()).adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin);
}

QString ReminderCard::counterText() const {
    return counter_->text();
}
QString ReminderCard::messageText() const {
    return message_->text();
}

void ReminderCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The shadow is painted first so that the glass surface lies over it. Its size is 24 - 4 = 20,
    // a little less than the margin around the card.
    if (translucent_)
        TolmaStyle::paintCardShadow(painter, cardRect(), cornerRadius, outerMargin - 4);
    TolmaStyle::paintGlass(painter, cardRect(), cornerRadius, palette(), translucent_);
}

}  // namespace sonorvale::student
