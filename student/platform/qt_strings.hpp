#pragma once
// The program's texts and paths as Qt strings: both are UTF-8 here, as std::string holds them.

#include <QString>
#include <filesystem>
#include <string>

namespace sonorvale::student {

inline QString qs(const char* text) {
    return QString::fromUtf8(text);
}

inline QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

inline QString qs(const std::filesystem::path& path) {
    return QString::fromStdString(path.string());
}

}  // namespace sonorvale::student
