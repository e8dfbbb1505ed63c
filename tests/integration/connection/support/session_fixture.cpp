/*
 * Brings a student and a teacher to the same starting point for each test: connected, welcomed,
 * and with the first status report taken, so the next packet a test reads answers its own traffic.
 */
#include "tests/integration/connection/support/session_fixture.hpp"

namespace sonorvale::testing {

ScriptedTeacher::Session SessionFixture::establish(Trust trust, StudentSide::Setup setup,
                                                   AppConfig config) {
    // With pairedCapable the configuration stays as passed in; by default it lists no teacher key,
    // so the teacher remains unverified.
    if (trust == Trust::adminKey) {
        config.TeacherPublicKeys = {teacher.publicKey()};
        setup.adminLockedKeys = true;
    }
    student.connect(teacher.port(), config, std::move(setup));
    auto session = teacher.handshake();
    // ASSERT_TRUE needs a function returning void, so failures are recorded and an empty session
    // is returned.
    EXPECT_TRUE(session);
    EXPECT_TRUE(student.log.waitFor<ConnectionEvents::Connected>());
    auto status = teacher.nextPacket();
    EXPECT_TRUE(status && status->type == PacketType::studentStatus);
    return session.value_or(ScriptedTeacher::Session{});
}

void SessionFixture::roundTrip() {
    teacher.send(Packet{PacketType::ping, {}});
    // Takes the next packet of any type, so the queue must be empty before the call.
    auto answer = teacher.nextPacket();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->type, PacketType::ping);
}

}  // namespace sonorvale::testing
