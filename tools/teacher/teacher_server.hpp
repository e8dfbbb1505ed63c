#pragma once
// The development teacher as a library: a TLS server speaking the teacher's side of the
// classroom protocol, driven through actions, reporting through lines. Tests run it
// in-process; the sonorvale-teacher program wraps it in a command line.

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/serial_queue.hpp"
#include "core/support/user_error.hpp"
#include "tools/teacher/teacher_actions.hpp"
#include "tools/teacher/teacher_context.hpp"
#include "tools/teacher/teacher_hub.hpp"
#include "tools/teacher/teacher_session.hpp"
#include "tools/teacher/teacher_settings.hpp"

namespace sonorvale {

// Thread-safe: every member may be called from any thread. Report lines arrive on the
// server's own queue ("sonorvale.teacher"), except those of `start` and `perform` (caller).
class TeacherServer {
  public:
    // Loads or makes the TLS identity and both keys, then listens. `say` receives every
    // report line and must not block for long.
    static Expected<std::unique_ptr<TeacherServer>> start(TeacherSettings settings,
                                                          TeacherLineSink say);
    // Closes every session in order (see `shutdown`).
    ~TeacherServer();
    TeacherServer(const TeacherServer&) = delete;
    TeacherServer& operator=(const TeacherServer&) = delete;

    std::uint16_t port() const { return port_; }
    const std::string& publicKey() const { return context_->teacherKey.publicKeyBase64(); }
    const std::string& releasePublicKey() const { return context_->releaseKey.publicKeyBase64(); }
    const std::string& certSha256() const { return context_->certSha256; }

    // Applies the action to every connected student. Files are read and clips made here, in
    // the caller's thread; the error says why an action could not be prepared.
    std::expected<void, std::string> perform(const TeacherAction& action);
    std::expected<void, std::string> performLine(std::string_view line);
    std::vector<SessionSnapshot> sessions() const;
    // TLS close notifications to every student; waits until the links are closed (at most
    // about a second). Later actions do nothing.
    void shutdown();

  private:
    TeacherServer(std::shared_ptr<const TeacherContext> context);
    std::expected<PreparedAction, std::string> prepare(const TeacherAction& action) const;
    void runOnConnect(int sessionId);

    std::shared_ptr<const TeacherContext> context_;
    std::uint16_t port_ = 0;
    // Reads files and makes clips for the actions run when a student connects, so the
    // hub's queue keeps pinging meanwhile.
    std::unique_ptr<SerialQueue> prepareQueue_;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<TeacherHub> hub_;
    std::atomic<bool> stopped_ = false;
};

}  // namespace sonorvale
