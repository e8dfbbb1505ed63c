/*
 * Handles trust in a teacher: it shows pairing requests to the student, passes the entered code to
 * the session that asked, and ends a session whose key has left the trusted list. The current
 * session and the status report are reached through callbacks that may be unset. A pairing request
 * saves the status text; postponing restores it, while success or the end of the session discards
 * it. Callbacks given to the screens hold guarded pointers, because they may run after the flow or
 * the session is gone.
 */
#include "student/app/trust_flow.hpp"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "core/config/trusted_teachers.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

TrustFlow::TrustFlow(const AppConfig& config, ClassroomScreens& screens, StatusLine& status,
                     const TestModeLines& testLines, TeacherLines& teacherLines)
    : config_(config),
      screens_(screens),
      status_(status),
      testLines_(testLines),
      teacherLines_(teacherLines),
      teachers_(std::make_unique<TrustedTeacherList>(TrustedTeachers::defaultPath())) {}

bool TrustFlow::keysConfigured() const {
    return !config_.TeacherPublicKeys.empty() || !teachers_->entries().empty();
}

// An unset callback counts as having no session, so callers test just the returned pointer.
std::shared_ptr<StudentConnection> TrustFlow::currentSession() const {
    return session ? session() : nullptr;
}

void TrustFlow::trustRequired(const ConnectionEvents::TrustRequired& event,
                              const std::string& teacher) {
    teacherLines_.write(QStringLiteral("teacher ") + QString::fromStdString(teacher) +
                        QStringLiteral(" is not trusted: ") + QString::fromStdString(event.text));
    testLines_.enabled() ? testLines_.line("待信任：" + event.text) : status_.set(event.text);
}

void TrustFlow::pairRequested(const ConnectionEvents::PairRequested& event,
                              StudentConnection& connection) {
    teacherLines_.write(QStringLiteral("teacher ") +
                        QString::fromStdString(connection.teacherHost()) +
                        QStringLiteral(" asks to pair"));
    if (testLines_.enabled()) {
        testLines_.line("教师机请求配对：" + event.request.pairId);
        return;
    }
    // Kept from the first request: a second one would otherwise save the text set on the next line
    // as the status to restore.
    if (!statusBeforePairing_) statusBeforePairing_ = status_.text();
    status_.set("教师机 " + event.request.host + " 请求配对，请输入投影上的验证码。");
    offerPairing(event.request, connection);
}

void TrustFlow::sessionGone() {
    screens_.closePairing();
    statusBeforePairing_.reset();
}

// Lets requests the student postponed prompt again.
void TrustFlow::forgetPostponedRequests() {
    declinedPairIds_.clear();
}

// Shows no prompt if the teacher is already verified, keys are configured, pairing is off, or the
// student postponed this same request id.
void TrustFlow::offerPairing(const PairRequestInfo& request, StudentConnection& connection) {
    if (connection.teacherVerified()) return;
    if (!config_.TeacherPublicKeys.empty() || !config_.AllowPairing) return;
    if (declinedPairIds_.contains(request.pairId)) return;

    // Remembers which session asked without keeping it alive.
    std::weak_ptr<StudentConnection> asked = currentSession();
    auto submit = [self = QPointer<TrustFlow>(this), asked, request](
                      const std::string& code, const std::string& name,
                      PairingPrompt::Completion completion) {
        auto current = asked.lock();
        // A code typed for one session must not go to its successor. The prompt is still answered,
        // with an expired outcome, so it is not left waiting.
        if (!self || !current || self->currentSession() != current) {
            completion(PairOutcome::expired());
            return;
        }
        current->submitPairCode(
            request.pairId, code, name,
            [self, request, completion = std::move(completion)](PairOutcome outcome) {
                if (self && outcome.kind == PairOutcome::Kind::success) {
                    self->statusBeforePairing_.reset();
                    // The store was written on the connection's queue just now.
                    self->teachers_->reload();
                    // Looked up after the reload, as the list in memory does not hold the new
                    // teacher before it. Without a stored name the host is shown.
                    auto stored = self->teachers_->name(request.teacherKey);
                    self->status_.set("已信任教师机“" + stored.value_or(request.host) + "”");
                    if (self->reportStatus) self->reportStatus();
                }
                // Passed on whatever the outcome, and even if the flow is gone.
                completion(outcome);
            });
    };
    auto onLater = [self = QPointer<TrustFlow>(this), pairId = request.pairId] {
        if (!self) return;
        // Postponing is remembered per request id: the same id stays quiet until
        // forgetPostponedRequests(), while a new id prompts.
        self->declinedPairIds_.insert(pairId);
        // The status goes back to what it said before the request asked for the code.
        if (auto before = std::exchange(self->statusBeforePairing_, std::nullopt)) {
            self->status_.set(*before);
        }
    };
    screens_.showPairing(request, std::move(submit), std::move(onLater));
}

void TrustFlow::showTrustedTeachers() {
    std::optional<std::string> currentKey;
    if (auto current = currentSession()) currentKey = current->sessionTeacherKey();
    screens_.showTrustedTeachers(!config_.TeacherPublicKeys.empty(), std::move(currentKey),
                                 [self = QPointer<TrustFlow>(this)] {
                                     if (self) self->dropSessionIfNoLongerTrusted();
                                 });
}

// Called back from the trusted-teachers window. It reloads the list first, even without a session,
// so that keysConfigured() sees the change.
void TrustFlow::dropSessionIfNoLongerTrusted() {
    teachers_->reload();
    auto current = currentSession();
    if (!current || !current->teacherVerified()) return;
    // The administrator's keys, not the pairing list, decide trust while they are configured.
    if (!config_.TeacherPublicKeys.empty()) return;
    auto key = current->sessionTeacherKey();
    if (!key) return;
    // Compares keys, not names or hosts, against the list read afresh from its file.
    auto keys = TrustedTeachers::load(TrustedTeachers::defaultPath());
    if (std::ranges::find(keys, *key) != keys.end()) return;
    qCInfo(lcConnection) << "the connected teacher is no longer trusted; ending the session";
    // Only asks the connection to end; the prompt and the saved status are cleared in
    // sessionGone().
    current->cancel();
}

}  // namespace sonorvale::student
