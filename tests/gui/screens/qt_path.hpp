#pragma once
// A file path as Qt's file and image classes take it.

#include <QString>
#include <filesystem>

namespace sonorvale::testing {

inline QString qtPath(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace sonorvale::testing
