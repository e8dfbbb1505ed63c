/*
 * Gives the tests a view of the X server and the process table from outside Qt. Each X function
 * opens a short-lived connection of its own and closes it before returning, so no state is shared
 * between calls. The keyboard check runs in steps: keyboardDumps describes every device and
 * keyboardsWithEscapes keeps the ids whose text passes hasEscapeActions. Failure to connect yields
 * an empty result or no change, not an error, so an empty list of escapes means something only
 * when the dumps themselves are not empty.
 */
#include "tests/gui/lock_x11/x11_test_support.hpp"

#include <X11/extensions/XInput2.h>
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>

namespace sonorvale::testing {

std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    // A command that could not be started gives the same empty string as one that printed nothing;
    // the exit status is dropped too.
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    // A count of 0 means end of output or an error and ends the loop; 10000 bytes arrive as 4096,
    // 4096 and 1808.
    while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), count);
    ::pclose(pipe);
    return output;
}

std::map<int, std::string> keyboardDumps(const std::string& display) {
    std::map<int, std::string> dumps;
    Display* connection = XOpenDisplay(display.empty() ? nullptr : display.c_str());
    if (!connection) return dumps;
    // Copied because DisplayString points into the connection, which is closed before the name is
    // used; it also turns an empty `display` into the real name.
    const std::string name = DisplayString(connection);
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(connection, XIAllDevices, &count);
    std::vector<int> keyboards;
    for (int i = 0; i < count; ++i) {
        bool keys = false;
        for (int c = 0; c < devices[i].num_classes; ++c)
            keys = keys || devices[i].classes[c]->type == XIKeyClass;
        if (keys) keyboards.push_back(devices[i].deviceid);
    }
    XIFreeDeviceInfo(devices);
    XCloseDisplay(connection);
    // The ids were copied out, so the device list is already freed here. Error text is discarded:
    // a device xkbcomp cannot describe keeps its id, with whatever reached standard output.
    for (int id : keyboards)
        dumps[id] = commandOutput("xkbcomp -w0 -i " + std::to_string(id) + " -xkb '" + name +
                                  "' - 2>/dev/null");
    return dumps;
}

bool hasEscapeActions(const std::string& dump) {
    // The opening bracket is part of the match, so the bare word elsewhere in the dump does not
    // count.
    return dump.find("SwitchScreen(") != std::string::npos ||
           dump.find("Terminate(") != std::string::npos;
}

std::vector<int> keyboardsWithEscapes(const std::map<int, std::string>& dumps) {
    std::vector<int> ids;
    for (const auto& [id, dump] : dumps)
        if (hasEscapeActions(dump)) ids.push_back(id);
    return ids;
}

void addMasterDevices(const std::string& name) {
    Display* connection = XOpenDisplay(nullptr);
    if (!connection) return;
    XIAddMasterInfo add{};
    add.type = XIAddMaster;
    add.name = const_cast<char*>(name.c_str());
    add.send_core = True;
    add.enable = True;
    XIChangeHierarchy(connection, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&add), 1);
    // Closing also sends the request still waiting in Xlib's buffer.
    XCloseDisplay(connection);
}

void removeMasterDevices(const std::string& name) {
    Display* connection = XOpenDisplay(nullptr);
    if (!connection) return;
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(connection, XIAllMasterDevices, &count);
    for (int i = 0; i < count; ++i) {
        // The server names the two halves of a pair "NAME pointer" and "NAME keyboard". Removing
        // the keyboard half takes its pointer along, so one match is enough.
        if (devices[i].use != XIMasterKeyboard || devices[i].name != name + " keyboard") continue;
        XIRemoveMasterInfo remove{};
        remove.type = XIRemoveMaster;
        remove.deviceid = devices[i].deviceid;
        // Devices attached to the pair are left floating, so no other master has to be named to
        // receive them.
        remove.return_mode = XIFloating;
        XIChangeHierarchy(connection, reinterpret_cast<XIAnyHierarchyChangeInfo*>(&remove), 1);
    }
    XIFreeDeviceInfo(devices);
    XCloseDisplay(connection);
}

namespace {

// A file of /proc, empty when its process has ended meanwhile: a stream would throw when the
// read fails with ESRCH.
std::string processFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string contents;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) contents.append(buffer, got);
    ::close(fd);
    return contents;
}

}  // namespace

std::vector<pid_t> childProcesses(pid_t parent, const std::string& program) {
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        // Only numeric names are processes; this skips entries such as "self" and keeps std::stoi
        // below from throwing on them.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // "pid (comm) state ppid ...": the name in brackets may hold spaces.
        const std::string stat = processFile(entry.path() / "stat");
        // Searching from the end copes with brackets in the name: "42 (a) b) S 7" leaves " S 7",
        // so state S and parent 7.
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        // A zombie still names its parent but no longer runs.
        if (ppid != parent || state == 'Z') continue;
        const auto executable = std::filesystem::read_symlink(entry.path() / "exe", error);
        // A prefix match, so a path followed by " (deleted)" still counts, as does any longer path
        // that begins with `program`.
        if (!error && executable.string().starts_with(program))
            children.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return children;
}

std::vector<std::uint32_t> mappedTopLevels() {
    std::vector<std::uint32_t> windows;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        // xcb_connect returns an object even when it fails, and that object must be released as
        // well.
        xcb_disconnect(connection);
        return windows;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            auto* attributes = xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, children[i]), nullptr);
            // The attributes are null when the window was destroyed after the tree was read.
            if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
                windows.push_back(children[i]);
            std::free(attributes);
        }
        std::free(tree);
    }
    xcb_disconnect(connection);
    return windows;
}

}  // namespace sonorvale::testing
