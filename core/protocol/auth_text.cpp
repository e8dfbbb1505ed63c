/*
 * Puts the separator before each field, so join("a", {"", "b"}) yields "a||b" and an empty list
 * leaves the bare prefix.
 */
#include "core/protocol/auth_text.hpp"

namespace sonorvale::AuthText {

std::string join(std::string_view prefix, std::initializer_list<std::string_view> fields) {
    std::string text(prefix);
    for (std::string_view field : fields) {
        text += '|';
        text += field;
    }
    return text;
}

}  // namespace sonorvale::AuthText
