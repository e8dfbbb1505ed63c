#pragma once
// The globals a Wayland compositor advertises, read on a connection of this program's own
// before any window exists, so that the presentation lock can choose what it may rely on.

#include <optional>
#include <string>
#include <vector>

namespace sonorvale::student::WaylandRegistry {

// The interface names in the registry of the session's compositor (WAYLAND_DISPLAY), in the
// order announced; nullopt when no compositor answers.
std::optional<std::vector<std::string>> globals();

// Qt runs on its Wayland platform (a native Wayland client, not through XWayland).
bool qtRunsOnWayland();

}  // namespace sonorvale::student::WaylandRegistry
