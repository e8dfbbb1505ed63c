/*
 * Runs a real student connection inside a temporary folder of its own and records its events. The
 * constructor redirects the environment and creates the folders, connect() creates and starts the
 * connection, and each event goes from its handler into the log, where waitForEnd() looks for the
 * disconnect.
 */
#include "tests/integration/connection/support/student_side.hpp"

#include "core/support/private_temporary_folder.hpp"
#include "tests/integration/connection/support/scripted_teacher.hpp"

namespace sonorvale::testing {

AppConfig roomConfig(std::vector<std::string> teacherKeys, bool allowPairing) {
    AppConfig config;
    config.SharedKey = std::string(ScriptedTeacher::sharedKey);
    config.TeacherPublicKeys = std::move(teacherKeys);
    config.AllowPairing = allowPairing;
    return config;
}

StudentSide::StudentSide()
    : root_(dir_.path()),
      home_("HOME", (dir_.path() / "home").string()),
      config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
      temporary_("TMPDIR", (dir_.path() / "tmp").string()) {
    // The variables already point to these folders, so they are created before a connection can
    // look for them.
    std::filesystem::create_directories(root_ / "home" / "Desktop");
    std::filesystem::create_directories(root_ / "config");
    std::filesystem::create_directories(root_ / "tmp");
}

StudentSide::~StudentSide() {
    // The handler writes to log through this, so the connection is let go while all members still
    // exist.
    connection.reset();
}

StudentConnection& StudentSide::connect(std::uint16_t port, const AppConfig& config, Setup setup) {
    connection = StudentConnection::create(queue, setup.host, port, config, setup.adminLockedKeys,
                                           setup.profile, setup.allowLocalPresentation, mainQueue,
                                           setup.tuning);
    // Set before start(), so no event is raised without a handler.
    connection->onEvent = [this](StudentConnection::Event event) {
        log.add(std::move(event));
    };
    connection->start();
    return *connection;
}

StudentConnection& StudentSide::connect(std::uint16_t port, const AppConfig& config) {
    // Whether the keys count as locked by the administrator is taken from the configuration; the
    // other overload lets a test decide it.
    return connect(port, config, Setup{.adminLockedKeys = config.adminLockedKeys()});
}

std::optional<ConnectionEvents::Disconnected> StudentSide::waitForEnd(
    std::chrono::milliseconds limit) {
    return log.waitFor<ConnectionEvents::Disconnected>(limit);
}

std::vector<std::filesystem::path> StudentSide::receiveBuffersLeft() const {
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temporaryFolder())) {
        // Searches all levels below the temporary folder, so a leftover buffer is found in a
        // subfolder too.
        if (entry.path().filename().string().starts_with("sonorvale-rx-")) {
            left.push_back(entry.path());
        }
    }
    return left;
}

std::filesystem::path StudentSide::receiveFolder() const {
    // value() throws when the folder could not be provided, which fails the test at this point.
    return PrivateTemporaryFolder::get().value();
}

}  // namespace sonorvale::testing
