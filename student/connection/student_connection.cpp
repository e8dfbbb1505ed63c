#include "student/connection/student_connection.hpp"

#include "student/connection/student_connection_state.hpp"

namespace sonorvale {

std::shared_ptr<StudentConnection> StudentConnection::create(
    SerialQueue& queue, std::string teacherHost, std::uint16_t teacherPort, AppConfig config,
    bool adminLockedKeys, StudentProfile profile, bool allowLocalPresentationForTests,
    std::shared_ptr<MainQueue> mainQueue, Tuning tuning) {
    auto state =
        std::make_shared<State>(queue, std::move(teacherHost), teacherPort, std::move(config),
                                adminLockedKeys, std::move(profile), allowLocalPresentationForTests,
                                std::move(mainQueue), std::move(tuning));
    return std::shared_ptr<StudentConnection>(new StudentConnection(queue, std::move(state)));
}

StudentConnection::StudentConnection(SerialQueue& queue, std::shared_ptr<State> state)
    : queue_(queue), state_(std::move(state)) {}

StudentConnection::~StudentConnection() {
    // Inside a handler the session closes here; the state goes when that handler lets go.
    if (queue_.isCurrentThread()) {
        state_->close();
        return;
    }
    // Elsewhere nothing waits for the queue, which may be busy with a handler of this
    // session (a received file's copy and fsync): the session raises nothing from now on and
    // closes right after the work queued before. The close owns the state, so the state
    // outlives every handler of it, and the state goes on the queue it belongs to.
    state_->handleDropped();
    queue_.post([state = std::move(state_)] { state->close(); });
}

void StudentConnection::start() {
    queue_.post([weak = std::weak_ptr(state_), onEvent = onEvent]() mutable {
        auto state = weak.lock();
        if (!state) return;
        state->onEvent = std::move(onEvent);
        state->open();
    });
}

void StudentConnection::cancel() {
    queue_.post([weak = std::weak_ptr(state_)] {
        if (auto state = weak.lock()) state->finish(std::nullopt);
    });
}

void StudentConnection::sendStatus(StudentStatusMessage message) {
    queue_.post([weak = std::weak_ptr(state_), message = std::move(message)] {
        if (auto state = weak.lock()) state->sendStatusNow(message);
    });
}

void StudentConnection::setProfile(StudentProfile profile) {
    queue_.post([weak = std::weak_ptr(state_), profile = std::move(profile)]() mutable {
        if (auto state = weak.lock()) state->setProfile(std::move(profile));
    });
}

const std::string& StudentConnection::teacherHost() const {
    return state_->teacherHost();
}

std::uint16_t StudentConnection::teacherPort() const {
    return state_->teacherPort();
}

bool StudentConnection::teacherVerified() const {
    return state_->teacherVerified();
}

std::optional<std::string> StudentConnection::sessionTeacherKey() const {
    return state_->sessionTeacherKey();
}

}  // namespace sonorvale
