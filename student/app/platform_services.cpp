/*
 * Builds the Linux implementations behind the interfaces the application's flows use. Most are
 * created at once, while the clean-up, exit and print functions are lambdas that do their work
 * only when called. The caller owns the returned struct, and with it the services.
 */
#include "student/app/platform_services.hpp"

#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>

#include "core/config/bundle_location.hpp"
#include "core/support/private_temporary_folder.hpp"
#include "student/app/qt_main_queue.hpp"
#include "student/platform/interrupted_replacement.hpp"
#include "student/platform/stale_temporary_files.hpp"

namespace sonorvale::student {

PlatformServices PlatformServices::linuxDesktop() {
    PlatformServices services;
    services.alerts = std::make_unique<QtAlerts>();
    std::error_code ignored;
    // The link names the running executable. The error_code overload does not throw; if the link
    // cannot be read, the login item gets an empty path.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
    services.loginItem =
        std::make_unique<XdgAutostartLoginItem>(XdgAutostartLoginItem::defaultFolder(), executable,
                                                XdgAutostartLoginItem::defaultSystemFolders());
    services.desktop = std::make_unique<LinuxDesktopServices>();
    services.instanceLock = std::make_unique<SingleInstance>();
    services.inputLock = InputLock::forSession();
    services.timers = std::make_unique<QtTimers>();
    services.power = std::make_unique<LinuxPowerControl>();
    services.browser = std::make_unique<LinuxBrowserLauncher>();
    services.updates = std::make_unique<LinuxUpdateInstaller>();
    services.removeStaleTemporaryFiles = [] {
        // This instance's own folder is handed to remove() beside the effective user id, so that
        // the clean-up can tell it from leftovers; if there is none, an empty path stands in.
        const auto own = PrivateTemporaryFolder::get();
        std::vector<std::string> removed;
        for (const auto& parent : {PrivateTemporaryFolder::preferredParent(),
                                   PrivateTemporaryFolder::fallbackParent()}) {
            auto names =
                StaleTemporaryFiles::remove(parent, ::geteuid(), std::chrono::system_clock::now(),
                                            own.value_or(std::filesystem::path()));
            removed.insert(removed.end(), names.begin(), names.end());
        }
        // Skipped when no current bundle is found, since there is then no install to look beside.
        if (auto install = BundleLocation::currentBundle()) {
            auto names = InterruptedReplacement::clear(*install);
            removed.insert(removed.end(), names.begin(), names.end());
        }
        return removed;
    };
    // Makes the event loop return the status; it has no effect before the loop runs.
    services.exit = [](int status) {
        QCoreApplication::exit(status);
    };
    services.printTestLine = [](const std::string& line) {
        // The line is passed as an argument, not as the format, so percent signs in it print as
        // they are.
        std::printf("%s\n", line.c_str());
    };
    services.mainQueue = std::make_shared<QtMainQueue>();
    return services;
}

}  // namespace sonorvale::student
