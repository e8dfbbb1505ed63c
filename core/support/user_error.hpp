#pragma once
// The core's user-facing error: one Chinese message, shown to users as it is.
// Operations that can fail return Expected<T>, a std::expected carrying this error.

#include <expected>
#include <string>

namespace sonorvale {

struct UserError {
    std::string message;

    bool operator==(const UserError&) const = default;
};

template <class T>
using Expected = std::expected<T, UserError>;

inline std::unexpected<UserError> userError(std::string message) {
    return std::unexpected(UserError{std::move(message)});
}

}  // namespace sonorvale
