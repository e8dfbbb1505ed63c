/*
 * Hosts a single ReminderCard and gives it a size, a shape and keyboard handling. The owner
 * updates the card first and then calls fitToContent, which does not run by itself when the
 * message changes. The closing keys only call onEscape; hiding the window is left to the owner.
 */
#include "student/screens/cards/reminder_window.hpp"

#include <QKeyEvent>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include "student/screens/cards/reminder_card.hpp"
#include "student/screens/window/x11_window_hints.hpp"

namespace sonorvale::student {

ReminderWindow::ReminderWindow(bool translucent)
    : QWidget(nullptr, Qt::Window | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                           Qt::FramelessWindowHint),
      translucent_(translucent) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, translucent);
    X11WindowHints::keepOffTaskbar(*this);
    setWindowTitle(QStringLiteral("课堂提醒"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    card_ = new ReminderCard(translucent, this);
    layout->addWidget(card_);
    setFocusPolicy(Qt::StrongFocus);
}

void ReminderWindow::fitToContent() {
    const int height = card_->fittingHeight();
    setFixedSize(card_->width(), height);
    // The card must have its final height before the mask is built, because cardRect is derived
    // from the card's size. The mask is replaced on each call, and it cuts away the 24 pixel
    // margin along with the corners.
    card_->setFixedHeight(height);
    if (!translucent_) {
        QPainterPath shape;
        shape.addRoundedRect(card_->cardRect(), ReminderCard::cornerRadius,
                             ReminderCard::cornerRadius);
        setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
}

void ReminderWindow::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        // Key_Return is the main key and Key_Enter the one on the keypad.
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (onEscape) onEscape();
            event->accept();
            return;
        default:
            QWidget::keyPressEvent(event);
    }
}

// The card shows without taking the keyboard; a click on it is the student turning to it.
void ReminderWindow::mousePressEvent(QMouseEvent* event) {
    // ReminderCard does not handle presses, so those on its surface travel up to this window.
    // Activation brings the keyboard to the window, and setFocus directs it to this widget, where
    // keyPressEvent receives it.
    activateWindow();
    setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

}  // namespace sonorvale::student
