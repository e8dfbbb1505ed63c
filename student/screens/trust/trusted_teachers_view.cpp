/*
 * Draws the model's state as a note above either a centred placeholder or a scrolling panel of
 * rows. The constructor builds the fixed frame once, while refresh() throws the rows away and
 * makes them again from `entries`. Buttons and the rename field call the model, and the rows
 * change only when refresh() is called again, so no handler edits a row itself. Text being typed
 * is kept in the model, which lets it survive a rebuild.
 */
#include "student/screens/trust/trusted_teachers_view.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "student/platform/qt_strings.hpp"
#include "student/screens/style/tolma_button.hpp"
#include "student/screens/style/tolma_style.hpp"
#include "student/screens/style/wrapping_label.hpp"

namespace sonorvale::student {

namespace {

// Works on a copy of the widget's palette and sets it back, so the other colour roles keep their
// values.
void setInk(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

// Qt tries the families in order. The last one supplies the Chinese glyphs of "识别码" and "添加于"
// where the fixed-width fonts have none; the style hint steers the choice if no family is
// installed.
QFont monospaced(qreal size) {
    QFont font = TolmaStyle::scaledSystemFont(size);
    font.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono"),
                      QStringLiteral("monospace"), QStringLiteral("Noto Sans CJK SC")});
    font.setStyleHint(QFont::Monospace);
    return font;
}

TolmaButton* smallButton(TolmaButton::Kind kind, const QString& text, QWidget* parent) {
    auto* button = new TolmaButton(kind, text, parent);
    button->setPadding({8, 4, 8, 4});
    button->setCornerRadius(7);
    return button;
}

// The rounded panel the rows stand on.
class ListPanel : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = TolmaStyle::prefersDark(palette());
        painter.setPen(QPen(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 26), 1));
        painter.setBrush(dark ? QColor(255, 255, 255, 14) : QColor(255, 255, 255, 190));
        // A pen one unit wide is centred on its path, so the half-unit inset keeps the border
        // inside the widget and on whole pixels: at a width of 100 the path runs from 0.5 to 99.5
        // and the left edge covers 0 to 1.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

QFrame* divider(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    // The line is nothing but its background, so without this the Window colour set below would
    // not be painted.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, TolmaStyle::prefersDark(parent->palette())
                                           ? QColor(255, 255, 255, 28)
                                           : QColor(0, 0, 0, 22));
    line->setPalette(palette);
    return line;
}

}  // namespace

TrustedTeachersView::TrustedTeachersView(TrustedTeachersModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setAutoFillBackground(true);
    const int margin = TolmaStyle::scaledSize(14);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(TolmaStyle::scaledSize(12));

    note_ = new WrappingLabel(this);
    note_->setFont(TolmaStyle::scaledSystemFont(12));
    setInk(note_, TolmaStyle::secondaryInk(palette()));
    column->addWidget(note_);

    // The placeholder and the scroll area both have stretch 1. refresh() shows exactly one of
    // them, and that one gets all the height left below the note.
    empty_ = new QLabel(QStringLiteral("还没有信任任何教师机"), this);
    empty_->setFont(TolmaStyle::scaledSystemFont(13));
    static_cast<QLabel*>(empty_)->setAlignment(Qt::AlignCenter);
    setInk(empty_, TolmaStyle::secondaryInk(palette()));
    column->addWidget(empty_, 1);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width, so rows are laid out to fit it and the horizontal
    // bar can stay off.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new ListPanel(holder);
    rows_ = new QVBoxLayout(panel);
    rows_->setContentsMargins(0, 2, 0, 2);
    rows_->setSpacing(0);
    holderLayout->addWidget(panel);
    // Takes up the spare height, so a short list keeps its panel at the top instead of stretching
    // the rows.
    holderLayout->addStretch(1);
    // The scroll area takes ownership of the holder. QScrollArea wants the layout in place before
    // this call.
    scroll_->setWidget(holder);
    column->addWidget(scroll_, 1);

    // Comes last because it uses the note, the placeholder, the scroll area and the row layout
    // made above.
    refresh();
}

void TrustedTeachersView::refresh() {
    note_->setText(qs(model_.note()));
    // The field belongs to a row that is about to go; makeRow() sets the pointer again if an entry
    // is still being renamed.
    renameField_ = nullptr;
    // The old rows leave the view at once; they are deleted later because a click on one of
    // their buttons may be what asked for this refresh.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt() hands the item over to the caller, and deleting a layout item does not delete
        // its widget, hence the separate steps above.
        delete item;
    }
    const bool empty = model_.entries.empty();
    empty_->setVisible(empty);
    scroll_->setVisible(!empty);
    for (std::size_t at = 0; at < model_.entries.size(); ++at) {
        // Dividers stand only between rows: three entries give two. The view is just the first
        // parent, since adding a widget to `rows_` moves it to the panel.
        if (at > 0) rows_->addWidget(divider(this));
        rows_->addWidget(makeRow(model_.entries[at]));
    }
    // Each rebuild makes a new field, so the focus has to be given again, once the row is in the
    // layout.
    if (renameField_) renameField_->setFocus(Qt::OtherFocusReason);
}

// Builds one row, in its editing or its plain form, and leaves it to the caller to add to the
// layout. In the editing form it also sets `renameField_`, which refresh() relies on.
QWidget* TrustedTeachersView::makeRow(const TrustedTeacher& entry) {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(TolmaStyle::scaledSize(12), TolmaStyle::scaledSize(8),
                               TolmaStyle::scaledSize(12), TolmaStyle::scaledSize(8));
    layout->setSpacing(TolmaStyle::scaledSize(10));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // An empty `editingKey` equals no key, so all rows are plain while nothing is being renamed.
    const bool editing = model_.editingKey == entry.Key;
    if (editing) {
        renameField_ = new QLineEdit(row);
        renameField_->setFont(TolmaStyle::scaledSystemFont(13));
        renameField_->setPlaceholderText(QStringLiteral("教师机名称"));
        renameField_->setStyleSheet(TolmaStyle::textFieldStyleSheet(palette()));
        renameField_->setText(qs(model_.editingName));
        // Stores the typed text without firing onChanged; a rebuild on each key press would
        // replace the field under the cursor. With `row` as context, the connection ends when the
        // row is deleted.
        QObject::connect(renameField_, &QLineEdit::textEdited, row,
                         [this](const QString& text) { model_.editingName = text.toStdString(); });
        QObject::connect(renameField_, &QLineEdit::returnPressed, row,
                         [this] { model_.commitRename(); });
        texts->addWidget(renameField_);
    } else {
        QString title = qs(entry.Name);
        if (model_.isCurrent(entry)) title += QStringLiteral("（当前连接）");
        auto* name = new QLabel(title, row);
        name->setTextFormat(Qt::PlainText);  // a teacher's name, never markup
        name->setFont(TolmaStyle::scaledSystemFont(13, QFont::Medium));
        texts->addWidget(name);
    }
    auto* detail = new QLabel(qs(TrustedTeachersModel::detailLine(entry)), row);
    detail->setFont(monospaced(11));
    detail->setWordWrap(true);  // a large text size moves the date to a line of its own
    setInk(detail, TolmaStyle::secondaryInk(palette()));
    texts->addWidget(detail);
    // The texts take the spare width, which pushes the buttons to the right edge.
    layout->addLayout(texts, 1);

    // The entry is copied: the buttons outlive a reload of `entries`.
    if (editing) {
        auto* save = smallButton(TolmaButton::Kind::primary, QStringLiteral("保存"), row);
        auto* cancel = smallButton(TolmaButton::Kind::secondary, QStringLiteral("取消"), row);
        // Saving and cancelling need no entry, because the model knows the key being renamed.
        QObject::connect(save, &QAbstractButton::clicked, row, [this] { model_.commitRename(); });
        QObject::connect(cancel, &QAbstractButton::clicked, row, [this] { model_.cancelRename(); });
        layout->addWidget(save, 0, Qt::AlignVCenter);
        layout->addWidget(cancel, 0, Qt::AlignVCenter);
    } else {
        auto* rename = smallButton(TolmaButton::Kind::secondary, QStringLiteral("改名"), row);
        auto* remove = smallButton(TolmaButton::Kind::secondary, QStringLiteral("删除"), row);
        QObject::connect(rename, &QAbstractButton::clicked, row,
                         [this, entry] { model_.startRename(entry); });
        QObject::connect(remove, &QAbstractButton::clicked, row,
                         [this, entry] { model_.remove(entry); });
        layout->addWidget(rename, 0, Qt::AlignVCenter);
        layout->addWidget(remove, 0, Qt::AlignVCenter);
    }
    return row;
}

}  // namespace sonorvale::student
