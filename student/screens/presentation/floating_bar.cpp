/*
 * Keeps the bar in place with an event filter on both widgets, which recomputes the geometry when
 * the container is resized, or when the bar is shown or its layout asks for a new size.
 */
#include "student/screens/presentation/floating_bar.hpp"

#include <QEvent>
#include <algorithm>

namespace sonorvale::student {

namespace {

// Follows the container's size and the bar's size hint.
class BarPin : public QObject {
  public:
    BarPin(QWidget& bar, QWidget& container, int bottom)
        : QObject(&bar), bar_(bar), container_(container), bottom_(bottom) {
        container.installEventFilter(this);
        bar.installEventFilter(this);
        place();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if ((watched == &container_ && type == QEvent::Resize) ||
            (watched == &bar_ && (type == QEvent::LayoutRequest || type == QEvent::Show))) {
            place();
        }
        // Only observes: both widgets still receive their events.
        return false;
    }

  private:
    void place() {
        const QSize size = bar_.sizeHint();
        // A 500 pixel bar in a 480 pixel container would start at -10; held at 0, it overruns only
        // the right edge.
        const int x = std::max(0, (container_.width() - size.width()) / 2);
        bar_.setGeometry(x, container_.height() - bottom_ - size.height(), size.width(),
                         size.height());
        bar_.raise();
    }

    QWidget& bar_;
    QWidget& container_;
    const int bottom_;
};

}  // namespace

void pinFloatingBar(QWidget& bar, QWidget& container, int bottom) {
    bar.setParent(&container);
    // Owned by the bar as its child, so it needs no other reference.
    new BarPin(bar, container, bottom);
    // setParent() hides a widget, so it has to be shown again.
    bar.show();
}

}  // namespace sonorvale::student
