/*
 * Swaps the app bundle through a detached shell script that outlives this process. The script
 * waits for the given process to end, copies the new bundle beside the old one and exchanges them
 * by renaming, putting the old one back if the second rename fails. Either way it then deletes its
 * working files and starts the program at the app's path.
 */
#include "student/app/update_installer.hpp"

#include <QProcess>
#include <QStringList>

#include "core/config/bundle_location.hpp"

namespace sonorvale::student {

namespace {

// Run as: sh -c SCRIPT sonorvale-update APP NEW WORK ZIP PID
constexpr std::string_view script = R"sh(APP="${1%/}"; NEW="${2%/}"; WORK="$3"; ZIP="$4"; PID="$5"
while kill -0 "$PID" 2>/dev/null; do sleep 0.2; done
STAGE="$APP.new-$$"; BAK="$APP.old-$$"
rm -rf "$STAGE"
if cp -a "$NEW" "$STAGE" && [ -x "$STAGE/Contents/MacOS/SonorvaleStudent" ]; then
  if mv "$APP" "$BAK"; then
    if mv "$STAGE" "$APP"; then rm -rf "$BAK"; else mv "$BAK" "$APP"; fi
  fi
fi
rm -rf "$STAGE" "$WORK" "$ZIP"
setsid "$APP/Contents/MacOS/SonorvaleStudent" </dev/null >/dev/null 2>&1 &
)sh";

QString qs(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace

// For /opt/X.app and shell process 42, the copy is /opt/X.app.new-42 and the backup
// /opt/X.app.old-42: siblings, so each swap is a plain rename.
std::string_view UpdateInstaller::replacementScript() {
    return script;
}

std::optional<std::filesystem::path> LinuxUpdateInstaller::runningBundle() const {
    return BundleLocation::currentBundle();
}

std::expected<void, std::string> LinuxUpdateInstaller::startReplacement(const Replacement& job) {
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    // The name after the script becomes $0, so job.app is $1. Paths passed as arguments are not
    // parsed as shell code, whatever characters they hold.
    process.setArguments({QStringLiteral("-c"),
                          QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size())),
                          QStringLiteral("sonorvale-update"), qs(job.app), qs(job.newApp),
                          qs(job.workFolder), qs(job.archive), QString::number(job.waitFor)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Success means only that the shell was started, not that the swap worked.
    if (!process.startDetached()) return std::unexpected(process.errorString().toStdString());
    return {};
}

}  // namespace sonorvale::student
