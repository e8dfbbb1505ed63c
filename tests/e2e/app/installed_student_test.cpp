// The student program run normally (not in windowed test mode) with the development teacher:
// a signed restart reaches the stand-in systemctl, and a release-signed update pushed by the
// teacher replaces the self-updating install and relaunches it from the same path, both with
// a stand-in and with the build's own install-folder archive signed by the release tool.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "core/support/version.hpp"
#include "tests/e2e/app/classroom.hpp"

namespace sonorvale::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string bundle = "课堂同屏学生端.app";

class InstalledStudent : public ::testing::Test {
  protected:
    // The student program from `program`, with the classroom's private folders, no desktop
    // session or system bus, and the stand-ins of `bin` first on PATH; started through
    // `wrapper` (a command that runs its last argument) when given.
    BackgroundProcess& start(const fs::path& program, std::string releasePublicKey = "",
                             std::vector<std::string> wrapper = {}) {
        room.startTeacher();
        if (releasePublicKey.empty()) releasePublicKey = room.releasePublicKey();
        room.writeStudentConfig({{"TeacherPublicKeys", {room.teacherPublicKey()}},
                                 {"ReleasePublicKey", releasePublicKey},
                                 {"AllowPowerCommands", true}});
        fs::create_directories(room.studentTemp());
        fs::create_directories(room.scratch() / "runtime");
        fs::create_directories(bin);
        fs::path command = program;
        if (!wrapper.empty()) {
            command = wrapper.front();
            wrapper.erase(wrapper.begin());
            wrapper.push_back(program.string());
        }
        student = std::make_unique<BackgroundProcess>(
            command, wrapper,
            BackgroundProcess::Environment{
                {"HOME", room.studentHome().string()},
                {"XDG_CONFIG_HOME", room.studentConfigHome().string()},
                {"XDG_RUNTIME_DIR", (room.scratch() / "runtime").string()},
                {"TMPDIR", room.studentTemp().string()},
                {"SONORVALE_CONFIG", (room.scratch() / "config.json").string()},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (room.scratch() / "no-bus").string()},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (room.scratch() / "no-bus").string()},
                {"PATH", bin.string() + ":/usr/bin:/bin"},
                {"SONORVALE_TEST_STARTED", (room.scratch() / "started.txt").string()}});
        EXPECT_TRUE(student->waitForLine("connected to teacher", 30s)) << student->output();
        return *student;
    }
    // An install of the program as built, in the scratch folder.
    fs::path install() {
        const fs::path executable = installed / "Contents/MacOS/SonorvaleStudent";
        fs::create_directories(executable.parent_path());
        fs::copy_file(binaryDir() / "student/app/sonorvale-student", executable);
        return executable;
    }
    // The build's install-folder archive as a publisher releases it, signed by the release
    // tool as version 99.0.0; gives the manifest and the release public key.
    std::pair<fs::path, std::string> release() {
        const auto tool = shellQuoted(binaryDir() / "tools/release/sonorvale-release");
        const auto keys = room.scratch() / "release-key";
        const auto manifest = room.scratch() / "version.json";
        auto made = runCommand(tool + " keygen " + shellQuoted(keys));
        EXPECT_EQ(made.exitCode, 0) << made.output;
        made = runCommand(
            tool + " manifest --key " + shellQuoted(keys) + " --zip " + shellQuoted(archive) +
            " --version 99.0.0 --notes 课堂同屏更新 --output " + shellQuoted(manifest) +
            " --zip-url https://classroom.sonorvale.example/Sonorvale-Student-99.0.0.zip");
        EXPECT_EQ(made.exitCode, 0) << made.output;
        auto publicKey = readFile(keys / "release-public-key.txt");
        publicKey.pop_back();
        return {manifest, publicKey};
    }
    std::vector<std::string> besideTheInstall() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(installed.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }
    void standIn(const fs::path& file, const std::string& body) {
        fs::create_directories(file.parent_path());
        writeFile(file, "#!/bin/sh\n" + body);
        fs::permissions(file, fs::perms::owner_all);
    }

    Classroom room;
    fs::path bin = room.scratch() / "bin";
    const fs::path installed = room.scratch() / "install" / bundle;
    const fs::path archive = binaryDir() / ("Sonorvale-Student-" SONORVALE_VERSION ".zip");
    std::unique_ptr<BackgroundProcess> student;
};

TEST_F(InstalledStudent, ASignedRestartAsksTheSystemAndEndsNothing) {
    standIn(bin / "systemctl", "printf '%s\\n' \"$@\" >> \"$0.asked\"\n");
    auto& program = start(binaryDir() / "student/app/sonorvale-student");
    room.teacher().sendLine("command restart");
    EXPECT_TRUE(program.waitForLine("power request accepted by systemctl", 30s))
        << program.output();
    EXPECT_EQ(readFile(bin / "systemctl.asked"), "reboot\n");
    EXPECT_FALSE(program.waitForExit(1s)) << "the program keeps running until the system ends it";
}

TEST_F(InstalledStudent, APushedUpdateReplacesTheInstallAndRelaunchesIt) {
    const fs::path executable = install();
    // The new version: a stand-in that says it started, and from where.
    auto zip = room.scratch() / "update.zip";
    auto made = runCommand(
        "python3 " + shellQuoted(sourceDir() / "tests/unit/platform/make_zip.py") + " " +
        shellQuoted(zip) + " " + shellQuoted(bundle + "/") + " " +
        shellQuoted(bundle + "/Contents/MacOS/SonorvaleStudent=#!/bin/sh\necho \"new $0\" >> "
                             "\"$SONORVALE_TEST_STARTED\"\n"));
    ASSERT_EQ(made.exitCode, 0) << made.output;

    auto& program = start(executable);
    room.teacher().sendLine("update " + zip.string() + " version=99.0.0");
    ASSERT_EQ(program.waitForExit(60s), 0) << program.output();

    auto marker = room.scratch() / "started.txt";
    for (int i = 0; i < 200 && !fs::exists(marker); ++i) std::this_thread::sleep_for(50ms);
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(fs::exists(marker)) << program.output();
    EXPECT_EQ(readFile(marker), "new " + executable.string() + "\n");
    EXPECT_EQ(besideTheInstall(), std::vector<std::string>{bundle}) << "no stage or backup left";
    for (const auto& entry : fs::recursive_directory_iterator(room.studentTemp())) {
        const auto name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with("sonorvale-mac-unpack-")) << name;
        EXPECT_FALSE(name.starts_with("Sonorvale-Student-Update-")) << name;
    }
}

// The process (other than this test's children) running `executable`, if any.
std::optional<pid_t> processRunning(const fs::path& executable) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code error;
        auto exe = fs::read_symlink(entry.path() / "exe", error);
        if (!error && exe == executable) return std::stoi(entry.path().filename().string());
    }
    return std::nullopt;
}

// The update a publisher makes: the build's install-folder archive, a manifest from the
// release tool, the room configured with the tool's public key.
TEST_F(InstalledStudent, TheReleaseArchiveSignedByTheReleaseToolReplacesTheInstall) {
    const fs::path executable = install();
    ASSERT_TRUE(fs::exists(archive)) << "built by the sonorvale-student-zip target";
    const auto [manifest, publicKey] = release();

    auto& program = start(executable, publicKey);
    room.teacher().sendLine("update " + archive.string() + " manifest=" + manifest.string());
    ASSERT_EQ(program.waitForExit(60s), 0) << program.output();

    std::optional<pid_t> relaunched;
    for (int i = 0; i < 400 && !relaunched; ++i) {
        std::this_thread::sleep_for(50ms);
        relaunched = processRunning(executable);
    }
    ASSERT_TRUE(relaunched) << "the new install was started from the same path";
    ::kill(*relaunched, SIGTERM);
    for (int i = 0; i < 200 && processRunning(executable); ++i) std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(processRunning(executable));

    const auto built = binaryDir() / "install-folder" / bundle;
    EXPECT_EQ(readFile(executable), readFile(built / "Contents/MacOS/SonorvaleStudent"))
        << "the archive's program is installed";
    EXPECT_EQ(readFile(installed / "Contents/Resources/VERSION"), SONORVALE_VERSION "\n");
    EXPECT_TRUE((fs::status(installed / "Contents/MacOS/sonorvale-key-guard").permissions() &
                 fs::perms::owner_exec) != fs::perms::none)
        << "permissions kept";
    EXPECT_EQ(besideTheInstall(), std::vector<std::string>{bundle});
}

// Whether this test may mount a file system of its own for the student (root, namespaces).
bool privateMountsPossible() {
    return runCommand("unshare -m --propagation private mount -t tmpfs tmpfs /mnt 2>&1").exitCode ==
           0;
}

// The student's temporary folder on a file system with room for the pushed archive and 4 MiB
// more (the sanitizer build's archive is many times the normal one's): the archive arrives,
// but unpacking and staging it would not fit. The program says so and goes on running, its
// install unchanged and nothing of the update left.
TEST_F(InstalledStudent, AnUpdateThatDoesNotFitLeavesTheInstallAsItWasAndRunning) {
    if (!privateMountsPossible()) GTEST_SKIP() << "no private mounts here (needs root)";
    const fs::path executable = install();
    const std::string before = readFile(executable);
    const auto [manifest, publicKey] = release();
    const auto sizeKiB = fs::file_size(archive) / 1024 + 4 * 1024;
    auto& program = start(executable, publicKey,
                          {"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                           "mount -t tmpfs -o size=" + std::to_string(sizeKiB) +
                               "k,mode=1777 tmpfs \"$1\" && exec \"$2\"",
                           "sh", room.studentTemp().string()});
    room.teacher().sendLine("update " + archive.string() + " manifest=" + manifest.string());
    ASSERT_TRUE(program.waitForLine("not installed: too little free space", 30s))
        << program.output();
    EXPECT_FALSE(program.waitForExit(1s)) << program.output();
    EXPECT_TRUE(readFile(executable) == before) << "the installed program was changed";
    EXPECT_EQ(besideTheInstall(), std::vector<std::string>{bundle});
    // The temporary folder as the student sees it, inside its own mount namespace.
    const fs::path seen =
        "/proc/" + std::to_string(program.pid()) + "/root" + room.studentTemp().string();
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(seen)) {
        left.push_back(entry.path().lexically_relative(seen).string());
    }
    ASSERT_EQ(left.size(), 1u) << "only the program's private folder, empty: " << left.back();
    EXPECT_TRUE(left[0].starts_with("sonorvale-student-")) << left[0];
}

// A file-size limit (`ulimit -f`) below the pushed file: the file is refused like on a full
// disk, and the program keeps running instead of ending with SIGXFSZ.
TEST_F(InstalledStudent, AFileSizeLimitRefusesTheFileAndTheProgramGoesOn) {
    auto slides = room.scratch() / "课件.pdf";
    writeFile(slides, "%PDF-1.7\n" + std::string(3 * 1024 * 1024, 'x'));
    auto& program = start(binaryDir() / "student/app/sonorvale-student", "",
                          {"/bin/sh", "-c", "ulimit -f 1024 && exec \"$0\""});
    room.teacher().sendLine("push " + slides.string() + " mode=save");
    ASSERT_TRUE(program.waitForLine("保存课堂文件失败：磁盘空间不足", 30s)) << program.output();
    EXPECT_FALSE(program.waitForExit(1s)) << program.output();
    for (const auto& entry : fs::recursive_directory_iterator(room.studentTemp())) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("sonorvale-rx-")) << entry.path();
    }
}

}  // namespace
}  // namespace sonorvale::testing
