/*
 * Stands in for the desktop around the program. fakePlatform() fills a PlatformServices with small
 * fakes that share one PlatformRecord: they write requests into it and read from it how to behave,
 * so a test can change a refusal or an answer between two calls. Power requests stay open until
 * the test calls the stored callback, while browser requests are answered before open() returns.
 * The main queue is the real Qt one, so work posted to it needs a running event loop.
 */
#pragma once
// Platform services for controller tests: alerts, login item, file manager and the rest
// record what the program asked of them; the timers run only when the test advances them.

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "student/app/platform_services.hpp"
#include "student/app/qt_main_queue.hpp"
#include "tests/gui/app/manual_timers.hpp"
#include "tests/support/recording_fake.hpp"

namespace sonorvale::student::testing {

// Shared by the test and the fakes through a shared_ptr, so it can still be read, and its
// callbacks called, after the controller and its services are destroyed.
struct PlatformRecord {
    // Message and informative text of warnings, information and questions alike, in the order
    // shown.
    std::vector<std::pair<std::string, std::string>> alerts;
    // The titles of the alerts among them shown as information rather than as a warning.
    std::vector<std::string> informationAlerts;
    // Paths from openFile, openFolder and revealFile together; the list does not tell which of the
    // three was called.
    std::vector<std::string> opened;
    std::vector<std::string> testLines;
    // Empty until the program asks to exit. The fake exit returns to its caller, so the code after
    // it still runs in a test.
    std::optional<int> exitStatus;
    bool loginEnabled = false;
    // Makes both enable() and disable() fail and leaves loginEnabled as it was.
    bool loginRefuses = false;
    int loginEnableCalls = 0;
    int loginDisableCalls = 0;
    bool otherInstanceRunning = false;
    int staleFileRemovals = 0;
    // Power requests and the screen's lock state when each was made; the system's answer to
    // the last one, which the test gives.
    std::vector<std::pair<std::string, bool>> powerRequests;
    // Each new request replaces the callback, so a test has to answer one request before the next
    // if it needs both answers.
    PowerControl::Done answerPower;
    std::vector<std::string> pagesOpened;
    std::string browserName = "Chrome";
    std::optional<std::string> browserFailure;  // why no browser could open a page
    std::function<bool()> lockedNow;            // set by the fixture
    // Questions asked (title and buttons) and the answers given, in order; "稍后" by default.
    std::vector<std::pair<std::string, std::vector<std::string>>> questions;
    // Indexes into the buttons of the question asked, taken from the front; the fake does not
    // check them against the number of buttons.
    std::deque<std::size_t> answers;
    std::vector<std::string> defaultBrowserOpened;
    // The install the program runs from, and the replacement scripts it asked to start.
    std::optional<std::filesystem::path> runningBundle;
    // Holds accepted jobs only: a job turned down through replacementRefusal is not added.
    std::vector<UpdateInstaller::Replacement> replacements;
    std::optional<std::string> replacementRefusal;
    // Valid only while the services live; it must not be used once the controller that took them
    // is gone.
    ManualTimers* timers = nullptr;  // owned by the services
};

inline PlatformServices fakePlatform(std::shared_ptr<PlatformRecord> record) {
    // The base is written with its namespace because the local struct has the same name and would
    // otherwise hide it.
    struct Alerts : student::Alerts {
        std::shared_ptr<PlatformRecord> r;
        void showModal(const std::string& m, const std::string& i) override {
            r->alerts.emplace_back(m, i);
        }
        void showInformation(const std::string& m, const std::string& i) override {
            r->alerts.emplace_back(m, i);
            r->informationAlerts.push_back(m);
        }
        std::size_t ask(const std::string& m, const std::string& i,
                        const std::vector<std::string>& buttons) override {
            r->alerts.emplace_back(m, i);
            r->questions.emplace_back(m, buttons);
            // With no answer queued the last button is chosen, for example index 2 of three, so
            // callers must offer at least one button.
            if (r->answers.empty()) return buttons.size() - 1;
            auto answer = r->answers.front();
            r->answers.pop_front();
            return answer;
        }
    };
    struct Login : LoginItem {
        std::shared_ptr<PlatformRecord> r;
        bool isEnabled() const override { return r->loginEnabled; }
        std::expected<void, std::string> enable() override {
            // Counted before the refusal is looked at, so failed attempts are included.
            ++r->loginEnableCalls;
            if (r->loginRefuses) return std::unexpected(std::string("拒绝"));
            r->loginEnabled = true;
            return {};
        }
        std::expected<void, std::string> disable() override {
            ++r->loginDisableCalls;
            if (r->loginRefuses) return std::unexpected(std::string("拒绝"));
            r->loginEnabled = false;
            return {};
        }
    };
    struct Desktop : DesktopServices {
        std::shared_ptr<PlatformRecord> r;
        void openFile(const std::filesystem::path& p) override { r->opened.push_back(p); }
        void openFolder(const std::filesystem::path& p) override { r->opened.push_back(p); }
        void revealFile(const std::filesystem::path& p) override { r->opened.push_back(p); }
    };
    struct Instance : InstanceLock {
        std::shared_ptr<PlatformRecord> r;
        // Fails only when the test says that another instance runs; holderPid() then gives a fixed
        // number that tests can expect in messages.
        bool tryAcquire() override { return !r->otherInstanceRunning; }
        std::optional<qint64> holderPid() const override { return 4242; }
    };
    // Has nothing to record, so it carries no pointer to the record and is created without
    // recordingFake below.
    struct Input : InputLock {
        bool isTrusted() const override { return false; }
    };
    struct Power : PowerControl {
        std::shared_ptr<PlatformRecord> r;
        void execute(const std::string& name, Done done) override {
            // The lock state is read now, during the call, which is what lets a test prove that
            // the screen was released first. Without a lockedNow hook the state is recorded as
            // false.
            r->powerRequests.emplace_back(name, r->lockedNow && r->lockedNow());
            // The answer is kept and not given, so the program stays in its waiting state until
            // the test calls answerPower.
            r->answerPower = std::move(done);
        }
    };
    struct Browser : BrowserLauncher {
        std::shared_ptr<PlatformRecord> r;
        void open(const QUrl& url, Opened opened) override {
            // Recorded before the outcome is chosen, so pages that no browser could open are in
            // the list too.
            r->pagesOpened.push_back(url.toString().toStdString());
            if (r->browserFailure) {
                opened(std::unexpected(*r->browserFailure));
            } else {
                opened(r->browserName);
            }
        }
        void openWithDefault(const QUrl& url) override {
            r->defaultBrowserOpened.push_back(url.toString().toStdString());
        }
    };
    struct Updates : UpdateInstaller {
        std::shared_ptr<PlatformRecord> r;
        std::optional<std::filesystem::path> runningBundle() const override {
            return r->runningBundle;
        }
        std::expected<void, std::string> startReplacement(const Replacement& job) override {
            if (r->replacementRefusal) return std::unexpected(*r->replacementRefusal);
            r->replacements.push_back(job);
            return {};
        }
    };
    using sonorvale::testing::recordingFake;
    PlatformServices services;
    services.updates = recordingFake<Updates>(record);
    services.power = recordingFake<Power>(record);
    services.browser = recordingFake<Browser>(record);
    services.alerts = recordingFake<Alerts>(record);
    services.loginItem = recordingFake<Login>(record);
    services.desktop = recordingFake<Desktop>(record);
    services.instanceLock = recordingFake<Instance>(record);
    services.inputLock = std::make_unique<Input>();
    auto timers = std::make_unique<ManualTimers>();
    // The plain pointer has to be taken before the move below, which leaves the local unique_ptr
    // empty.
    record->timers = timers.get();
    services.timers = std::move(timers);
    services.printTestLine = [record](const std::string& line) {
        record->testLines.push_back(line);
    };
    // Reports the same single leftover file on every call, so code that lists removed files always
    // has one to name.
    services.removeStaleTemporaryFiles = [record] {
        ++record->staleFileRemovals;
        return std::vector<std::string>{"sonorvale-rx-left-behind.part"};
    };
    services.exit = [record](int status) {
        record->exitStatus = status;
    };
    services.mainQueue = std::make_shared<QtMainQueue>();
    return services;
}

}  // namespace sonorvale::student::testing
