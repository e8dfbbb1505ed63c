#pragma once
// A development teacher in the test's process, on a free loopback port, which collects the
// lines it says.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/support/json_fields.hpp"
#include "tools/teacher/teacher_server.hpp"

namespace sonorvale::student::testing {

class InProcessTeacher {
  public:
    // `adjust` changes the settings before the teacher starts, e.g. to make it misbehave.
    explicit InProcessTeacher(const std::filesystem::path& dir,
                              const std::function<void(TeacherSettings&)>& adjust = {}) {
        TeacherSettings settings;
        settings.port = 0;
        settings.sharedKey = sharedKey;
        settings.identityDirectory = dir / "teacher";
        settings.keyFile = dir / "teacher/key.der";
        settings.releaseKeyFile = dir / "teacher/release.der";
        if (adjust) adjust(settings);
        auto started = TeacherServer::start(settings, [this](const std::string& line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
        if (!started) ADD_FAILURE() << started.error().message;
        server_ = std::move(*started);
    }
    ~InProcessTeacher() { server_->shutdown(); }

    TeacherServer& server() { return *server_; }
    int linesContaining(const std::string& text) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::ranges::count_if(
            lines_, [&](const std::string& line) { return line.contains(text); }));
    }
    // The room's configuration naming this teacher's key as the administrator's.
    std::string configFor(int discoveryPort) const {
        return Json{{"SharedKey", sharedKey},
                    {"DiscoveryPort", discoveryPort},
                    {"TeacherPublicKeys", {server_->publicKey()}}}
            .dump();
    }

    // The room's configuration without administrator keys: the teacher must pair.
    std::string pairingConfigFor(int discoveryPort) const {
        return Json{{"SharedKey", sharedKey}, {"DiscoveryPort", discoveryPort}}.dump();
    }

    static constexpr const char* sharedKey = "session-test-shared-key";

  private:
    std::unique_ptr<TeacherServer> server_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace sonorvale::student::testing
