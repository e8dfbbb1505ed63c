#pragma once
// Announces a received class file with the toast in the top right corner of the primary
// screen for 8 seconds; a new file replaces the name and restarts the 8 seconds. Its buttons
// open the file with its default application or show it in the file manager.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "student/screens/cards/card_clock.hpp"
#include "student/screens/cards/card_window.hpp"
#include "student/screens/cards/file_actions.hpp"
#include "student/screens/window/screen_area.hpp"

namespace sonorvale::student {

class FileToastWindow;

// Main thread only.
class FileToastController {
  public:
    static constexpr std::chrono::seconds visibleFor{8};
    static constexpr int edgeDistance = 20;

    explicit FileToastController(FileActions actions, CardClock clock = steadyCardClock(),
                                 ScreenAreaProvider area = ScreenArea::primaryAvailable);
    ~FileToastController();
    FileToastController(const FileToastController&) = delete;
    FileToastController& operator=(const FileToastController&) = delete;

    // Without a screen the toast is not shown.
    void show(const std::filesystem::path& file, const QString& name);

    // The toast's buttons: each ends the toast.
    void openFile();
    void openFolder();
    void closeToast();

    // Hides the toast once its 8 seconds are over. Called by its timer; tests call it
    // directly after moving their clock.
    void tick();

    bool isShowing() const { return showing_; }
    // Null before the first file.
    FileToastWindow* window() const { return window_.get(); }

    // 20 pixels from the right and the top of `area`.
    static QPoint placement(const QRect& area, const QSize& window);

  private:
    void buildIfNeeded();
    void hide();

    FileActions actions_;
    CardClock clock_;
    ScreenAreaProvider area_;
    CardWindow<FileToastWindow> window_;
    std::optional<std::filesystem::path> file_;
    QTimer dismissTimer_;
    std::chrono::steady_clock::time_point shownAt_;
    bool showing_ = false;
};

}  // namespace sonorvale::student
