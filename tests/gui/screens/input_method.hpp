#pragma once
// Typing Chinese into a field in tests.

#include <QApplication>
#include <QInputMethodEvent>
#include <QWidget>

namespace sonorvale::testing {

// Text as an input method commits it (the way Chinese reaches a field); QTest types ASCII.
inline void commitText(QWidget* field, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(field, &event);
}

}  // namespace sonorvale::testing
