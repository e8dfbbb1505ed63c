#pragma once
// The core's user-facing error: one Chinese message, shown to users as it is.
// Operations that can fail return Expected<T>, a std::expected carrying this error.

#include <expected>
#include <string>

namespace sonorvale {

struct ConfigError {
    std::string message;

    bool operator==(const ConfigError&) const = default;
};

template <class T>
using Expected = std::expected<T, ConfigError>;

inline std::unexpected<ConfigError> configError(std::string message) {
    return std::unexpected(ConfigError{std::move(message)});
}

}  // namespace sonorvale
