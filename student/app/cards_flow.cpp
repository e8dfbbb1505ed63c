/*
 * Passes each reminder or received file to the screens and the status line, or in test mode to the
 * printed lines alone, returning before any screen is touched.
 */
#include "student/app/cards_flow.hpp"

#include "core/support/text.hpp"
#include "student/platform/log_categories.hpp"

namespace sonorvale::student {

CardsFlow::CardsFlow(ClassroomScreens& screens, StatusLine& status, const TestModeLines& testLines)
    : screens_(screens), status_(status), testLines_(testLines) {}

void CardsFlow::remind(const ConnectionEvents::Remind& reminder) {
    if (testLines_.enabled()) {
        testLines_.line("收到课堂提醒：" + reminder.text);
        return;
    }
    screens_.showReminder(Text::cleanForDisplay(reminder.text, Text::Lines::several));
    status_.set("教师提醒：" + reminder.text);
}

void CardsFlow::fileReceived(const ConnectionEvents::FileReceived& file,
                             const std::string& teacher) {
    // Logged before the test mode check, so both modes leave this record.
    qCInfo(lcConnection).noquote() << "class file from" << QString::fromStdString(teacher)
                                   << "saved as" << QString::fromStdString(file.url.string());
    if (testLines_.enabled()) {
        testLines_.line("收到课堂文件：" + file.fileName +
                        " (ref=" + (file.isImage ? "true" : "false") + ") -> " + file.url.string());
        return;
    }
    status_.set("已收到课堂资料：" + file.fileName);
    // The viewer is tried for images only; when it reports that it could not show one, the picture
    // is announced on the file card like any other file.
    if (!file.isImage || !screens_.showReferenceImage(file.url, file.fileName)) {
        screens_.announceFile(file.url, file.fileName);
    }
}

}  // namespace sonorvale::student
