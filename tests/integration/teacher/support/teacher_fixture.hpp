#pragma once
// A development teacher running in the test's process on a free loopback port, with its
// identity and keys in a folder shared by the tests of one binary (making the TLS identity
// takes a while), and the lines it reports collected.

#include <gtest/gtest.h>

#include <memory>

#include "tests/integration/teacher/support/teacher_lines.hpp"
#include "tests/integration/teacher/support/test_student.hpp"
#include "tests/support/test_environment.hpp"
#include "tools/teacher/teacher_server.hpp"

namespace sonorvale::testing {

inline constexpr const char* testSharedKey = "room-key-for-teacher-tests";

class TeacherFixture : public ::testing::Test {
  protected:
    // Settings for a loopback teacher with the shared folder, fast pings and no faults.
    static TeacherSettings baseSettings();
    // Starts the teacher; fails the test when it cannot start.
    void startTeacher(TeacherSettings settings = baseSettings());
    // A student connected to the teacher, handshake done when `awaitWelcome`.
    std::unique_ptr<TestStudent> connectStudent(TestStudent::Options options = {},
                                                bool awaitWelcome = true);
    void perform(const std::string& line);

    void TearDown() override;

    TeacherLines lines;
    std::unique_ptr<TeacherServer> teacher;
    TempDir work;
};

}  // namespace sonorvale::testing
