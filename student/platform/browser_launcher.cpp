#include "student/platform/browser_launcher.hpp"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

namespace {

QString located(const LinuxBrowserLauncher::Candidate& candidate) {
    for (const auto& command : candidate.commands) {
        if (auto found = QStandardPaths::findExecutable(command); !found.isEmpty()) return found;
    }
    QFileInfo file(candidate.path);
    if (!candidate.path.isEmpty() && file.isFile() && file.isExecutable()) return candidate.path;
    return {};
}

}  // namespace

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
                                           std::function<bool(const QUrl&)> openWithDefault)
    : candidates_(std::move(candidates)), openWithDefault_(std::move(openWithDefault)) {
    if (!openWithDefault_)
        openWithDefault_ = [](const QUrl& url) {
            return QDesktopServices::openUrl(url);
        };
}

std::string LinuxBrowserLauncher::open(const QUrl& url) {
    // The address is one argument of the browser itself, never a shell's input.
    const QString address = url.toString(QUrl::FullyEncoded);
    for (const auto& candidate : candidates_) {
        const QString program = located(candidate);
        if (program.isEmpty()) continue;
        if (QProcess::startDetached(program, {address})) return candidate.displayName;
        qCWarning(lcScreens).noquote() << "cannot start" << program << "for a pushed page";
    }
    if (!openWithDefault_(url)) {
        qCWarning(lcScreens) << "the desktop found no browser for a pushed page";
    }
    return "默认浏览器";
}

void LinuxBrowserLauncher::openWithDefault(const QUrl& url) {
    if (!openWithDefault_(url)) qCWarning(lcScreens) << "the desktop found no browser for a page";
}

}  // namespace sonorvale::student
