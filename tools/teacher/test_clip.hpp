#pragma once
// The stream the development teacher shows when it is given no video file: a moving test
// pattern, 1280x720 at 30 frames per second, no B-frames, a key frame every second, made once
// with the ffmpeg program and kept in the work folder.

#include <filesystem>

#include "core/support/user_error.hpp"

namespace sonorvale::TestClip {

inline constexpr int width = 1280;
inline constexpr int height = 720;
inline constexpr int fps = 30;
inline constexpr int seconds = 3;

// The clip's path in `workDirectory`, made there first when missing.
Expected<std::filesystem::path> ensure(const std::filesystem::path& workDirectory,
                                       const std::filesystem::path& ffmpeg);

}  // namespace sonorvale::TestClip
