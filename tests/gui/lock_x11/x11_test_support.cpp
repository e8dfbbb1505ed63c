#include "tests/gui/lock_x11/x11_test_support.hpp"

#include <xcb/xcb.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace sonorvale::testing {

std::string commandOutput(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return output;
    std::array<char, 4096> buffer;
    while (std::size_t count = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), count);
    ::pclose(pipe);
    return output;
}

std::string keymapDump() {
    return commandOutput("xkbcomp -w0 -xkb \"$DISPLAY\" - 2>/dev/null");
}

std::vector<std::uint32_t> mappedTopLevels() {
    std::vector<std::uint32_t> windows;
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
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
