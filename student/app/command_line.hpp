#pragma once
// The program's command line: the two test modes, --help and --version, and a one-line error
// for anything else that looks like an option. Checked before the application object exists,
// so --help and --version answer without a display.

#include <QStringList>
#include <filesystem>
#include <optional>
#include <string>

namespace sonorvale::student::CommandLine {

struct Outcome {
    enum class Action {
        run,          // start the program
        showHelp,     // print `text` on standard output, exit 0
        showVersion,  // the same
        fail,         // print `text` on standard error, exit `failureStatus`
    } action = Action::run;
    std::string text{};
};

// The exit status of a command line that cannot be understood.
inline constexpr int failureStatus = 2;

// `arguments` are the process arguments, the program's name first. Qt's own options
// ("-platform offscreen") count as unknown here: check again after the application object
// has removed them.
Outcome check(const QStringList& arguments);

// "sonorvale-student 2.8.6 (protocol 3)".
std::string versionLine();
std::string helpText();

// Windowed test mode: "--windowed-test" anywhere among the arguments.
bool windowedTest(const QStringList& arguments);
// Snapshot mode: the argument after the first "--snapshot-lock" (or the value of
// "--snapshot-lock=DIR"); none when "--snapshot-lock" is the last argument.
std::optional<std::filesystem::path> snapshotFolder(const QStringList& arguments);

}  // namespace sonorvale::student::CommandLine
