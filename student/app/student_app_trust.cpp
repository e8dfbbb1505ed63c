// The controller's side of trust: offering the pairing prompt for a teacher's request, the
// trusted-teachers window, and ending a session whose teacher the student no longer trusts.

#include <QPointer>
#include <algorithm>
#include <utility>

#include "core/config/trusted_teachers.hpp"
#include "student/app/student_app.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

void StudentApp::offerPairing(const PairRequestInfo& request, StudentConnection& connection) {
    if (connection.teacherVerified()) return;
    if (!config_.TeacherPublicKeys.empty() || !config_.AllowPairing) return;
    if (declinedPairIds_.contains(request.pairId) || windowedTest_) return;

    std::weak_ptr<StudentConnection> asked = connection_;
    auto submit = [self = QPointer<StudentApp>(this), asked, request](
                      const std::string& code, const std::string& name,
                      PairingPrompt::Completion completion) {
        auto current = asked.lock();
        if (!self || !current || self->connection_ != current) {
            completion(PairOutcome::expired());
            return;
        }
        current->submitPairCode(
            request.pairId, code, name,
            [self, request, completion = std::move(completion)](PairOutcome outcome) {
                if (self && outcome.kind == PairOutcome::Kind::success) {
                    self->statusBeforePairing_.reset();
                    // The store was written on the connection's queue just now.
                    self->trustedTeachers_->reload();
                    auto stored = self->trustedTeachers_->name(request.teacherKey);
                    self->setStatus("已信任教师机“" + stored.value_or(request.host) + "”");
                    self->reportStatus();
                }
                completion(outcome);
            });
    };
    auto onLater = [self = QPointer<StudentApp>(this), pairId = request.pairId] {
        if (!self) return;
        self->declinedPairIds_.insert(pairId);
        // The status goes back to what it said before the request asked for the code.
        if (auto before = std::exchange(self->statusBeforePairing_, std::nullopt)) {
            self->setStatus(*before);
        }
    };
    screens_.showPairing(request, std::move(submit), std::move(onLater));
}

void StudentApp::showTrustedTeachers() {
    std::optional<std::string> currentKey;
    if (connection_) currentKey = connection_->sessionTeacherKey();
    screens_.showTrustedTeachers(!config_.TeacherPublicKeys.empty(), std::move(currentKey),
                                 [self = QPointer<StudentApp>(this)] {
                                     if (self) self->dropSessionIfNoLongerTrusted();
                                 });
}

void StudentApp::dropSessionIfNoLongerTrusted() {
    trustedTeachers_->reload();
    if (!connection_ || !connection_->teacherVerified()) return;
    // The administrator's keys, not the pairing list, decide trust while they are configured.
    if (!config_.TeacherPublicKeys.empty()) return;
    auto key = connection_->sessionTeacherKey();
    if (!key) return;
    auto keys = TrustedTeachers::load(TrustedTeachers::defaultPath());
    if (std::ranges::find(keys, *key) != keys.end()) return;
    qCInfo(lcConnection) << "the connected teacher is no longer trusted; ending the session";
    connection_->cancel();
}

}  // namespace sonorvale::student
