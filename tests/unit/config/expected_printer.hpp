#pragma once
// Readable failure output for validator results: the value or the refusal message.

#include <ostream>
#include <string>

#include "core/support/user_error.hpp"

namespace sonorvale {

template <class T>
void PrintTo(const Expected<T>& result, std::ostream* out) {
    if (result) {
        *out << "value \"" << *result << '"';
    } else {
        *out << "error \"" << result.error().message << '"';
    }
}

}  // namespace sonorvale
