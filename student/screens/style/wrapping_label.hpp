#pragma once
// A text label that wraps at word boundaries and, for a word longer than a line (a long
// number, a link), anywhere, so no text is ever cut off at the side.

#include <QString>
#include <QTextOption>
#include <QWidget>

class QTextLayout;

namespace sonorvale::student {

// Main thread only.
class WrappingLabel : public QWidget {
  public:
    explicit WrappingLabel(QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setAlignment(Qt::Alignment alignment);
    // Lines of a wrapped text of about equal length (a headline that wraps keeps its last
    // line from holding a lone word).
    void setBalanced(bool balanced);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // As wide as the text on one line, up to the maximum width; as high as it wraps there.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    // Breaks the text into lines of at most `width`; returns the height used.
    qreal layOut(QTextLayout& layout, qreal width) const;
    // Breaks the text at `lineWidth` and places the lines within `width`.
    qreal layOutLines(QTextLayout& layout, qreal width, qreal lineWidth,
                      QTextOption::WrapMode wrap = QTextOption::WrapAtWordBoundaryOrAnywhere) const;
    // Whether the text fits in at most `lines` lines of `lineWidth` breaking between words only.
    bool fitsBetweenWords(qreal lineWidth, int lines) const;

    QString text_;
    Qt::Alignment alignment_ = Qt::AlignLeft;
    bool balanced_ = false;
};

}  // namespace sonorvale::student
