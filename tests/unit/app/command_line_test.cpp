/*
 * Checks how the student program's command line is read: which action follows, whether windowed
 * test mode is on and which snapshot folder is chosen. A table drives one parameterized test that
 * puts each word list through three separate CommandLine functions, so a row states what they must
 * give for the same input. Two further tests pin the texts for errors, help and version.
 */
#include "student/app/command_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/support/version.hpp"

namespace sonorvale::student {
namespace {

using Action = CommandLine::Outcome::Action;

// Puts the program name first, as in argv, so the table rows list only the words after it.
QStringList argumentsOf(const std::vector<const char*>& words) {
    QStringList arguments{QStringLiteral("sonorvale-student")};
    for (const char* word : words) arguments << QString::fromUtf8(word);
    return arguments;
}

// One table row: the words and what the three functions must give for them. A snapshotFolder of
// nullopt means that no folder was chosen.
struct Case {
    const char* name;
    std::vector<const char*> words;  // owned: an initializer_list would dangle in the table
    Action action;
    bool windowedTest;
    std::optional<std::string> snapshotFolder;
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in failure
    // messages instead of the struct's bytes.
    friend void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }
};

class CommandLineCases : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineCases, DecideActionAndTestModes) {
    const Case& c = GetParam();
    const auto arguments = argumentsOf(c.words);
    EXPECT_EQ(CommandLine::check(arguments).action, c.action);
    EXPECT_EQ(CommandLine::windowedTest(arguments), c.windowedTest);
    auto folder = CommandLine::snapshotFolder(arguments);
    // Turned into an optional string so that both sides have one type; a missing folder then
    // equals only nullopt.
    EXPECT_EQ(folder ? std::optional(folder->string()) : std::nullopt, c.snapshotFolder);
}

// Neighbouring rows fix the precedence: of two snapshot folders the first wins, a trailing option
// without a folder is no error and leaves an earlier folder standing, --help wins over an earlier
// --version, and an unknown option fails even beside --help. The row names become test names, so
// they have to be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineCases,
    ::testing::Values(
        Case{"nothing", {}, Action::run, false, std::nullopt},
        Case{"windowed_test", {"--windowed-test"}, Action::run, true, std::nullopt},
        Case{"snapshot", {"--snapshot-lock", "/tmp/shots"}, Action::run, false, "/tmp/shots"},
        Case{"snapshot_with_equals",
             {"--snapshot-lock=/tmp/shots"},
             Action::run,
             false,
             "/tmp/shots"},
        Case{"first_snapshot_counts",
             {"--snapshot-lock", "/tmp/a", "--snapshot-lock", "/tmp/b"},
             Action::run,
             false,
             "/tmp/a"},
        Case{"trailing_snapshot_ignored", {"--snapshot-lock"}, Action::run, false, std::nullopt},
        Case{"trailing_snapshot_after_a_complete_one",
             {"--snapshot-lock", "/tmp/a", "--windowed-test", "--snapshot-lock"},
             Action::run,
             true,
             "/tmp/a"},
        // The word after the option is its folder whatever it looks like; windowed test mode
        // is still decided by the word's presence.
        Case{"option_word_taken_as_folder",
             {"--snapshot-lock", "--windowed-test"},
             Action::run,
             true,
             "--windowed-test"},
        Case{"both_modes", {"--windowed-test", "--snapshot-lock", "out"}, Action::run, true, "out"},
        Case{"other_words_ignored", {"extra", "--windowed-test"}, Action::run, true, std::nullopt},
        Case{"help", {"--help"}, Action::showHelp, false, std::nullopt},
        Case{"short_help", {"-h"}, Action::showHelp, false, std::nullopt},
        Case{"help_before_version", {"--version", "--help"}, Action::showHelp, false, std::nullopt},
        Case{"version", {"--version"}, Action::showVersion, false, std::nullopt},
        Case{"short_version", {"-v"}, Action::showVersion, false, std::nullopt},
        Case{"unknown_long", {"--windowed"}, Action::fail, false, std::nullopt},
        Case{"unknown_short", {"-x"}, Action::fail, false, std::nullopt},
        Case{"unknown_beats_help", {"--help", "--bogus"}, Action::fail, false, std::nullopt},
        Case{"value_for_a_switch", {"--windowed-test=yes"}, Action::fail, false, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, ErrorIsOneLineNamingTheOption) {
    auto outcome = CommandLine::check(argumentsOf({"--bogus"}));
    // Stops here on any other action, because the text checks below only make sense for an error.
    ASSERT_EQ(outcome.action, Action::fail);
    // No line break at all, not even at the end, unlike the version text below.
    EXPECT_EQ(outcome.text.find('\n'), std::string::npos) << outcome.text;
    EXPECT_NE(outcome.text.find("bogus"), std::string::npos) << outcome.text;
    EXPECT_EQ(CommandLine::failureStatus, 2);
}

TEST(CommandLine, HelpListsEveryOptionOnItsOwnLineAndVersionNamesTheProtocol) {
    const std::string help = CommandLine::check(argumentsOf({"--help"})).text;
    // Each piece starts with a line break and two spaces and ends with a space, so it matches an
    // option that begins its own line, not a mention inside a description or a longer option name.
    for (const char* line : {"\n  --windowed-test ", "\n  --snapshot-lock DIR ", "\n  -h, --help ",
                             "\n  -v, --version "}) {
        EXPECT_NE(help.find(line), std::string::npos) << line << " in\n" << help;
    }
    // Compares the whole text, final newline included, so a new protocol number has to be changed
    // here too. The literals are joined at compile time, which needs SONORVALE_VERSION to be a
    // string literal.
    EXPECT_EQ(CommandLine::check(argumentsOf({"--version"})).text,
              "sonorvale-student " SONORVALE_VERSION " (protocol 3)\n");
}

}  // namespace
}  // namespace sonorvale::student
