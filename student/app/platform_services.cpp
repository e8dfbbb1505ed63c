#include "student/app/platform_services.hpp"

#include <QCoreApplication>
#include <filesystem>

#include "student/app/qt_main_queue.hpp"
#include "student/platform/input_control.hpp"
#include "student/platform/single_instance.hpp"

namespace sonorvale::student {

PlatformServices PlatformServices::linuxDesktop() {
    PlatformServices services;
    services.alerts = std::make_unique<QtAlerts>();
    std::error_code ignored;
    auto executable = std::filesystem::read_symlink("/proc/self/exe", ignored);
    services.loginItem =
        std::make_unique<XdgAutostartLoginItem>(XdgAutostartLoginItem::defaultFolder(), executable);
    services.desktop = std::make_unique<LinuxDesktopServices>();
    auto instance = std::make_shared<SingleInstance>();
    services.acquireSingleInstance = [instance] {
        return instance->tryAcquire();
    };
    services.inputControlTrusted = [] {
        return InputControl::isTrusted();
    };
    services.exit = [](int status) {
        QCoreApplication::exit(status);
    };
    services.mainQueue = std::make_shared<QtMainQueue>();
    return services;
}

}  // namespace sonorvale::student
