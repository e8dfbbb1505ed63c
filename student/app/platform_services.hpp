#pragma once
// The Linux services the application controller relies on, gathered so that tests can hand
// it fakes: alerts, the login item, the file manager, the single-instance lock, input control
// and ending the process.

#include <functional>
#include <memory>

#include "core/support/main_queue.hpp"
#include "student/platform/alerts.hpp"
#include "student/platform/desktop_services.hpp"
#include "student/platform/login_item.hpp"

namespace sonorvale::student {

struct PlatformServices {
    std::unique_ptr<Alerts> alerts;
    std::unique_ptr<LoginItem> loginItem;
    std::unique_ptr<DesktopServices> desktop;
    // True when this process is the only student program of this user.
    std::function<bool()> acquireSingleInstance;
    // True when keyboard and mouse can be locked for a presentation.
    std::function<bool()> inputControlTrusted;
    // Ends the process with the status.
    std::function<void(int)> exit;
    // The UI thread as a queue, for work arriving from the network queues.
    std::shared_ptr<MainQueue> mainQueue;

    // The real services of a Linux desktop.
    static PlatformServices linuxDesktop();
};

}  // namespace sonorvale::student
