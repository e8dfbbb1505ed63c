/*
 * Parses the arguments with a parser filled from one option table, which also supplies the help
 * text, so an option added to the table is both accepted and listed. check() turns the result into
 * an Outcome that carries the text to print, and prints nothing itself. The two test modes are
 * read straight from the argument list by windowedTest() and snapshotFolder(), without the parser
 * and regardless of what check() decided.
 */
#include "student/app/command_line.hpp"

#include <QCommandLineParser>
#include <array>

#include "core/protocol/protocol_info.hpp"

namespace sonorvale::student::CommandLine {

namespace {

struct Option {
    // Names are written without dashes; spelled() adds them, and the parser expects them bare.
    QStringList names;
    QString valueName;  // empty: a switch
    QString description;
};

// One table for what the parser accepts and what --help lists.
const std::array<Option, 4>& options() {
    static const std::array<Option, 4> table{{
        {{QStringLiteral("windowed-test")},
         {},
         QStringLiteral("test mode: status lines on standard output, presentations in a "
                        "window, ends after 60 seconds")},
        {{QStringLiteral("snapshot-lock")},
         QStringLiteral("DIR"),
         QStringLiteral("write every classroom screen as PNG files into DIR and exit")},
        {{QStringLiteral("h"), QStringLiteral("help")},
         {},
         QStringLiteral("show this help and exit")},
        {{QStringLiteral("v"), QStringLiteral("version")},
         {},
         QStringLiteral("show the program and protocol versions and exit")},
    }};
    return table;
}

// One-letter names get one dash and longer ones two: {h, help} becomes "-h, --help", and
// snapshot-lock with its value name becomes "--snapshot-lock DIR".
QString spelled(const Option& option) {
    QStringList names;
    for (const QString& name : option.names) {
        names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
    }
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName.isEmpty()) text += QLatin1Char(' ') + option.valueName;
    return text;
}

// Parses into `parser`; a last "--snapshot-lock" without its folder is left out, as the
// program has always ignored it.
bool parse(QCommandLineParser& parser, QStringList arguments) {
    for (const Option& option : options()) {
        parser.addOption(
            option.valueName.isEmpty()
                ? QCommandLineOption(option.names, option.description)
                : QCommandLineOption(option.names, option.description, option.valueName));
    }
    if (arguments.isEmpty()) arguments << QStringLiteral("sonorvale-student");
    if (parser.parse(arguments)) return true;
    // The size check keeps the program's name itself from being removed as if it were the option.
    if (arguments.size() < 2 || arguments.last() != QStringLiteral("--snapshot-lock")) {
        return false;
    }
    // Only the last argument goes, so another unknown option still makes the second parse fail,
    // and errorText() then describes that one.
    arguments.removeLast();
    return parser.parse(arguments);
}

}  // namespace

std::string versionLine() {
    return "sonorvale-student " + std::string(ProtocolInfo::appVersion) + " (protocol " +
           std::to_string(ProtocolInfo::version) + ")";
}

std::string helpText() {
    QString text = QStringLiteral(
        "Usage: sonorvale-student [options]\n"
        "澄岚课堂同屏学生端: the student side of classroom screen sharing, a tray program.\n"
        "Configuration: $SONORVALE_CONFIG, else /etc/sonorvale/config.json (see "
        "sonorvale-student(1)).\n\nOptions:\n");
    for (const Option& option : options()) {
        // The negative width pads on the right to 20 characters, which lines the descriptions up;
        // the longest entry, "--snapshot-lock DIR", takes 19.
        text += QStringLiteral("  %1  %2\n").arg(spelled(option), -20).arg(option.description);
    }
    return text.toStdString();
}

Outcome check(const QStringList& arguments) {
    QCommandLineParser parser;
    if (!parse(parser, arguments)) {
        return {Outcome::Action::fail, "sonorvale-student: " + parser.errorText().toStdString() +
                                           " See sonorvale-student --help."};
    }
    // Help is tested before version, so a command line with both shows the help.
    if (parser.isSet(QStringLiteral("help"))) return {Outcome::Action::showHelp, helpText()};
    if (parser.isSet(QStringLiteral("version"))) {
        return {Outcome::Action::showVersion, versionLine() + "\n"};
    }
    // The default Outcome means run, with no text.
    return {};
}

bool windowedTest(const QStringList& arguments) {
    return arguments.contains(QStringLiteral("--windowed-test"));
}

std::optional<std::filesystem::path> snapshotFolder(const QStringList& arguments) {
    static const QString option = QStringLiteral("--snapshot-lock");
    // The first match decides: "--snapshot-lock out" takes the next argument as it stands, while
    // "--snapshot-lock=out" takes what follows the equals sign. An empty value after that sign
    // gives an empty path, not nullopt.
    for (qsizetype at = 0; at < arguments.size(); ++at) {
        const QString& argument = arguments[at];
        if (argument == option) {
            if (at + 1 >= arguments.size()) return std::nullopt;
            return std::filesystem::path(arguments[at + 1].toStdString());
        }
        if (argument.startsWith(option + QLatin1Char('='))) {
            return std::filesystem::path(argument.mid(option.size() + 1).toStdString());
        }
    }
    return std::nullopt;
}

}  // namespace sonorvale::student::CommandLine
