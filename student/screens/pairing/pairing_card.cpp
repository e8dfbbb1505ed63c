/*
 * Presents a pairing model as a card and writes what the student types back into it. Edits,
 * buttons and keys go to the model, and refresh() copies the model's state into the widgets, from
 * the labels to the enabled states and the card's height. The card does not subscribe to the
 * model, so a change made elsewhere appears only after a call to refresh(). The field handlers
 * listen to textEdited, which setText() does not emit, so refreshing cannot loop back into the
 * model.
 */
#include "student/screens/pairing/pairing_card.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "student/platform/qt_strings.hpp"
#include "student/screens/style/tolma_button.hpp"
#include "student/screens/style/tolma_style.hpp"
#include "student/screens/style/wrapping_label.hpp"

namespace sonorvale::student {

namespace {

constexpr int badgeSide = 34;

// The families are tried in order, the last one supplying Chinese glyphs that the monospaced fonts
// lack; the style hint helps Qt choose when none is installed.
QFont monospaced(qreal size, QFont::Weight weight = QFont::Normal) {
    QFont font = TolmaStyle::scaledSystemFont(size, weight);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                      QStringLiteral("monospace"), QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Starts from the widget's own palette, so its other colours stay; WindowText is the role a QLabel
// draws its text in.
void setInk(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

QLabel* caption(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(TolmaStyle::scaledSystemFont(12, QFont::Medium));
    setInk(label, TolmaStyle::secondaryInk(parent->palette()));
    return label;
}

// The brand badge beside the title.
class Badge : public QWidget {
  public:
    // Four pixels taller than the square the badge is painted into, which sits at the top.
    explicit Badge(QWidget* parent) : QWidget(parent) { setFixedSize(badgeSide, badgeSide + 4); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        TolmaStyle::paintBrandBadge(painter, QRectF(0, 0, badgeSide, badgeSide),
                                    TolmaSymbol::personShield);
    }
};

// The code field: centred digits, and its placeholder "000000" shown also while it has the
// keyboard, which a centred field of Qt's hides (the card gives it the keyboard at once).
class CodeField : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;

  protected:
    void paintEvent(QPaintEvent* event) override {
        QLineEdit::paintEvent(event);
        // Qt draws the placeholder itself while the field has no focus; painting it here as well
        // would double it.
        if (!text().isEmpty() || !hasFocus() || placeholderText().isEmpty()) return;
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(QPalette::PlaceholderText));
        QStyleOptionFrame option;
        initStyleOption(&option);
        // The style's contents rectangle takes the frame and the style sheet's padding into
        // account, so the placeholder is centred in the area where the typed digits appear.
        const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
        painter.drawText(area, Qt::AlignCenter, placeholderText());
    }
};

}  // namespace

PairingCard::PairingCard(PairingModel& model, bool translucent, QWidget* parent)
    : QWidget(parent), model_(model), translucent_(translucent) {
    // 390 + 2 * 18 = 426 pixels: the widget includes the margin around the visible card. The
    // column's margins of 38 then leave 350 for the content.
    setFixedWidth(cardWidth + 2 * outerMargin);
    const QColor secondary = TolmaStyle::secondaryInk(palette());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(outerMargin + padding, outerMargin + padding, outerMargin + padding,
                               outerMargin + padding);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new Badge(this), 0, Qt::AlignTop);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    auto* title = new QLabel(QStringLiteral("教师机请求配对"), this);
    title->setFont(TolmaStyle::scaledSystemFont(15, QFont::DemiBold));
    titles->addWidget(title);
    subtitle_ = new QLabel(this);
    subtitle_->setFont(monospaced(11.5));
    setInk(subtitle_, secondary);
    subtitle_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titles->addWidget(subtitle_);
    header->addLayout(titles, 1);
    column->addLayout(header);

    instruction_ = new WrappingLabel(this);
    instruction_->setFont(TolmaStyle::scaledSystemFont(12));
    setInk(instruction_, secondary);
    column->addWidget(instruction_);

    error_ = new WrappingLabel(this);
    error_->setFont(TolmaStyle::scaledSystemFont(12, QFont::Medium));
    setInk(error_, TolmaStyle::color(Tolma::red, TolmaStyle::prefersDark(palette())));
    column->addWidget(error_);

    const QString style = TolmaStyle::textFieldStyleSheet(palette());
    auto* codeRow = new QVBoxLayout;
    codeRow->setSpacing(6);
    codeRow->addWidget(caption(QStringLiteral("验证码"), this));
    code_ = new CodeField(this);
    QFont codeFont = monospaced(24, QFont::DemiBold);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 6);
    code_->setFont(codeFont);
    code_->setPlaceholderText(QStringLiteral("000000"));
    code_->setAlignment(Qt::AlignCenter);
    code_->setStyleSheet(style);
    code_->setInputMethodHints(Qt::ImhDigitsOnly);
    codeRow->addWidget(code_);
    column->addLayout(codeRow);

    auto* nameRow = new QVBoxLayout;
    nameRow->setSpacing(6);
    nameRow->addWidget(caption(QStringLiteral("给这台教师机起个名字"), this));
    name_ = new QLineEdit(this);
    name_->setFont(TolmaStyle::scaledSystemFont(13));
    name_->setPlaceholderText(QStringLiteral("例如 甲老师 Mac"));
    name_->setStyleSheet(style);
    nameRow->addWidget(name_);
    column->addLayout(nameRow);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch();
    later_ = new TolmaButton(TolmaButton::Kind::secondary, QStringLiteral("以后再说"), this);
    confirm_ = new TolmaButton(TolmaButton::Kind::primary, QStringLiteral("确认配对"), this);
    confirm_->setTint(TolmaStyle::color(Tolma::blue, TolmaStyle::prefersDark(palette())));
    // Tab reaches the buttons but a click does not focus them, so the keyboard stays in the field
    // being typed in.
    later_->setFocusPolicy(Qt::TabFocus);
    confirm_->setFocusPolicy(Qt::TabFocus);
    buttons->addWidget(later_);
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    QObject::connect(code_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The field is corrected here because the model may see no change: with "123456" kept, a
        // seventh digit is cut off again, setCode() returns early, and the field would go on
        // showing seven.
        model_.setCode(text.toStdString());
        // The field never holds more than the model kept (digits only, at most six).
        if (code_->text() != qs(model_.code)) code_->setText(qs(model_.code));
        refresh();
    });
    // Return works even while the confirm button is disabled; the model's canSubmit() check turns
    // away an incomplete code.
    QObject::connect(code_, &QLineEdit::returnPressed, this, [this] { model_.submit(); });
    QObject::connect(name_, &QLineEdit::returnPressed, this, [this] { model_.submit(); });
    // No refresh is needed, since nothing else on the card depends on the name.
    QObject::connect(name_, &QLineEdit::textEdited, this,
                     [this](const QString& text) { model_.name = text.toStdString(); });
    QObject::connect(later_, &QAbstractButton::clicked, this, [this] { model_.later(); });
    QObject::connect(confirm_, &QAbstractButton::clicked, this, [this] { model_.submit(); });
    // Fills the card from the model, which needs every widget above to exist.
    refresh();
}

void PairingCard::refresh() {
    subtitle_->setText(QStringLiteral("%1 · 识别码 %2").arg(qs(model_.host), qs(model_.identify)));
    instruction_->setText(
        QStringLiteral("请输入讲台投影上显示的 6 位验证码，%1 前有效。配对后这台教师机可向本机同屏"
                       "演示、下发资料、打开网页及执行下课关机。")
            .arg(qs(model_.expires)));
    error_->setText(model_.error ? qs(*model_.error) : QString());
    // A hidden line takes no room in the layout, so the card grows and shrinks with the error.
    error_->setVisible(model_.error.has_value());
    // setText() moves the cursor to the end, so equal text is left alone; otherwise each refresh
    // would disturb typing in the middle.
    if (code_->text() != qs(model_.code)) code_->setText(qs(model_.code));
    if (name_->text() != qs(model_.name)) name_->setText(qs(model_.name));
    const bool editable = !model_.busy && !model_.disabled;
    // Disabling the field took the keyboard from it; the student types the next try there.
    const bool regained = editable && !code_->isEnabled();
    // The comparison above has to precede this call, after which the field's earlier state is
    // lost.
    code_->setEnabled(editable);
    name_->setEnabled(editable);
    // The keyboard returns only on the change from disabled to enabled, so an ordinary refresh
    // does not pull it away from the name field.
    if (regained && isVisible()) code_->setFocus(Qt::OtherFocusReason);
    confirm_->setEnabled(model_.canSubmit());
    // Comes after the texts and the error's visibility are set, because the height depends on
    // both.
    resize(width(), fittingHeight());
}

int PairingCard::fittingHeight() const {
    // QWidget takes this from the layout, margins included, and gives -1 if no item in it ties its
    // height to its width.
    return heightForWidth(width());
}

QRectF PairingCard::cardRect() const {
    // In the 426 wide widget the card starts at 18 and is 390 wide.
    return QRectF(rect()).adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin);
}

QString PairingCard::errorText() const {
    return error_->text();
}

bool PairingCard::errorShown() const {
    // isHidden() reflects the line's own setting; isVisible() would also be false whenever the
    // card itself is not on screen.
    return !error_->isHidden();
}

void PairingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The shadow goes first so that the glass covers its inner part; an opaque card has none.
    if (translucent_)
        TolmaStyle::paintCardShadow(painter, cardRect(), cornerRadius, outerMargin - 4);
    TolmaStyle::paintGlass(painter, cardRect(), cornerRadius, palette(), translucent_);
}

void PairingCard::keyPressEvent(QKeyEvent* event) {
    // Escape does the same as the later button, and accepting it keeps the key from the parent.
    if (event->key() == Qt::Key_Escape) {
        model_.later();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace sonorvale::student
