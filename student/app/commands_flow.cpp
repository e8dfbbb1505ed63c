/*
 * Carries out the teacher's power and page commands through the platform services and reports the
 * result on the status line. Each command is logged first; in windowed test mode it is then only
 * printed and goes no further. Both services answer through a callback, which holds the flow by
 * QPointer because the answer may come after the flow is gone.
 */
#include "student/app/commands_flow.hpp"

#include <QPointer>
#include <QUrl>

#include "core/protocol/command_names.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

CommandsFlow::CommandsFlow(PowerControl& power, BrowserLauncher& browser, StatusLine& status,
                           const TestModeLines& testLines)
    : power_(power), browser_(browser), status_(status), testLines_(testLines) {}

void CommandsFlow::power(const ConnectionEvents::Power& command, const std::string& teacher) {
    qCInfo(lcConnection).noquote()
        << "teacher" << QString::fromStdString(teacher) << "sent a signed"
        << QString::fromStdString(command.command) << "command";
    // Returns before the status, the screen or the computer is touched.
    if (testLines_.enabled()) {
        testLines_.line("收到已签名的" + command.command + "命令（测试模式，不执行）");
        return;
    }
    status_.set(command.command == CommandNames::restart ? "教师远程重启本机…"
                                                         : "教师远程关闭本机…");
    // Has to come before execute(), or the lock could still cover the system's confirmation.
    if (releaseScreen) releaseScreen();
    // Success changes nothing here; only a failure replaces the status set above.
    power_.execute(command.command,
                   [self = QPointer<CommandsFlow>(this)](std::expected<void, std::string> done) {
                       if (self && !done) self->status_.set("远程关机/重启失败：" + done.error());
                   });
}

void CommandsFlow::openUrl(const ConnectionEvents::OpenUrl& command, const std::string& teacher) {
    qCInfo(lcConnection).noquote() << "teacher" << QString::fromStdString(teacher) << "pushed"
                                   << QString::fromStdString(command.url);
    if (testLines_.enabled()) {
        testLines_.line("收到已签名的网址推送：" + command.url + "（测试模式，不打开浏览器）");
        return;
    }
    // The status says so once a browser took the page, or why none could.
    browser_.open(
        QUrl(QString::fromStdString(command.url), QUrl::StrictMode),
        [self = QPointer<CommandsFlow>(this)](std::expected<std::string, std::string> browser) {
            if (!self) return;
            self->status_.set(browser ? "已在 " + *browser + " 打开教师推送的网页"
                                      : "无法打开教师推送的网页：" + browser.error());
        });
}

}  // namespace sonorvale::student
