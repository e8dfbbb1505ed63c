/*
 * Checks the path of a log line from the program to the journal, with a recording function in the
 * journal's place. Lines written through the core's Log or a Qt category pass the installed
 * logging, which picks the category and cleans the text, and end in one shared list. The recorder
 * has to be set before logging is installed, as that hands its lines to the handler it finds.
 */
#include "student/platform/log_categories.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/support/log.hpp"

namespace sonorvale::student {
namespace {

struct Written {
    QtMsgType type;
    std::string category;
    std::string message;
    // Compares all three fields, so a whole list of lines can be checked in one expectation.
    bool operator==(const Written&) const = default;
};

// A Qt message handler is a plain function without state of its own, so the lines are kept in this
// static list, where both the handler and the tests reach them.
std::vector<Written>& written() {
    static std::vector<Written> lines;
    return lines;
}

// Stands where the journal's handler would: installLogging hands its cleaned lines on here.
void keep(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The category may be null, and building a std::string from a null pointer is undefined.
    written().push_back({type, context.category ? context.category : "", message.toStdString()});
}

class LogCategories : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        qInstallMessageHandler(keep);
        installLogging();
    }
    static void TearDownTestSuite() {
        // Detaches the core from the logging first; the null handler then brings back Qt's
        // default, so later suites are not recorded here.
        Log::setSink(nullptr);
        qInstallMessageHandler(nullptr);
    }
    // The list outlives each test, so lines of an earlier one would otherwise count in the next.
    void SetUp() override { written().clear(); }
};

TEST_F(LogCategories, TheCoresLinesReachTheirModulesCategoryAsOneCleanLine) {
    const std::vector<std::pair<Log::Area, std::string>> areas{
        {Log::Area::connection, "sonorvale.connection"},
        {Log::Area::discovery, "sonorvale.discovery"},
        {Log::Area::video, "sonorvale.video"},
        {Log::Area::screens, "sonorvale.screens"},
        {Log::Area::update, "sonorvale.update"},
        {Log::Area::config, "sonorvale.config"}};
    std::vector<Written> expected;
    for (const auto& [area, category] : areas) {
        // The text carries a terminal escape, a line break and a character that reverses the
        // reading direction. The escape character goes but its harmless rest "[2J" stays, and a
        // single space stands where the line break and U+202E were.
        Log::write(area, Log::Level::info, "teacher said \x1b[2J\n\u202eforged");
        Log::write(area, Log::Level::warning, "warned");
        expected.push_back({QtInfoMsg, category, "teacher said [2J forged"});
        expected.push_back({QtWarningMsg, category, "warned"});
    }
    EXPECT_EQ(written(), expected);
}

TEST_F(LogCategories, DetailStaysOutOfTheJournalUnlessAskedFor) {
    // Rules from the environment can switch debug lines on, and the test would then fail for no
    // fault of the program.
    if (qEnvironmentVariableIsSet("QT_LOGGING_RULES")) GTEST_SKIP() << "rules of the user's own";
    Log::write(Log::Area::connection, Log::Level::debug, "dropped a video frame");
    qCDebug(lcPower) << "detail";
    EXPECT_TRUE(written().empty());
}

TEST_F(LogCategories, PowerRequestsHaveACategoryOfTheirOwn) {
    qCInfo(lcPower).noquote() << "power request accepted by logind";
    EXPECT_EQ(
        written(),
        (std::vector<Written>{{QtInfoMsg, "sonorvale.power", "power request accepted by logind"}}));
}

}  // namespace
}  // namespace sonorvale::student
