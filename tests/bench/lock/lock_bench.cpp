// The presentation lock on a private X server: from lock() to every screen covered with
// the input taken, and from the emergency combination (xdotool's key reaching the server)
// to the unlock panel painted into its window. Each is timed by hand, ten repetitions, median
// reported.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QWindow>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "student/app/qt_main_queue.hpp"
#include "student/screens/lock/lock_controller.hpp"
#include "tests/support/private_x_server.hpp"

namespace sonorvale::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Desktop {
    Desktop() {
        server.useForQt("sonorvale-bench-bus");
        application = std::make_unique<QApplication>(argc, argv);
    }
    testing::PrivateXServer server;
    int argc = 1;
    char name[16] = "bench_lock";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> application;
};

Desktop& desktop() {
    static Desktop instance;
    return instance;
}

std::unique_ptr<student::LockController> makeLock(student::QtMainQueue& queue) {
    auto services = student::LockServices::linuxDesktop();
    services.keyGuard =
        std::make_unique<student::XkbServerKeyGuard>(QStringLiteral(KEY_GUARD_PATH));
    return std::make_unique<student::LockController>(queue, std::move(services));
}

bool spinUntil(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (done()) return true;
    }
    return false;
}

bool covered(const student::LockController& lock) {
    if (!lock.inputLockActive()) return false;
    for (auto* window : lock.windows())
        if (!window->windowHandle() || !window->windowHandle()->isExposed()) return false;
    return true;
}

void BM_LockCoversTheScreens(benchmark::State& state) {
    if (!desktop().server.available()) return state.SkipWithError("no Xvfb");
    student::QtMainQueue queue;
    auto lock = makeLock(queue);
    auto primary = std::make_shared<student::DisplayLayer>(queue);
    for (auto _ : state) {
        const auto start = Clock::now();
        lock->lock(primary);
        if (!spinUntil([&] { return covered(*lock); })) return state.SkipWithError("not covered");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        lock->unlock();
        QCoreApplication::sendPostedEvents();
    }
}
BENCHMARK(BM_LockCoversTheScreens)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Notes the unlock panel's paint events. The event is seen before the panel paints; once the
// event loop has come back from handling it, the painting and the window's flush are done.
class PanelPaintWatcher : public QObject {
  public:
    explicit PanelPaintWatcher(const student::LockController& lock) : lock_(lock) {}

    bool painted = false;

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() == QEvent::Paint && receiver == lock_.unlockPanel()) painted = true;
        return false;
    }

  private:
    const student::LockController& lock_;
};

void BM_EmergencyCombinationToPanel(benchmark::State& state) {
    if (!desktop().server.available()) return state.SkipWithError("no Xvfb");
    student::QtMainQueue queue;
    auto lock = makeLock(queue);
    lock->lock(nullptr);
    if (!spinUntil([&] { return covered(*lock); })) return state.SkipWithError("not covered");
    PanelPaintWatcher watcher(*lock);
    QCoreApplication::instance()->installEventFilter(&watcher);
    for (auto _ : state) {
        watcher.painted = false;
        // xdotool returns once the server took the key; this program handles no event before.
        if (std::system("xdotool key ctrl+alt+super+u") != 0) return state.SkipWithError("xdotool");
        const auto sent = Clock::now();
        if (!spinUntil([&] { return watcher.painted; })) return state.SkipWithError("no panel");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
        lock->closeUnlockPanel();
    }
    QCoreApplication::instance()->removeEventFilter(&watcher);
    lock->unlock();
    QCoreApplication::sendPostedEvents();
}
BENCHMARK(BM_EmergencyCombinationToPanel)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sonorvale::bench
