/*
 * Runs a teacher and a student program as child processes tied together by one port, one shared
 * key and one temporary directory. The order of calls matters: startTeacher reads the public keys
 * the teacher prints, writeStudentConfig puts the port and whatever the test adds into
 * config.json, and startStudent points the student at that file through SONORVALE_CONFIG.
 */
#include "tests/e2e/app/classroom.hpp"

#include <stdexcept>

namespace sonorvale::testing {

namespace {

// A missing line and a line without the prefix both give an empty string, so a key that was never
// printed ends up empty and raises no error here. The prefix may stand anywhere: "x
// teacher-public-key: abc" gives "abc".
std::string valueAfter(const std::optional<std::string>& line, const std::string& prefix) {
    if (!line) return {};
    auto at = line->find(prefix);
    return at == std::string::npos ? std::string() : line->substr(at + prefix.size());
}

}  // namespace

Classroom::Classroom() : port_(freePort()) {
    for (const auto& folder :
         {studentHome(), studentTemp(), studentConfigHome(), dir_ / "teacher", dir_ / "runtime"}) {
        std::filesystem::create_directories(folder);
    }
    // The XDG rules want the runtime directory open to its owner alone (0700), and Qt warns about
    // wider rights.
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
}

void Classroom::startTeacher(const std::vector<std::string>& extraArguments) {
    std::vector<std::string> arguments{
        "--port=" + std::to_string(port_), "--identity-dir=" + (dir_ / "teacher").string(),
        "--key-file=" + (dir_ / "teacher/key.der").string(),
        "--work-dir=" + (dir_ / "teacher").string(), std::string("--shared-key=") + sharedKey};
    arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
    // The new process is created before the assignment destroys the old one, and both use port_,
    // so a restart needs stopTeacher first.
    teacher_ = std::make_unique<BackgroundProcess>(binaryDir() / "tools/teacher/sonorvale-teacher",
                                                   arguments);
    teacherKey_ = valueAfter(teacher_->waitForLine("teacher-public-key: "), "teacher-public-key: ");
    releaseKey_ = valueAfter(teacher_->waitForLine("release-public-key: "), "release-public-key: ");
    if (!teacher_->waitForLine("listening: ", std::chrono::seconds(30))) {
        throw std::runtime_error("the teacher did not start:\n" + teacher_->output());
    }
}

void Classroom::stopTeacher() {
    teacher_->sendLine("quit");
    // After an orderly exit the object stays and its output can still be read. When the five
    // seconds run out teacher_ becomes null, and teacher() must not be used until the next
    // startTeacher.
    if (!teacher_->waitForExit(std::chrono::seconds(5))) teacher_.reset();
}

void Classroom::writeStudentConfig(const Json& extra) {
    Json config{{"SharedKey", sharedKey},
                {"TeacherIp", "127.0.0.1"},
                {"TcpPort", port_},
                {"DiscoveryPort", freePort(true)}};
    // An extra member replaces the default of the same name as a whole; nested values are not
    // merged.
    for (const auto& [key, value] : extra.items()) config[key] = value;
    writeFile(dir_ / "config.json", config.dump(2));
}

BackgroundProcess& Classroom::startStudent(const BackgroundProcess::Environment& extraEnvironment,
                                           std::vector<std::string> arguments) {
    BackgroundProcess::Environment environment{
        {"HOME", studentHome().string()},
        {"XDG_CONFIG_HOME", studentConfigHome().string()},
        {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
        {"TMPDIR", studentTemp().string()},
        {"SONORVALE_CONFIG", (dir_ / "config.json").string()},
        {"QT_QPA_PLATFORM", "offscreen"},
        // A desktop session's locale, whatever the tests run in: without one, Qt names
        // windows for older X clients (WM_NAME) in broken characters.
        {"LANG", "C.UTF-8"}};
    // Extras go last and may repeat a name: with QT_QPA_PLATFORM=xcb from a test the list holds
    // offscreen first, then xcb, and relies on the later entry winning.
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    // A second start replaces student_, so references returned earlier dangle from then on.
    student_ = std::make_unique<BackgroundProcess>(binaryDir() / "student/app/sonorvale-student",
                                                   std::move(arguments), environment);
    return *student_;
}

}  // namespace sonorvale::testing
