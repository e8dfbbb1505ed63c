#pragma once
// Helpers of the lock's tests on a real X server: the programs they drive and the state of
// the server they read back.

#include <cstdint>
#include <string>
#include <vector>

namespace sonorvale::testing {

// Set by the test entry when the private X server came up.
inline bool xServerAvailable = false;

// Runs a shell command line (xdotool, xkbcomp) and returns its standard output.
std::string commandOutput(const std::string& command);

// The server's keyboard description as xkbcomp writes it.
std::string keymapDump();

// The root window's mapped children, bottom first.
std::vector<std::uint32_t> mappedTopLevels();

}  // namespace sonorvale::testing
