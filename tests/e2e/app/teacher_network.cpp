/*
 * Builds two network namespaces with the `ip` program, joins them by a veth pair and removes them
 * again. The constructor does all the setup and stops at the first obstacle, leaving the reason in
 * problem_, which doubles as the "not available" flag. Afterwards the object only composes command
 * lines that start a program on one side or the other.
 */
#include "tests/e2e/app/teacher_network.hpp"

#include <unistd.h>

#include <atomic>

#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {

namespace {

// Yields the arguments for `ip`, not a whole command: "netns exec", the namespace, the program,
// then its own arguments. The caller starts them with launcher().
std::vector<std::string> inside(const std::string& space, const std::filesystem::path& program,
                                std::vector<std::string> arguments) {
    std::vector<std::string> all{"netns", "exec", space, program.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return all;
}

}  // namespace

TeacherNetwork::TeacherNetwork() {
    if (::geteuid() != 0) {
        problem_ = "network namespaces need root";
        return;
    }
    for (const char* candidate : {"/usr/sbin/ip", "/sbin/ip", "/usr/bin/ip", "/bin/ip"}) {
        if (std::filesystem::exists(candidate)) {
            ip_ = candidate;
            break;
        }
    }
    if (ip_.empty()) {
        problem_ = "no ip program";
        return;
    }
    // Process id and counter keep names apart between parallel runs and within one: process 4711
    // gets the suffixes 4711-0, 4711-1 and so on.
    static std::atomic<int> counter{0};
    const std::string suffix = std::to_string(::getpid()) + "-" + std::to_string(counter++);
    teacher_ = "sonorvale-e2e-teacher-" + suffix;
    student_ = "sonorvale-e2e-student-" + suffix;
    for (const auto& space : {teacher_, student_}) {
        if (!run("netns add " + space)) return;
        // Recorded one at a time, so a constructor that stops halfway still leaves the destructor
        // exactly the namespaces that were made.
        created_.push_back(space);
    }
    // `ip netns exec` also remounts /sys inside, which fails in a chroot whose root is not a
    // mount point although making the namespaces worked.
    if (!run("netns exec " + teacher_ + " true")) return;
    // The pair is made inside the teacher's namespace with its peer moved at once, so the
    // machine's own namespace never sees either end.
    const std::string t = "-n " + teacher_ + " ";
    const std::string s = "-n " + student_ + " ";
    // The order matters: the link must exist before it can take addresses, and && ends the chain
    // at the first failure so that its message is kept.
    const bool built =
        run(t + "link add vteacher type veth peer name vstudent netns " + student_) &&
        run(t + "addr add " + teacherAddress + "/24 dev vteacher") &&
        run(s + "addr add " + studentAddress + "/24 dev vstudent") &&
        run(t + "link set vteacher up") && run(s + "link set vstudent up") &&
        run(t + "link set lo up") && run(s + "link set lo up");
    if (!built && problem_.empty()) problem_ = "cannot build the veth pair";
}

TeacherNetwork::~TeacherNetwork() {
    // The veth pair needs no step of its own, as it disappears with the namespaces that hold its
    // ends.
    for (const auto& space : created_) runCommand(shellQuoted(ip_) + " netns del " + space);
}

// A failure is stored in problem_, which nothing clears again, so one failed command makes the
// whole network unavailable.
bool TeacherNetwork::run(const std::string& arguments) {
    auto result = runCommand(shellQuoted(ip_) + " " + arguments);
    if (result.exitCode == 0) return true;
    problem_ = "ip " + arguments + ": " + result.output;
    return false;
}

std::vector<std::string> TeacherNetwork::onTeacherSide(const std::filesystem::path& program,
                                                       std::vector<std::string> arguments) const {
    return inside(teacher_, program, std::move(arguments));
}

std::vector<std::string> TeacherNetwork::onStudentSide(const std::filesystem::path& program,
                                                       std::vector<std::string> arguments) const {
    return inside(student_, program, std::move(arguments));
}

}  // namespace sonorvale::testing
