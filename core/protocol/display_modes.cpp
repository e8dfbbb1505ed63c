/*
 * Compares a lowercased copy of the mode, so "WINDOW" matches while " window" with a leading space
 * becomes "fullscreen".
 */
#include "core/protocol/display_modes.hpp"

#include "core/support/text.hpp"

namespace sonorvale::DisplayModes {

std::string normalize(std::optional<std::string_view> mode) {
    if (mode && Text::asciiLowercased(*mode) == window) return std::string(window);
    return std::string(fullscreen);
}

}  // namespace sonorvale::DisplayModes
