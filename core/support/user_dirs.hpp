#pragma once
// Where the program keeps and puts files for the current user on a Linux desktop.

#include <filesystem>

namespace sonorvale::UserDirs {

std::filesystem::path home();

// $XDG_CONFIG_HOME, default ~/.config: the per-user application-support directory.
std::filesystem::path applicationSupport();

// "Sonorvale" inside the application-support directory: the profile, trusted teachers, and
// the configuration when no other location has one.
std::filesystem::path sonorvaleFolder();

// $XDG_CACHE_HOME, default ~/.cache.
std::filesystem::path cache();

// The XDG user directory DESKTOP (from user-dirs.dirs), falling back to ~/Desktop.
std::filesystem::path desktop();

// "课堂资料" inside the desktop folder: where class files from the teacher are saved.
std::filesystem::path classroomFiles();

// $TMPDIR, else /tmp.
std::filesystem::path temporary();

}  // namespace sonorvale::UserDirs
