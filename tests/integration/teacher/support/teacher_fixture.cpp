/*
 * Runs a teacher inside the test process and connects students to it over loopback. A test starts
 * the teacher first, because connectStudent and perform both use it directly. What the teacher
 * reports flows through a callback into `lines`, where tests wait for it.
 */
#include "tests/integration/teacher/support/teacher_fixture.hpp"

namespace sonorvale::testing {

namespace {

// Built on first use and kept until the process exits, so later tests find the key files that
// earlier ones left.
const TempDir& sharedKeys() {
    static TempDir keys;
    return keys;
}

}  // namespace

TeacherSettings TeacherFixture::baseSettings() {
    TeacherSettings settings;
    // Port 0 lets the system pick a free port; connectStudent asks the running teacher which one
    // it got.
    settings.port = 0;
    settings.sharedKey = testSharedKey;
    settings.identityDirectory = sharedKeys().path();
    settings.keyFile = sharedKeys() / "teacher-key.der";
    settings.releaseKeyFile = sharedKeys() / "release-key.der";
    settings.pingInterval = std::chrono::milliseconds(200);
    settings.workDirectory = sharedKeys() / "work";
    return settings;
}

void TeacherFixture::startTeacher(TeacherSettings settings) {
    auto started = TeacherServer::start(std::move(settings),
                                        [this](const std::string& line) { lines.add(line); });
    ASSERT_TRUE(started) << started.error().message;
    teacher = std::move(*started);
}

std::unique_ptr<TestStudent> TeacherFixture::connectStudent(TestStudent::Options options,
                                                            bool awaitWelcome) {
    if (options.sharedKey.empty()) options.sharedKey = testSharedKey;
    // Counted before connecting: with two earlier lines, the wait below skips two and needs a
    // third.
    std::size_t connectedBefore = lines.startingWith("student-connected:").size();
    auto student = std::make_unique<TestStudent>(teacher->port(), std::move(options));
    if (awaitWelcome) {
        EXPECT_TRUE(student->waitFor(PacketType::welcome)) << "no welcome";
        // Actions reach only students the teacher has counted as connected.
        EXPECT_TRUE(lines.waitFor("student-connected:", connectedBefore));
    }
    return student;
}

void TeacherFixture::perform(const std::string& line) {
    auto done = teacher->performLine(line);
    ASSERT_TRUE(done) << line << ": " << done.error();
}

void TeacherFixture::TearDown() {
    teacher.reset();
}

}  // namespace sonorvale::testing
