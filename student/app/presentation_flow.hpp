#pragma once
// The presentation: puts the teacher's stream on the lock or in the presenter window as the
// teacher's mode asks, keeps a presentation the student unlocked in an emergency hidden until
// another one starts, lets the screen go when the teacher stays away or comes back without
// presenting, and counts the pictures the main screen's layer decodes and shows. In windowed test
// mode the stream goes to a test window instead, and the end of the presentation ends the run with
// the decoding self-check. Main thread only.

#include <QObject>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/config/app_config.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/support/bytes.hpp"
#include "core/support/main_queue.hpp"
#include "student/app/frame_rate_meter.hpp"
#include "student/app/status_line.hpp"
#include "student/app/test_mode_lines.hpp"
#include "student/app/timers.hpp"
#include "student/screens/presentation/presentation_screens.hpp"

namespace sonorvale::student {

class VideoRenderer;

class PresentationFlow : public QObject {
  public:
    // `now` starts the counts of pictures (seconds on the report's monotonic clock).
    PresentationFlow(PresentationLock& lock, Presenter& presenter,
                     std::function<std::shared_ptr<DisplayLayer>()> makeLayer,
                     const AppConfig& config, Timers& timers, MainQueue& mainQueue,
                     StatusLine& status, const TestModeLines& testLines, double now);
    ~PresentationFlow() override;

    // After a reconnect during a presentation, how long the teacher has to resume it.
    static constexpr std::chrono::milliseconds resumeGrace{3000};
    static constexpr std::chrono::milliseconds countdownTick{1000};

    // Whether a session to a teacher exists now: a countdown ends once it does and the teacher
    // presents again.
    std::function<bool()> sessionOpen;
    // The lock went up or down, or the stream moved between the screens.
    std::function<void()> onScreensChanged;
    // The teacher ended the presentation and the screen let go.
    std::function<void()> onEnded;
    // The desktop refused the lock its input, or granted it again (PresentationLock's
    // inputLocked()); the status line already says so while the lock is up.
    std::function<void()> onInputLockChanged;
    // Ends the process (windowed test mode ends with its self-check).
    std::function<void(int)> exit;

    // The lock is up or the presenter has a window.
    bool screenShowing() const;
    bool presenting() const { return presenting_; }
    const std::string& mode() const { return mode_; }

    void start(const VideoStartInfo& info);
    void frame(Bytes payload);
    void changeMode(const std::string& mode);
    void stop();
    // The session came back: while the screen shows, the teacher has a moment to resume.
    void teacherReturned(const std::string& host);
    // The session ended: while the screen shows, the disconnect countdown runs.
    void teacherLost();
    // Takes the stream off every screen and lifts the lock.
    void endLock();
    // The report's lock state, mode and frame rates at `now`; restarts the frame counts.
    void describe(StudentStatusMessage& report, double now);

  private:
    void onEmergencyUnlock();
    // `layer`, with the pictures it decodes and shows counted for the reported frame rates.
    std::shared_ptr<DisplayLayer> counted(std::shared_ptr<DisplayLayer> layer);
    void beginPresentation();
    void applyMode();
    // The status line of the full-screen lock: whether keyboard and mouse are locked.
    void showLockedStatus();
    void beginWindowedTest();
    void endWindowedTest();
    void startDisconnectCountdown();
    // Stops the countdown and the resume check and forgets the time left.
    void stopDisconnectCountdown();
    // The teacher came back but did not present again: the screen lets go.
    void endUnresumedPresentation();
    // Shows `text` on every lock badge and on the presenter.
    void showOnScreens(const std::string& text);
    void screensChanged() const;

    PresentationLock& lock_;
    Presenter& presenter_;
    std::function<std::shared_ptr<DisplayLayer>()> makeLayer_;
    const AppConfig& config_;
    Timers& timers_;
    MainQueue& mainQueue_;
    StatusLine& status_;
    const TestModeLines& testLines_;
    std::unique_ptr<VideoRenderer> renderer_;
    std::shared_ptr<DisplayLayer> primaryLayer_;
    bool presenting_ = false;
    bool ignoringCurrentPresentation_ = false;
    std::optional<std::string> currentSessionId_;
    std::optional<std::string> ignoredSessionId_;
    std::string mode_ = "fullscreen";
    // The disconnect countdown's ticks, and the check after a reconnect during a presentation.
    std::unique_ptr<Timers::Timer> disconnectUnlockTimer_;
    std::unique_ptr<Timers::Timer> resumeCheckTimer_;
    std::string resumingTeacher_;
    // Seconds left before the screen of a lost teacher lets go. Set at the first loss and kept
    // through failed reconnects and reconnects without a presentation, so that a teacher who
    // stays away cannot hold the screen up; only a presentation that starts again or the end
    // of the lock clears it.
    std::optional<int> countdownRemaining_;
    FrameRateMeter decodedFrames_;
    FrameRateMeter displayedFrames_;
    // Windowed test mode's window, its layer, the samples it was handed, and the run's end.
    std::unique_ptr<QWidget> testWindow_;
    std::shared_ptr<DisplayLayer> testLayer_;
    int testFrames_ = 0;
    std::unique_ptr<Timers::Timer> testExit_;
};

}  // namespace sonorvale::student
