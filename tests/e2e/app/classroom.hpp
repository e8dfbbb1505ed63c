#pragma once
// A classroom on loopback for end-to-end tests: the development teacher and the real student
// program in windowed test mode, each in its own scratch home.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/support/json_fields.hpp"
#include "tests/support/background_process.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {

class Classroom {
  public:
    static constexpr const char* sharedKey = "classroom-e2e-shared-key";

    Classroom();

    // Starts (or restarts on the same port and identity) the teacher.
    void startTeacher(const std::vector<std::string>& extraArguments = {});
    void stopTeacher();
    BackgroundProcess& teacher() { return *teacher_; }
    const std::string& teacherPublicKey() const { return teacherKey_; }
    const std::string& releasePublicKey() const { return releaseKey_; }
    int teacherPort() const { return port_; }

    // Writes the student's configuration: the room key, the teacher's address and port, and
    // `extra` members on top (e.g. TeacherPublicKeys).
    void writeStudentConfig(const Json& extra = Json::object());
    // Starts the student program, by default in windowed test mode.
    BackgroundProcess& startStudent(const BackgroundProcess::Environment& extraEnvironment = {},
                                    std::vector<std::string> arguments = {"--windowed-test"});
    BackgroundProcess& student() { return *student_; }

    std::filesystem::path studentHome() const { return dir_ / "student-home"; }
    std::filesystem::path studentTemp() const { return dir_ / "student-tmp"; }
    std::filesystem::path studentConfigHome() const { return dir_ / "student-xdg"; }
    std::filesystem::path scratch() const { return dir_.path(); }

  private:
    TempDir dir_;
    int port_;
    std::string teacherKey_;
    std::string releaseKey_;
    std::unique_ptr<BackgroundProcess> teacher_;
    std::unique_ptr<BackgroundProcess> student_;
};

}  // namespace sonorvale::testing
