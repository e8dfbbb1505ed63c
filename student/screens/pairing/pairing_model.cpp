/*
 * Holds the state of one pairing request, apart from any widget. reset() loads a request,
 * setCode() takes the typing, submit() hands code and name to onSubmit, and apply() turns the
 * outcome into an error text and flags. submit() does not set busy itself, but apply() clears it
 * for every outcome.
 */
#include "student/screens/pairing/pairing_model.hpp"

#include <QDateTime>

#include "core/config/trusted_teachers.hpp"
#include "core/protocol/teacher_pairing.hpp"

namespace sonorvale::student {

namespace {

// The request's expiry on the wall clock: the steady time left, counted from now.
std::string localClockTime(std::chrono::steady_clock::time_point expiresAt) {
    using namespace std::chrono;
    // The two clocks share no epoch, so only the difference carries over: 90 seconds left at
    // 10:00:00 gives "10:01".
    const auto left = duration_cast<milliseconds>(expiresAt - steady_clock::now());
    return QDateTime::currentDateTime()
        .addMSecs(left.count())
        .toString(QStringLiteral("HH:mm"))
        .toStdString();
}

}  // namespace

// Clears whatever an earlier request left, including the disabled flag, but keeps the callbacks;
// observers are told once everything is set.
void PairingModel::reset(const PairRequestInfo& request) {
    code.clear();
    error.reset();
    busy = false;
    disabled = false;
    host = request.host;
    identify = TrustedTeachers::pairingCode(request.teacherKey);
    name = TrustedTeachers::cleanName(request.teacherName,
                                      TrustedTeachers::defaultName(request.teacherKey));
    expires = localClockTime(request.expiresAt);
    changed();
}

std::string PairingModel::fieldCode(const std::string& typed) {
    std::string digits = TeacherPairing::normalize(typed);
    if (digits.size() > codeLength) digits.resize(codeLength);
    return digits;
}

void PairingModel::setCode(const std::string& typed) {
    std::string kept = fieldCode(typed);
    // Typing that leaves the kept code as it was notifies nobody.
    if (kept == code) return;
    code = std::move(kept);
    changed();
}

bool PairingModel::canSubmit() const {
    return !busy && !disabled && TeacherPairing::normalize(code).size() == codeLength;
}

void PairingModel::submit() {
    if (!canSubmit() || !onSubmit) return;
    onSubmit(code, name);
}

void PairingModel::later() {
    if (onLater) onLater();
}

bool PairingModel::apply(PairOutcome outcome) {
    busy = false;
    bool close = false;
    switch (outcome.kind) {
        case PairOutcome::Kind::success:
            close = true;
            break;
        case PairOutcome::Kind::wrongCode:
            error =
                "验证码不正确，还可以再试 " + std::to_string(outcome.remainingAttempts) + " 次。";
            break;
        case PairOutcome::Kind::locked:
            error = "错误次数过多，本次配对已作废。请老师重新发起配对。";
            // Locked and expired requests stay closed to input until reset(). After a wrong code
            // or a failed save the student can submit again.
            disabled = true;
            break;
        case PairOutcome::Kind::expired:
            error = "配对已过期或连接已断开。请老师重新发起配对。";
            disabled = true;
            break;
        case PairOutcome::Kind::saveFailed:
            error = "保存信任记录失败，请检查个人目录写权限。";
            break;
    }
    changed();
    // True only for success, telling the caller to close the card; observers have been notified by
    // then.
    return close;
}

void PairingModel::changed() const {
    if (onChanged) onChanged();
}

}  // namespace sonorvale::student
