#pragma once
// Platform services for controller tests: alerts, login item and file manager that record
// what the program asked of them.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "student/app/platform_services.hpp"
#include "student/app/qt_main_queue.hpp"

namespace sonorvale::student::testing {

struct PlatformRecord {
    std::vector<std::pair<std::string, std::string>> alerts;
    std::vector<std::string> opened;
    std::optional<int> exitStatus;
    bool loginEnabled = false;
    bool loginRefuses = false;
    int loginEnableCalls = 0;
    bool otherInstanceRunning = false;
};

inline PlatformServices fakePlatform(std::shared_ptr<PlatformRecord> record) {
    struct Alerts : student::Alerts {
        std::shared_ptr<PlatformRecord> r;
        void showModal(const std::string& m, const std::string& i) override {
            r->alerts.emplace_back(m, i);
        }
    };
    struct Login : LoginItem {
        std::shared_ptr<PlatformRecord> r;
        bool isEnabled() const override { return r->loginEnabled; }
        std::expected<void, std::string> enable() override {
            ++r->loginEnableCalls;
            if (r->loginRefuses) return std::unexpected(std::string("拒绝"));
            r->loginEnabled = true;
            return {};
        }
        std::expected<void, std::string> disable() override {
            if (r->loginRefuses) return std::unexpected(std::string("拒绝"));
            r->loginEnabled = false;
            return {};
        }
    };
    struct Desktop : DesktopServices {
        std::shared_ptr<PlatformRecord> r;
        void openFolder(const std::filesystem::path& p) override { r->opened.push_back(p); }
        void revealFile(const std::filesystem::path& p) override { r->opened.push_back(p); }
    };
    PlatformServices services;
    auto alerts = std::make_unique<Alerts>();
    alerts->r = record;
    auto login = std::make_unique<Login>();
    login->r = record;
    auto desktop = std::make_unique<Desktop>();
    desktop->r = record;
    services.alerts = std::move(alerts);
    services.loginItem = std::move(login);
    services.desktop = std::move(desktop);
    services.acquireSingleInstance = [record] {
        return !record->otherInstanceRunning;
    };
    services.inputControlTrusted = [] {
        return false;
    };
    services.exit = [record](int status) {
        record->exitStatus = status;
    };
    services.mainQueue = std::make_shared<QtMainQueue>();
    return services;
}

}  // namespace sonorvale::student::testing
