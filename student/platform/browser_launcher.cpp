/*
 * Opens a page by starting installed browsers one after another until one keeps running, then
 * reports its name or the last failure through a callback. `open` collects the programs into a
 * shared Plan and queues the work on the event loop. `tryFrom` walks that Plan: each watched
 * launch ends in a callback that either reports success or moves to the next index. The callbacks
 * hold the Plan, which has its own copy of all it needs, so a walk under way does not depend on
 * the launcher object.
 */
#include "student/platform/browser_launcher.hpp"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <memory>

#include "core/support/system_error_texts.hpp"
#include "student/platform/log_categories.hpp"
#include "student/platform/watched_launch.hpp"

namespace sonorvale::student {

namespace {

constexpr std::string_view defaultBrowserName = "默认浏览器";
constexpr std::string_view noBrowser = "未找到可用的浏览器";
// xdg-open's exit status when the desktop has no program for the address.
constexpr int xdgOpenFoundNoProgram = 3;

// PATH is searched first, command by command; an empty result means not installed, and `open` then
// leaves the candidate out.
QString located(const LinuxBrowserLauncher::Candidate& candidate) {
    for (const auto& command : candidate.commands) {
        if (auto found = QStandardPaths::findExecutable(command); !found.isEmpty()) return found;
    }
    QFileInfo file(candidate.path);
    // isFile() is needed beside isExecutable() because a directory can carry the execute bit too.
    if (!candidate.path.isEmpty() && file.isFile() && file.isExecutable()) return candidate.path;
    return {};
}

struct Attempt {
    QString program;
    std::string displayName;
    // Changes two decisions: how exit status 3 is read, and whether Qt's own way is still tried
    // after the last attempt.
    bool isXdgOpen = false;
};

// One page on its way: the programs to try in order and what the last failure was.
struct Plan {
    std::vector<Attempt> attempts;
    QUrl url;
    std::function<bool(const QUrl&)> openWithDefault;  // when there is no xdg-open
    std::chrono::milliseconds watch;
    BrowserLauncher::Opened opened;
    // Overwritten by each failed attempt, so the caller hears about the last one; empty until one
    // has failed.
    std::string failure;
};

// Words the outcome for the person at the screen. The same status can read differently: 3 from
// xdg-open becomes `noBrowser`, while 3 from Chrome is reported as a plain exit with status 3.
std::string failureOf(const WatchedLaunch::Outcome& outcome, const Attempt& attempt) {
    using Kind = WatchedLaunch::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::notStarted:
            return "浏览器无法启动（" + SystemErrorTexts::forErrno(outcome.error) + "）";
        case Kind::exitedAtOnce:
            if (attempt.isXdgOpen && outcome.status == xdgOpenFoundNoProgram) {
                return std::string(noBrowser);
            }
            return "浏览器启动后立即退出（退出状态 " + std::to_string(outcome.status) + "）";
        case Kind::killedAtOnce:
            return "浏览器启动后立即退出（信号 " + std::to_string(outcome.status) + "）";
        // `tryFrom` returns before asking for this kind, so the empty text below does not reach a
        // caller.
        case Kind::running:
            break;
    }
    return {};
}

// The same for the journal, in the system's words.
QString diagnosticOf(const WatchedLaunch::Outcome& outcome) {
    using Kind = WatchedLaunch::Outcome::Kind;
    switch (outcome.kind) {
        case Kind::notStarted:
            return QStringLiteral("cannot start: ") + qt_error_string(outcome.error);
        case Kind::exitedAtOnce:
            return QStringLiteral("ended at once with status %1").arg(outcome.status);
        case Kind::killedAtOnce:
            return QStringLiteral("ended at once by signal %1").arg(outcome.status);
        case Kind::running:
            break;
    }
    return {};
}

// Tries the attempts from `next` on; the first that keeps running (or hands the page over
// and ends well) is the one reported.
void tryFrom(const std::shared_ptr<Plan>& plan, std::size_t next) {
    // Past the end: every attempt failed, or there were none.
    if (next == plan->attempts.size()) {
        // `open` adds xdg-open last, so back() tells whether the desktop's default was already
        // tried. The empty() test has to come first, as back() on an empty vector is undefined.
        if (plan->attempts.empty() || !plan->attempts.back().isXdgOpen) {
            if (plan->openWithDefault(plan->url)) {
                plan->opened(std::string(defaultBrowserName));
                return;
            }
            qCWarning(lcScreens) << "the desktop found no browser for a pushed page";
        }
        // `failure` is still empty here when there was nothing to start and Qt found no browser
        // either.
        plan->opened(
            std::unexpected(plan->failure.empty() ? std::string(noBrowser) : plan->failure));
        return;
    }
    const Attempt& attempt = plan->attempts[next];
    // The address is one argument of the browser itself, never a shell's input.
    WatchedLaunch::start(attempt.program, {plan->url.toString(QUrl::FullyEncoded)}, plan->watch,
                         [plan, next](WatchedLaunch::Outcome outcome) {
                             // Looked up again by index when the outcome arrives; the captured
                             // `plan` keeps the vector alive until then.
                             const Attempt& tried = plan->attempts[next];
                             if (outcome.kind == WatchedLaunch::Outcome::Kind::running) {
                                 plan->opened(tried.displayName);
                                 return;
                             }
                             plan->failure = failureOf(outcome, tried);
                             qCWarning(lcScreens).noquote()
                                 << tried.program
                                 << "did not open a pushed page:" << diagnosticOf(outcome);
                             // With Chrome and xdg-open found, the indexes run 0, 1 and then 2,
                             // which equals the size and ends the walk.
                             tryFrom(plan, next + 1);
                         });
}

}  // namespace

// The order is the order of preference, since `open` keeps it when it builds the attempts.
std::vector<LinuxBrowserLauncher::Candidate> LinuxBrowserLauncher::standardCandidates() {
    return {
        {{QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable")},
         QStringLiteral("/opt/google/chrome/chrome"),
         "Chrome"},
        {{QStringLiteral("microsoft-edge"), QStringLiteral("microsoft-edge-stable")},
         QStringLiteral("/opt/microsoft/msedge/msedge"),
         "Edge"},
    };
}

LinuxBrowserLauncher::LinuxBrowserLauncher(std::vector<Candidate> candidates,
                                           std::function<bool(const QUrl&)> openWithDefault,
                                           std::chrono::milliseconds watch)
    : candidates_(std::move(candidates)),
      openWithDefault_(std::move(openWithDefault)),
      watch_(watch) {
    // Calling an empty std::function throws, so a default is filled in once here and neither
    // `openWithDefault` nor `tryFrom` has to check.
    if (!openWithDefault_)
        openWithDefault_ = [](const QUrl& url) {
            return QDesktopServices::openUrl(url);
        };
}

void LinuxBrowserLauncher::open(const QUrl& url, Opened opened) {
    auto plan = std::make_shared<Plan>();
    for (const auto& candidate : candidates_) {
        if (auto program = located(candidate); !program.isEmpty()) {
            plan->attempts.push_back({program, candidate.displayName});
        }
    }
    // The desktop's default through xdg-open, watched like the others; where it is missing
    // Qt finds the desktop's own way, which tells only whether it started.
    if (auto xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        !xdgOpen.isEmpty()) {
        // Must stay the last entry: `tryFrom` looks only at the end of the list for it.
        plan->attempts.push_back({xdgOpen, std::string(defaultBrowserName), true});
    }
    plan->url = url;
    plan->openWithDefault = openWithDefault_;
    plan->watch = watch_;
    plan->opened = std::move(opened);
    // Deferring the first attempt keeps the promise that `opened` never runs before this returns,
    // even when the list is empty and `tryFrom` would report without waiting for a launch.
    QTimer::singleShot(0, QCoreApplication::instance(), [plan] { tryFrom(plan, 0); });
}

// No Plan and no callback here: a failure is only logged.
void LinuxBrowserLauncher::openWithDefault(const QUrl& url) {
    if (!openWithDefault_(url)) qCWarning(lcScreens) << "the desktop found no browser for a page";
}

}  // namespace sonorvale::student
