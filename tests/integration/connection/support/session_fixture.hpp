#pragma once
// A student connected to the scripted teacher with the handshake done: verified through an
// administrator key, or accepted unverified under pairing.

#include <gtest/gtest.h>

#include "tests/integration/connection/support/scripted_teacher.hpp"
#include "tests/integration/connection/support/student_side.hpp"

namespace sonorvale::testing {

class SessionFixture : public ::testing::Test {
  protected:
    enum class Trust { adminKey, pairedCapable };

    // Connects, runs the handshake and takes the student's first status report.
    ScriptedTeacher::Session establish(Trust trust, StudentSide::Setup setup = {},
                                       AppConfig config = roomConfig({}));

    // Sends a ping and waits for its answer: everything sent before it has been handled.
    void roundTrip();

    StudentSide student;
    ScriptedTeacher teacher;
};

}  // namespace sonorvale::testing
