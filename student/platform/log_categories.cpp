/*
 * Two routes meet here. The core's log sink turns an area into a Qt category and a level into a Qt
 * severity, and the category then filters by its threshold. What passes, like every other Qt
 * message in the process, reaches one message handler that cleans the text and forwards it to the
 * handler installed before. installLogging() connects both routes.
 */
#include "student/platform/log_categories.hpp"

#include "core/support/log.hpp"
#include "core/support/text.hpp"

namespace sonorvale::student {

// QtInfoMsg is the default threshold: info and above pass, debug is dropped until a logging rule
// enables it.
Q_LOGGING_CATEGORY(lcConnection, "sonorvale.connection", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiscovery, "sonorvale.discovery", QtInfoMsg)
Q_LOGGING_CATEGORY(lcVideo, "sonorvale.video", QtInfoMsg)
Q_LOGGING_CATEGORY(lcScreens, "sonorvale.screens", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUpdate, "sonorvale.update", QtInfoMsg)
Q_LOGGING_CATEGORY(lcConfig, "sonorvale.config", QtInfoMsg)
Q_LOGGING_CATEGORY(lcPower, "sonorvale.power", QtInfoMsg)

namespace {

const QLoggingCategory& categoryOf(Log::Area area) {
    switch (area) {
        case Log::Area::connection:
            return lcConnection();
        case Log::Area::discovery:
            return lcDiscovery();
        case Log::Area::video:
            return lcVideo();
        case Log::Area::screens:
            return lcScreens();
        case Log::Area::update:
            return lcUpdate();
        case Log::Area::config:
            return lcConfig();
    }
    // Reached only when `area` matches no case above. Leaving out a default label lets the
    // compiler warn about an enumerator without a case.
    return lcConnection();
}

// The handler writeCleanLine() forwards to; set on the first installLogging().
QtMessageHandler defaultHandler = nullptr;

// Log lines quote teachers (refusals, pushed addresses, names): each reaches the journal or
// the terminal as one line without control characters, so no escape sequence or forged
// line gets through.
void writeCleanLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const std::string cleaned = Text::cleanForDisplay(message.toStdString(), Text::Lines::one);
    defaultHandler(type, context, QString::fromStdString(cleaned));
}

}  // namespace

void installLogging() {
    // Installing again would return writeCleanLine itself as the previous handler, and forwarding
    // to it would recurse without end.
    if (!defaultHandler) defaultHandler = qInstallMessageHandler(writeCleanLine);
    if (qEnvironmentVariableIsEmpty("QT_MESSAGE_PATTERN")) {
        qSetMessagePattern(QStringLiteral("%{if-category}%{category}: %{endif}%{message}"));
    }
    Log::setSink([](Log::Area area, Log::Level level, std::string_view message) {
        const QLoggingCategory& category = categoryOf(area);
        // A string_view need not end in a zero byte, so its length is passed along.
        const QString text =
            QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size()));
        // noquote() matters in each case: QDebug would otherwise put the QString in quotes and
        // escape its special characters.
        switch (level) {
            case Log::Level::debug:
                qCDebug(category).noquote() << text;
                return;
            case Log::Level::info:
                qCInfo(category).noquote() << text;
                return;
            case Log::Level::warning:
                qCWarning(category).noquote() << text;
                return;
        }
    });
}

}  // namespace sonorvale::student
