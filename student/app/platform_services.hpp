#pragma once
// The services with effects outside the program that the application's flows rely on,
// one small interface per concern, gathered so that tests can hand it fakes.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/support/main_queue.hpp"
#include "student/app/timers.hpp"
#include "student/platform/alerts.hpp"
#include "student/platform/browser_launcher.hpp"
#include "student/platform/desktop_services.hpp"
#include "student/platform/input_lock.hpp"
#include "student/platform/login_item.hpp"
#include "student/platform/power_control.hpp"
#include "student/platform/single_instance.hpp"
#include "student/platform/update_installer.hpp"

namespace sonorvale::student {

struct PlatformServices {
    std::unique_ptr<Alerts> alerts;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<DesktopServices> desktop;
    std::unique_ptr<InstanceLock> instanceLock;
    std::unique_ptr<InputLock> inputLock;
    std::unique_ptr<Timers> timers;
    std::unique_ptr<PowerControl> power;
    std::unique_ptr<BrowserLauncher> browser;
    std::unique_ptr<UpdateInstaller> updates;
    // Removes what an earlier, killed instance left in the temporary folder, and what a killed
    // replacement script left beside the install; gives the names. Called only while this
    // instance holds the single-instance lock.
    std::function<std::vector<std::string>()> removeStaleTemporaryFiles;
    // Ends the process with the status.
    std::function<void(int)> exit;
    // Writes one line of windowed test mode's output (standard output in the program).
    std::function<void(const std::string&)> printTestLine;
    // The UI thread as a queue, for work arriving from the network queues.
    std::shared_ptr<MainQueue> mainQueue;

    // The real services of a Linux desktop.
    static PlatformServices linuxDesktop();
};

}  // namespace sonorvale::student
