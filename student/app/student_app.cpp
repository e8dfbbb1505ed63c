/*
 * Starts the student program, builds one flow object per concern (trust, menu, presentation,
 * updates, teacher commands, cards, session) and connects them. Start-up runs in a fixed order:
 * instance lock, clean-up, configuration, flows, menu, then the session. The flows reach each
 * other through callbacks set here, so this class decides who hears what. Events from a teacher's
 * connection enter through the session flow and are dispatched by type to the flow that acts on
 * them. Quitting from the menu waits for the screen to be free, while a signal releases it first.
 */
#include "student/app/student_app.hpp"

#include <cstdio>

#include "core/config/config_warnings.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/support/overloaded.hpp"
#include "student/app/command_line.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

// Initialization follows declaration order, so platform_ and windowedTest_ must stay declared
// before testLines_, which is built from both, and testLines_ before status_.
StudentApp::StudentApp(const QStringList& arguments, PlatformServices platform,
                       ClassroomScreens screens)
    : platform_(std::move(platform)),
      screens_(std::move(screens)),
      windowedTest_(CommandLine::windowedTest(arguments)),
      snapshotFolder_(CommandLine::snapshotFolder(arguments)),
      testLines_(windowedTest_, platform_.printTestLine),
      status_(testLines_) {}

StudentApp::~StudentApp() = default;

void StudentApp::startUp() {
    // The return after each exit call matters: without it the start-up would carry on with no
    // flows built, or with a second copy running.
    if (!platform_.instanceLock->tryAcquire()) {
        // Said on the terminal, so that a start that seems to do nothing has a reason.
        std::string line = "sonorvale-student: another copy is already running";
        // The pid is optional: with holder 4321 the line ends in " (pid 4321)", without one it
        // stops after "running".
        if (auto holder = platform_.instanceLock->holderPid()) {
            line += " (pid " + std::to_string(*holder) + ")";
        }
        std::fprintf(stderr, "%s\n", line.c_str());
        platform_.exit(0);
        return;
    }
    // Comes after the instance lock, so a second copy has already returned and removes nothing
    // while the first one runs.
    for (const auto& name : platform_.removeStaleTemporaryFiles()) {
        qCInfo(lcConnection).noquote()
            << "removed" << QString::fromStdString(name) << "left behind by an earlier run";
    }
    auto loaded = AppConfig::load();
    if (!loaded) {
        qCWarning(lcConfig).noquote()
            << "unusable configuration:" << QString::fromStdString(loaded.error().message);
        platform_.alerts->showModal("澄岚课堂同屏学生端：配置文件有误", loaded.error().message);
        platform_.exit(1);
        return;
    }
    // Both are filled before buildFlows, because the flows receive config_ and configPath_, and
    // the menu flow keeps a reference to config_.
    config_ = std::move(loaded->config);
    configPath_ = loaded->location;
    for (const auto& warning : ConfigWarnings::about(config_, *configPath_)) {
        qCWarning(lcConfig).noquote() << QString::fromStdString(warning);
    }
    buildFlows(StudentProfile::load(StudentProfile::defaultPath()));
    statusMenu_->syncAutoStartPolicy();
    if (windowedTest_) {
        // Exit code 2 sets a timed-out test apart from the 1 used for an unusable configuration.
        // The timer is kept in a member so that it outlives this call.
        testWatchdog_ = platform_.timers->after(windowedTestLimit, [this] {
            testLines_.line("测试超时退出");
            platform_.exit(2);
        });
    }
    showStatusMenu();
    // Snapshots need the flows and the menu but no teacher: the run ends with code 0 before the
    // session starts.
    if (snapshotFolder_) {
        screens_.writeSnapshots(*snapshotFolder_);
        platform_.exit(0);
        return;
    }
    session_->start();
    statusMenu_->start();
}

// Construction order counts: the session flow takes the trust flow's teachers and the menu flow's
// profile, so both must exist first. Callbacks are set only after the last flow is built, since
// they dereference the others without checking for null.
void StudentApp::buildFlows(StudentProfile profile) {
    trust_ = std::make_unique<TrustFlow>(config_, screens_, status_, testLines_, teacherLines_);
    statusMenu_ = std::make_unique<StatusMenuFlow>(
        config_, configPath_, std::move(profile), windowedTest_ || snapshotFolder_,
        *platform_.alerts, *platform_.loginItem, *platform_.desktop, *platform_.inputLock,
        *platform_.timers, screens_, status_, testLines_);
    presentation_ = std::make_unique<PresentationFlow>(
        *screens_.lock, *screens_.presenter, screens_.makeLayer, config_, *platform_.timers,
        *platform_.mainQueue, status_, testLines_, uptimeSeconds());
    updates_ =
        std::make_unique<UpdateFlow>(config_, *platform_.alerts, *platform_.browser,
                                     *platform_.updates, platform_.mainQueue, status_, testLines_);
    commands_ =
        std::make_unique<CommandsFlow>(*platform_.power, *platform_.browser, status_, testLines_);
    cards_ = std::make_unique<CardsFlow>(screens_, status_, testLines_);
    session_ = std::make_unique<SessionFlow>(
        config_, configPath_, statusMenu_->profile(), trust_->teachers(), *platform_.alerts,
        *platform_.timers, platform_.mainQueue, status_, testLines_, teacherLines_);

    // Inside its own initializer this name hides the member function, hence the explicit this-> in
    // the body.
    auto screenShowing = [this] {
        return this->screenShowing();
    };
    auto sessionOpen = [this] {
        return session_->connection() != nullptr;
    };
    auto reportStatus = [this] {
        session_->reportStatus();
    };
    session_->onEvent = [this](ConnectionEvents::Event event, StudentConnection& connection) {
        handle(std::move(event), connection);
    };
    session_->statusReport = [this] {
        return statusReport(uptimeSeconds());
    };
    // A replaced session resets the trust flow as a disconnect does, but the presentation flow is
    // not told here.
    session_->onReplaced = [this] {
        trust_->sessionGone();
    };
    trust_->session = [this] {
        return session_->connection();
    };
    trust_->reportStatus = reportStatus;
    statusMenu_->sessionOpen = sessionOpen;
    statusMenu_->reportStatus = reportStatus;
    statusMenu_->screenShowing = screenShowing;
    statusMenu_->onProfileSaved = [this] {
        session_->profileChanged();
    };
    screens_.presenter->onToggleHand = [this] {
        statusMenu_->toggleHand();
    };
    presentation_->sessionOpen = sessionOpen;
    // Updates the quit line at once; otherwise it could lag by up to the menu's own 3000 ms
    // interval.
    presentation_->onScreensChanged = [this] {
        statusMenu_->refreshQuitLine();
    };
    presentation_->onEnded = [this] {
        updates_->presentationEnded();
    };
    presentation_->onInputLockChanged = [this] {
        statusMenu_->inputLockChanged(screens_.lock->inputLocked());
    };
    presentation_->exit = platform_.exit;
    updates_->screenShowing = screenShowing;
    updates_->exit = platform_.exit;
    commands_->releaseScreen = [this] {
        presentation_->endLock();
    };
}

void StudentApp::showStatusMenu() {
    statusMenu_->show(StatusMenu::Actions{
        .toggleHand = [this] { statusMenu_->toggleHand(); },
        .editProfile = [this] { statusMenu_->editProfile(); },
        .openClassroomFolder = [this] { statusMenu_->openClassroomFolder(); },
        .showTrustedTeachers = [this] { trust_->showTrustedTeachers(); },
        .connectNow = [this] { connectNow(); },
        .checkUpdate = [this] { updates_->check(); },
        .explainInputControl = [this] { statusMenu_->explainInputControl(); },
        .toggleLogin = [this] { statusMenu_->toggleLogin(); },
        .revealConfiguration = [this] { statusMenu_->revealConfiguration(); },
        .quit = [this] { quit(); },
    });
}

bool StudentApp::mayQuit() const {
    return !screenShowing();
}

// False until buildFlows has run, so quitting during early start-up is allowed.
bool StudentApp::screenShowing() const {
    return presentation_ && presentation_->screenShowing();
}

void StudentApp::quit() {
    if (!mayQuit()) return;
    platform_.exit(0);
}

// May run before the flows exist: screenShowing() is then false, which also protects the endLock
// call, and session_ is checked separately. Outside windowed test mode, the screen is released
// before the session closes.
void StudentApp::quitForSignal() {
    qCInfo(lcConnection) << "asked to end by a signal";
    if (!windowedTest_ && screenShowing()) presentation_->endLock();
    if (session_) session_->close();
    platform_.exit(0);
}

// Postponed pairing requests are forgotten before connecting, so that an earlier "later" does not
// carry over into a connection the student asks for.
void StudentApp::connectNow() {
    trust_->forgetPostponedRequests();
    session_->connectNow();
}

// Takes the event by value so that a frame's payload can be moved on instead of copied. There is
// no catch-all handler: a new event type needs its own line here to compile.
void StudentApp::handle(ConnectionEvents::Event event, StudentConnection& connection) {
    using namespace ConnectionEvents;
    const std::string& teacher = connection.teacherHost();
    std::visit(Overloaded{
                   [&](Connected& e) {
                       // The session flow goes first on connect and on loss, because the
                       // presentation flow's sessionOpen callback reads the session's connection.
                       session_->connected(e, connection);
                       presentation_->teacherReturned(e.host);
                   },
                   [&](Disconnected& e) {
                       session_->ended(e, connection);
                       trust_->sessionGone();
                       presentation_->teacherLost();
                   },
                   [&](Note& e) { session_->note(e, connection); },
                   [&](Start& e) { presentation_->start(e.info); },
                   [&](Frame& e) { presentation_->frame(std::move(e.payload)); },
                   [&](DisplayMode& e) { presentation_->changeMode(e.mode); },
                   [&](Stop&) { presentation_->stop(); },
                   [&](Power& e) { commands_->power(e, teacher); },
                   [&](OpenUrl& e) { commands_->openUrl(e, teacher); },
                   [&](Remind& e) { cards_->remind(e); },
                   [&](FileReceived& e) { cards_->fileReceived(e, teacher); },
                   [&](UpdateReceived& e) { updates_->received(e, teacher); },
                   [&](TrustRequired& e) { trust_->trustRequired(e, teacher); },
                   [&](PairRequested& e) { trust_->pairRequested(e, connection); },
                   [&](HandCleared&) { statusMenu_->handCleared(); },
               },
               event);
}

double StudentApp::uptimeSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Needs the flows from buildFlows. `now` must come from uptimeSeconds(), the clock whose reading
// the presentation flow was given when built.
StudentStatusMessage StudentApp::statusReport(double now) {
    StudentStatusMessage report;
    presentation_->describe(report, now);
    report.TeacherVerified = session_->teacherVerified();
    report.PublicKeysConfigured = trust_->keysConfigured();
    statusMenu_->describe(report);
    report.AppVersion = std::string(ProtocolInfo::appVersion);
    return report;
}

}  // namespace sonorvale::student
