#pragma once
// Helpers of the lock's tests on a real X server: the programs they drive and the state of
// the server they read back.

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sonorvale::testing {

// Runs a shell command line (xdotool, xkbcomp) and returns its standard output.
std::string commandOutput(const std::string& command);

// The description of every keyboard device (masters, physical and XTEST keyboards, floating
// ones) as `xkbcomp -i ID` writes it, by device id; `display` empty for $DISPLAY.
std::map<int, std::string> keyboardDumps(const std::string& display = {});
// Whether a keyboard description still has a VT switch or the server's terminate action.
bool hasEscapeActions(const std::string& dump);
// The ids of the devices in `dumps` whose description has escape actions.
std::vector<int> keyboardsWithEscapes(const std::map<int, std::string>& dumps);

// Adds a master pointer and keyboard pair named `name` (with its own XTEST devices), as a
// keyboard plugged in does to the device list; removes it again.
void addMasterDevices(const std::string& name);
void removeMasterDevices(const std::string& name);

// The running processes started from `program` whose parent is `parent`.
std::vector<pid_t> childProcesses(pid_t parent, const std::string& program);

// The root window's mapped children, bottom first.
std::vector<std::uint32_t> mappedTopLevels();

}  // namespace sonorvale::testing
