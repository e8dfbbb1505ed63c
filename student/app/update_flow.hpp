#pragma once
// Software updates: the menu's update check and download, and installing a verified archive,
// whether downloaded or sent by the teacher. An archive that arrives while the screen shows
// is parked and installed once the presentation ends. Main thread only.

#include <QObject>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/config/app_config.hpp"
#include "core/support/main_queue.hpp"
#include "core/update/update_client.hpp"
#include "student/app/status_line.hpp"
#include "student/app/test_mode_lines.hpp"
#include "student/connection/student_connection_event.hpp"
#include "student/platform/alerts.hpp"
#include "student/platform/browser_launcher.hpp"
#include "student/platform/update_installer.hpp"

namespace sonorvale::student {

class UpdateFlow : public QObject {
  public:
    using ParkedUpdate = std::pair<UpdateManifest, std::filesystem::path>;

    UpdateFlow(const AppConfig& config, Alerts& alerts, BrowserLauncher& browser,
               UpdateInstaller& installer, std::shared_ptr<MainQueue> mainQueue, StatusLine& status,
               const TestModeLines& testLines);
    ~UpdateFlow() override;

    // Whether a presentation is on screen, which an install must not interrupt.
    std::function<bool()> screenShowing;
    // Ends the process with the status (the replacement script waits for it).
    std::function<void(int)> exit;

    // The menu's "检查版本更新…": fetches and verifies the manifest, then offers the update.
    void check();
    // A signed update the teacher sent.
    void received(const ConnectionEvents::UpdateReceived& update, const std::string& teacher);
    // Installs a verified update archive, or parks it while the screen is showing.
    void install(const UpdateManifest& manifest, const std::filesystem::path& zip);
    // The presentation ended: a parked update is installed now.
    void presentationEnded();

    const std::optional<ParkedUpdate>& parked() const { return parked_; }

  private:
    void checked(Expected<UpdateCheckResult> result);
    void download(const UpdateCheckResult& result);
    UpdateClient& client();

    const AppConfig& config_;
    Alerts& alerts_;
    BrowserLauncher& browser_;
    UpdateInstaller& installer_;
    std::shared_ptr<MainQueue> mainQueue_;
    StatusLine& status_;
    const TestModeLines& testLines_;
    // An update that arrived while the screen was showing, installed after the presentation.
    std::optional<ParkedUpdate> parked_;
    std::unique_ptr<UpdateClient> client_;
};

}  // namespace sonorvale::student
