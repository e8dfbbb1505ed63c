#pragma once
// Keeps the display awake (no screen saver, no blanking, no screen lock) while a
// presentation is on the screens.

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <optional>

struct _XDisplay;

namespace sonorvale::student {

class ScreenSaverInhibitor {
  public:
    virtual ~ScreenSaverInhibitor() = default;
    // Keeps the display awake, giving `reason` to the desktop, until release().
    virtual void inhibit(const QString& reason) = 0;
    virtual void release() = 0;
};

// Main thread only. Asks the desktop's org.freedesktop.ScreenSaver service without waiting
// for its answer; without a session bus or without the service, resets the X screen saver
// every 30 s and switches DPMS blanking off, restoring its previous state at release.
class DesktopScreenSaverInhibitor : public ScreenSaverInhibitor {
  public:
    explicit DesktopScreenSaverInhibitor(QDBusConnection bus = QDBusConnection::sessionBus());
    ~DesktopScreenSaverInhibitor() override;

    void inhibit(const QString& reason) override;
    void release() override;

    // The desktop's inhibition cookie, once the desktop answered.
    std::optional<std::uint32_t> cookie() const { return cookie_; }
    // The X fallback is running.
    bool keepingXAwake() const { return display_ != nullptr; }

    static constexpr std::chrono::seconds resetInterval{30};

  private:
    void inhibitOverBus(const QString& reason);
    void uninhibitOverBus(std::uint32_t cookie);
    void startXKeepAwake();
    void stopXKeepAwake();

    QDBusConnection bus_;
    QObject calls_;  // parent of the pending calls' watchers; they go with this object
    bool wanted_ = false;
    std::uint64_t request_ = 0;  // bumped at each inhibit and release; stale answers are undone
    std::optional<std::uint32_t> cookie_;
    QTimer resetTimer_;
    _XDisplay* display_ = nullptr;  // own connection of the X fallback
    bool dpmsWasEnabled_ = false;
};

}  // namespace sonorvale::student
