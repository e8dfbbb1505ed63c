#pragma once
// The student half of a connection test: private home, configuration and temporary folders,
// a connection to a scripted teacher on 127.0.0.1, and the log of its events.

#include <memory>
#include <string>
#include <vector>

#include "core/config/app_config.hpp"
#include "student/connection/student_connection.hpp"
#include "tests/integration/connection/support/event_log.hpp"
#include "tests/support/manual_main_queue.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {

// The room configuration of these tests: the scripted teacher's shared key, the given
// trusted keys, pairing allowed or not.
AppConfig roomConfig(std::vector<std::string> teacherKeys, bool allowPairing = true);

class StudentSide {
  public:
    // Points HOME, XDG_CONFIG_HOME and TMPDIR into a fresh folder; create it before any
    // connection thread runs.
    StudentSide();
    ~StudentSide();

    struct Setup {
        std::string host = "127.0.0.1";
        bool adminLockedKeys = false;
        bool allowLocalPresentation = true;
        StudentProfile profile{};
        StudentConnection::Tuning tuning{};
    };
    // Creates and starts the connection; its events go to `log`.
    StudentConnection& connect(std::uint16_t port, const AppConfig& config, Setup setup);
    StudentConnection& connect(std::uint16_t port, const AppConfig& config);

    // The reason the connection ended with, once it has.
    std::optional<ConnectionEvents::Disconnected> waitForEnd(
        std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Paths of "sonorvale-rx-" files left in the temporary folder or the private folder in it.
    std::vector<std::filesystem::path> receiveBuffersLeft() const;

    std::filesystem::path temporaryFolder() const { return root_ / "tmp"; }
    // The program's private folder in the temporary folder, where files are received.
    std::filesystem::path receiveFolder() const;
    std::filesystem::path desktopFolder() const { return root_ / "home" / "Desktop"; }
    std::filesystem::path configFolder() const { return root_ / "config"; }

    EventLog log;
    std::shared_ptr<ManualMainQueue> mainQueue = std::make_shared<ManualMainQueue>();
    // Runs the connection; declared before it, so it outlives it.
    SerialQueue queue{"sonorvale.student.conn"};
    std::shared_ptr<StudentConnection> connection;

  private:
    TempDir dir_;
    std::filesystem::path root_;
    ScopedEnv home_;
    ScopedEnv config_;
    ScopedEnv temporary_;
};

}  // namespace sonorvale::testing
