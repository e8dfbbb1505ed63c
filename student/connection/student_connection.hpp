#pragma once
// The student's session with one teacher machine: TLS transport, the authenticated handshake,
// then the teacher's packets turned into events (presentations, signed commands, pairing,
// files). Used once: created, started, and discarded when it has ended.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/config/app_config.hpp"
#include "core/config/student_profile.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/support/main_queue.hpp"
#include "core/support/serial_queue.hpp"
#include "student/connection/pair_request_info.hpp"
#include "student/connection/student_connection_event.hpp"

namespace sonorvale {

// Knobs for tests only; the program keeps the defaults.
struct StudentConnectionTuning {
    // Silence after which the watchdog gives the teacher up.
    std::chrono::milliseconds readTimeout = ProtocolInfo::studentReadTimeout;
    // Time source of the watchdog and of pairing expiry.
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
};

// The owner's handle on one session. The session's state lives on the queue the owner passes
// in ("sonorvale.student.conn"); work posted there holds that state only weakly, except the
// close that the handle's destructor posts, which ends it. Events are raised on that queue;
// the receiver moves them to its own thread.
class StudentConnection {
  public:
    using Event = ConnectionEvents::Event;
    using Clock = std::chrono::steady_clock;
    using PairCompletion = std::function<void(PairOutcome)>;

    using Tuning = StudentConnectionTuning;

    // `queue` runs the session and must outlive the connection: its owner destroys every
    // connection made on it first. `config` is the connection's own copy, its
    // TeacherPublicKeys already the trusted list; `adminLockedKeys` says the administrator
    // configured them. Pairing completions are posted to `mainQueue`. Does not connect.
    static std::shared_ptr<StudentConnection> create(SerialQueue& queue, std::string teacherHost,
                                                     std::uint16_t teacherPort, AppConfig config,
                                                     bool adminLockedKeys, StudentProfile profile,
                                                     bool allowLocalPresentationForTests,
                                                     std::shared_ptr<MainQueue> mainQueue,
                                                     Tuning tuning = {});
    // Ends the session without raising events and returns at once, from any thread, inside an
    // event handler included (the rest of that handler then raises nothing). Elsewhere the
    // queue may still be running a handler of the session: the transport ends and a
    // half-received file is deleted on the queue right after the work queued before. From the
    // call on nothing is raised, but a call of onEvent already under way may still finish, so
    // onEvent must hold what it touches weakly or outlive the queue.
    ~StudentConnection();
    StudentConnection(const StudentConnection&) = delete;
    StudentConnection& operator=(const StudentConnection&) = delete;

    // Called on the connection's queue for every event. Set it before start().
    std::function<void(Event)> onEvent;

    // Opens the transport and starts the one-second watchdog. Once, any thread.
    void start();
    // Ends the connection with a reasonless `Disconnected`. Any thread; returns at once.
    void cancel();
    // Sends the report once welcomed, to a teacher of protocol 2 or later. Any thread.
    void sendStatus(StudentStatusMessage message);
    // The profile used in the first status report of the session. Any thread.
    void setProfile(StudentProfile profile);
    // Checks the code the student typed for the pending request `pairId`; `completion` runs
    // exactly once, on the main queue, after every state change of the submission. Any
    // thread.
    void submitPairCode(std::string pairId, std::string code, std::string name,
                        PairCompletion completion);

    // Readable from any thread.
    const std::string& teacherHost() const;
    std::uint16_t teacherPort() const;
    bool teacherVerified() const;
    std::optional<std::string> sessionTeacherKey() const;

  private:
    class State;

    StudentConnection(SerialQueue& queue, std::shared_ptr<State> state);

    SerialQueue& queue_;
    // Touched on the queue only, except for the values published for other threads. Handed
    // by the destructor to the close it posts.
    std::shared_ptr<State> state_;
};

}  // namespace sonorvale
