// One of the student's own programs beside the lock on a Wayland compositor: a white window
// that prints "shown" once it is on screen and "key <Qt key>" for every key press it receives.

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>

namespace {

class Witness : public QWidget {
  protected:
    void keyPressEvent(QKeyEvent* event) override {
        std::printf("key %d\n", event->key());
        std::fflush(stdout);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Witness witness;
    witness.setWindowTitle(QStringLiteral("witness"));
    QPalette white = witness.palette();
    white.setColor(QPalette::Window, Qt::white);
    witness.setPalette(white);
    witness.setAutoFillBackground(true);
    witness.resize(400, 300);
    witness.show();
    QTimer shown;
    QObject::connect(&shown, &QTimer::timeout, &witness, [&] {
        if (!witness.windowHandle() || !witness.windowHandle()->isExposed()) return;
        std::printf("shown\n");
        std::fflush(stdout);
        shown.stop();
    });
    shown.start(20);
    return QApplication::exec();
}
