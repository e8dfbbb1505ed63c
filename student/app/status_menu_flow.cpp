/*
 * Holds the state behind the student's menu: the raised hand, the profile, start at login and what
 * the input lock can do. A choice that changes this state updates the members first, then
 * refreshes the menu, and for the hand and the profile asks for a status report, which describe
 * fills from the same members. The menu exists only from show on, so the refresh methods test
 * menu_; the callbacks may be unset and are tested too.
 */
#include "student/app/status_menu_flow.hpp"

#include "core/protocol/protocol_info.hpp"
#include "core/support/files.hpp"
#include "core/support/machine_info.hpp"
#include "core/support/user_dirs.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

namespace {

// The size is passed along, so the version text need not end in a null character.
QString productLine() {
    return QStringLiteral("澄岚课堂同屏 · 学生端 v%1")
        .arg(QString::fromUtf8(ProtocolInfo::appVersion.data(),
                               static_cast<qsizetype>(ProtocolInfo::appVersion.size())));
}

}  // namespace

// inputControl_ is copied from sessionInputControl_, so the class must declare
// sessionInputControl_ first: members are initialised in the order of declaration.
StatusMenuFlow::StatusMenuFlow(const AppConfig& config,
                               std::optional<std::filesystem::path> configPath,
                               StudentProfile profile, bool testRun, Alerts& alerts,
                               LoginItem& loginItem, DesktopServices& desktop,
                               const InputLock& inputLock, Timers& timers,
                               ClassroomScreens& screens, StatusLine& status,
                               const TestModeLines& testLines)
    : config_(config),
      configPath_(std::move(configPath)),
      profile_(std::move(profile)),
      testRun_(testRun),
      alerts_(alerts),
      loginItem_(loginItem),
      desktop_(desktop),
      sessionInputControl_(inputLock.report()),
      inputControl_(sessionInputControl_),
      timers_(timers),
      screens_(screens),
      status_(status),
      testLines_(testLines) {
    qCInfo(lcScreens).noquote() << inputControl_.journalLine;
}

StatusMenuFlow::~StatusMenuFlow() {
    // The callback set by show captures this flow, while the status line is only referenced and
    // may live longer; a later status change must not reach the destroyed menu.
    status_.onChanged = nullptr;
}

void StatusMenuFlow::syncAutoStartPolicy() {
    // Test runs must not leave the machine starting the program at every login.
    if (testRun_) return;
    // The lock wins over everything, then the student's saved choice, then the configured default:
    // AutoStart true with a saved false gives false. A false result does not remove an existing
    // login item.
    bool shouldStart =
        config_.LockAutoStart || profile_.AutoStartEnabled.value_or(config_.AutoStart);
    if (shouldStart && !loginItem_.isEnabled()) {
        // A refusal at start-up is not worth an alert; the menu's check mark shows it.
        if (auto enabled = loginItem_.enable(); !enabled) {
            qCWarning(lcConfig).noquote()
                << "cannot enable start at login:" << QString::fromStdString(enabled.error());
        }
    }
}

void StatusMenuFlow::show(StatusMenu::Actions actions) {
    menu_ = std::make_unique<StatusMenu>(productLine(), std::move(actions));
    menu_->show();
    // onChanged reports only later changes, so the present text is copied over once by hand.
    menu_->setStatus(status_.text());
    status_.onChanged = [this](const std::string& text) {
        menu_->setStatus(text);
    };
    menu_->setInputControl(inputControl_.menuLine, !inputControl_.locked);
    refreshLoginItem();
    refreshHandAndProfile();
}

void StatusMenuFlow::start() {
    quitLineTimer_ = timers_.every(quitLineInterval, [this] { refreshQuitLine(); });
    refreshQuitLine();
}

void StatusMenuFlow::refreshQuitLine() {
    // Asked afresh at every tick; an unset callback counts as no screen showing, which leaves
    // quitting allowed.
    if (menu_) menu_->setQuitAllowed(!(screenShowing && screenShowing()));
}

void StatusMenuFlow::toggleHand() {
    // An unset sessionOpen counts as no session.
    if (!(sessionOpen && sessionOpen())) {
        alerts_.showModal("尚未连接教师机", "请等待连上教师机后再举手求助。");
        return;
    }
    // Flipped before reportStatus runs, because describe reads handRaised_ for the report.
    handRaised_ = !handRaised_;
    refreshHandAndProfile();
    status_.set(handRaised_ ? "✋ 已向教师端发送举手求助" : "已取消举手");
    if (reportStatus) reportStatus();
}

// Sets the hand down instead of flipping it, so a repeated call cannot raise it again.
void StatusMenuFlow::handCleared() {
    handRaised_ = false;
    refreshHandAndProfile();
    testLines_.line("教师已处理举手");
    status_.set("教师已回应你的举手");
    if (reportStatus) reportStatus();
}

void StatusMenuFlow::refreshHandAndProfile() {
    if (menu_) menu_->setHandRaised(handRaised_);
    screens_.presenter->setHandRaised(handRaised_);
    std::optional<std::string> display;
    // A name or a seat alone is enough for a display text; with neither, the menu line invites the
    // student to enter them.
    if (!profile_.StudentName.empty() || !profile_.SeatNumber.empty()) {
        display = StudentProfile::formatDisplayName(MachineInfo::name(), profile_.StudentName,
                                                    profile_.SeatNumber);
    }
    if (menu_) menu_->setProfile(display);
}

void StatusMenuFlow::editProfile() {
    auto entered = screens_.editProfile({profile_.SeatNumber, profile_.StudentName});
    if (!entered) return;
    profile_.SeatNumber = entered->seatNumber;
    profile_.StudentName = entered->studentName;
    profile_.save(StudentProfile::defaultPath());  // cleans the values; a failure is logged
    // Comes after save, so that the listener, the menu and the report all use the cleaned values.
    if (onProfileSaved) onProfileSaved();
    refreshHandAndProfile();
    if (reportStatus) reportStatus();
}

void StatusMenuFlow::openClassroomFolder() {
    // The folder may not exist yet. The result is ignored, and opening is tried in either case.
    auto folder = UserDirs::classroomFiles();
    (void)Files::createDirectories(folder);
    desktop_.openFolder(folder);
}

void StatusMenuFlow::revealConfiguration() {
    if (configPath_) desktop_.revealFile(*configPath_);
}

void StatusMenuFlow::explainInputControl() {
    if (inputControl_.locked) return;
    alerts_.showModal(inputControl_.missingTitle.toStdString(),
                      inputControl_.missingText.toStdString());
}

void StatusMenuFlow::inputLockChanged(bool locked) {
    // Only what the session promised can be refused.
    if (!sessionInputControl_.locked) return;
    // The session's own report is never overwritten, so the line can go from locked to refused and
    // back as often as the desktop changes its mind.
    inputControl_ = locked ? sessionInputControl_ : InputLock::refusedByDesktop();
    qCInfo(lcScreens).noquote() << inputControl_.journalLine;
    if (menu_) menu_->setInputControl(inputControl_.menuLine, !inputControl_.locked);
}

void StatusMenuFlow::toggleLogin() {
    if (config_.LockAutoStart) return;
    // The direction comes from the real login item and not from the menu's check mark, which the
    // click has already flipped.
    bool wasEnabled = loginItem_.isEnabled();
    auto changed = wasEnabled ? loginItem_.disable() : loginItem_.enable();
    if (changed) {
        // Saved only after the change succeeded; syncAutoStartPolicy goes by this choice later.
        profile_.AutoStartEnabled = !wasEnabled;
        profile_.save(StudentProfile::defaultPath());
    } else {
        alerts_.showModal("无法设置自动启动", changed.error());
    }
    // Needed after a failure as well, to undo the check mark flipped by the click.
    refreshLoginItem();
}

void StatusMenuFlow::refreshLoginItem() {
    if (menu_) menu_->setLoginItem(loginItem_.isEnabled(), config_.LockAutoStart);
}

// An empty name or seat leaves that field of the report as the caller passed it.
void StatusMenuFlow::describe(StudentStatusMessage& report) const {
    report.HandRaised = handRaised_;
    if (!profile_.StudentName.empty()) report.StudentName = profile_.StudentName;
    if (!profile_.SeatNumber.empty()) report.SeatNumber = profile_.SeatNumber;
}

}  // namespace sonorvale::student
