#pragma once
// Two private network namespaces joined by a veth pair: the teacher on one side and the
// student on the other, so the student sees a teacher on another machine rather than on
// its own. Needs root and `ip netns`; `available()` says why not otherwise.

#include <filesystem>
#include <string>
#include <vector>

namespace sonorvale::testing {

class TeacherNetwork {
  public:
    static constexpr const char* teacherAddress = "10.77.0.1";
    static constexpr const char* studentAddress = "10.77.0.2";

    TeacherNetwork();
    ~TeacherNetwork();
    TeacherNetwork(const TeacherNetwork&) = delete;
    TeacherNetwork& operator=(const TeacherNetwork&) = delete;

    bool available() const { return problem_.empty(); }
    const std::string& problem() const { return problem_; }

    // The program and arguments that run `program` inside the teacher's or the student's
    // namespace (`ip netns exec` replaces itself with the program, so its pid is the program's).
    std::filesystem::path launcher() const { return ip_; }
    std::vector<std::string> onTeacherSide(const std::filesystem::path& program,
                                           std::vector<std::string> arguments) const;
    std::vector<std::string> onStudentSide(const std::filesystem::path& program,
                                           std::vector<std::string> arguments) const;

  private:
    bool run(const std::string& arguments);

    std::filesystem::path ip_;
    std::string teacher_;
    std::string student_;
    std::vector<std::string> created_;
    std::string problem_;
};

}  // namespace sonorvale::testing
