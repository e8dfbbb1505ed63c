/*
 * Provides a cached H.264 test stream, running ffmpeg only when the work folder has no file of the
 * expected name. The encoder writes to a temporary file that is renamed into place last, and a
 * failed step comes back as a user error.
 */
#include "tools/teacher/test_clip.hpp"

#include <system_error>

#include "core/support/child_process.hpp"
#include "core/support/crypto.hpp"
#include "core/support/files.hpp"

namespace sonorvale::TestClip {

Expected<std::filesystem::path> ensure(const std::filesystem::path& workDirectory,
                                       const std::filesystem::path& ffmpeg) {
    std::string size = std::to_string(width) + "x" + std::to_string(height);
    // Size, rate and length are part of the name, here testsrc2-1280x720-30fps-3s.h264, so
    // changing one of them makes a new clip. The other encoder options are not, so an existing
    // clip outlives a change to them.
    auto clip = workDirectory / ("testsrc2-" + size + "-" + std::to_string(fps) + "fps-" +
                                 std::to_string(seconds) + "s.h264");
    std::error_code error;
    // A failed lookup also yields false and counts as a missing clip.
    if (std::filesystem::is_regular_file(clip, error)) return clip;
    if (auto made = Files::createDirectories(workDirectory); !made) return userError(made.error());

    // Written under a unique name and renamed, so concurrent teachers never read half a clip.
    auto partial = workDirectory / ("clip-" + Crypto::randomUuid() + ".h264");
    // With -g and -keyint_min both 30 and scene cuts off, key frames fall at frames 0, 30 and 60
    // of the 90. No B-frames means stored order is display order, which time stamps counted by
    // position need.
    std::vector<std::string> arguments{"-hide_banner",
                                       "-loglevel",
                                       "error",
                                       "-y",
                                       "-f",
                                       "lavfi",
                                       "-i",
                                       "testsrc2=size=" + size + ":rate=" + std::to_string(fps),
                                       "-t",
                                       std::to_string(seconds),
                                       "-c:v",
                                       "libx264",
                                       "-preset",
                                       "veryfast",
                                       "-bf",
                                       "0",
                                       "-g",
                                       std::to_string(fps),
                                       "-keyint_min",
                                       std::to_string(fps),
                                       "-sc_threshold",
                                       "0",
                                       "-pix_fmt",
                                       "yuv420p",
                                       "-f",
                                       "h264",
                                       partial.string()};
    auto outcome = ChildProcess::run(ffmpeg, arguments);
    if (!outcome) return userError(outcome.error());
    if (outcome->exitStatus != 0) {
        std::filesystem::remove(partial, error);
        return userError("ffmpeg failed: " + outcome->standardError.substr(0, 400));
    }
    // Both paths share one folder, so this stays a plain rename; a teacher that finishes second
    // replaces the first one's clip.
    std::filesystem::rename(partial, clip, error);
    if (error) {
        // Copied first, because the remove below overwrites `error`.
        std::string reason = error.message();
        std::filesystem::remove(partial, error);
        return userError("cannot keep the test clip at " + clip.string() + ": " + reason);
    }
    return clip;
}

}  // namespace sonorvale::TestClip
