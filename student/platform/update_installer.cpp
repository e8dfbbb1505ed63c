#include "student/platform/update_installer.hpp"

#include <QProcess>
#include <QStringList>

#include "core/config/bundle_location.hpp"
#include "student/platform/log_categories.hpp"
#include "student/platform/qt_strings.hpp"

namespace sonorvale::student {

namespace {

// Run as: sh -c SCRIPT sonorvale-update APP NEW WORK ZIP PID EXCHANGE
// The staged copy and the install trade places in one rename, so the install's path names a
// complete install (old or new) at every moment, whenever the script is killed. Only where the
// file system cannot exchange (the helper's status 3) or the helper is missing (126, 127) do
// two renames with a backup take its place.
constexpr std::string_view script =
    R"sh(APP="${1%/}"; NEW="${2%/}"; WORK="$3"; ZIP="$4"; PID="$5"; EXCHANGE="$6"
while kill -0 "$PID" 2>/dev/null; do sleep 0.2; done
STAGE="$APP.new-$$"; BAK="$APP.old-$$"
rm -rf "$STAGE"
if cp -a "$NEW" "$STAGE" && [ -x "$STAGE/Contents/MacOS/SonorvaleStudent" ]; then
  "$EXCHANGE" "$STAGE" "$APP" 2>/dev/null
  case $? in
    3|126|127)
      if mv "$APP" "$BAK"; then
        if mv "$STAGE" "$APP"; then rm -rf "$BAK"; else mv "$BAK" "$APP"; fi
      fi ;;
  esac
fi
rm -rf "$STAGE" "$WORK" "$ZIP"
setsid "$APP/Contents/MacOS/SonorvaleStudent" </dev/null >/dev/null 2>&1 &
)sh";

}  // namespace

std::string_view UpdateInstaller::replacementScript() {
    return script;
}

LinuxUpdateInstaller::LinuxUpdateInstaller(std::filesystem::path exchangeProgram)
    : exchangeProgram_(std::move(exchangeProgram)) {}

std::filesystem::path LinuxUpdateInstaller::defaultExchangeProgram() {
    std::error_code ignored;
    return std::filesystem::read_symlink("/proc/self/exe", ignored).parent_path() /
           exchangeProgramName;
}

std::optional<std::filesystem::path> LinuxUpdateInstaller::runningBundle() const {
    return BundleLocation::currentBundle();
}

std::expected<void, std::string> LinuxUpdateInstaller::startReplacement(const Replacement& job) {
    QProcess process;
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments({QStringLiteral("-c"),
                          QString::fromUtf8(script.data(), static_cast<qsizetype>(script.size())),
                          QStringLiteral("sonorvale-update"), qs(job.app), qs(job.newApp),
                          qs(job.workFolder), qs(job.archive), QString::number(job.waitFor),
                          qs(exchangeProgram_)});
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    if (!process.startDetached()) {
        // Qt's reason is English: the journal keeps it, the student reads what failed.
        qCWarning(lcUpdate).noquote()
            << "cannot start the replacement script:" << process.errorString();
        return std::unexpected("系统无法运行 /bin/sh");
    }
    return {};
}

}  // namespace sonorvale::student
