// A second X client for the lock's tests: one window that reports on standard output every
// key and button that reaches it ("key 38", "button 1"), after "window {id}" once mapped.
// Options: "--override-redirect" (the window bypasses window management, like a
// notification); "--grab-keyboard" (holds a keyboard grab once mapped, like an open menu,
// until its standard input gets a line or ends, printing "grabbed" and "released").
// Usage: x_witness X Y WIDTH HEIGHT [options]

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Turns the X events of a single window into lines of text, in one poll loop that runs until the
// connection breaks. The map event comes first and starts the rest: it prints the window's id and,
// if asked, takes the keyboard grab. The loop watches standard input only while that grab is held.
// The exit status is 2 for too few arguments, 1 when no server answers and 0 when the connection
// ends later.
int main(int argc, char** argv) {
    if (argc < 5) return 2;
    bool overrideRedirect = false;
    bool grabKeyboard = false;
    for (int i = 5; i < argc; ++i) {
        if (std::strcmp(argv[i], "--override-redirect") == 0) overrideRedirect = true;
        if (std::strcmp(argv[i], "--grab-keyboard") == 0) grabKeyboard = true;
    }
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) return 1;
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_window_t window = xcb_generate_id(connection);
    // The values must follow the order of the mask bits, lowest first: back pixel,
    // override-redirect, event mask. The structure events bring the map notification that the loop
    // waits for.
    const std::uint32_t values[] = {screen->white_pixel, overrideRedirect ? 1u : 0u,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS |
                                        XCB_EVENT_MASK_BUTTON_PRESS |
                                        XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<std::int16_t>(std::atoi(argv[1])),
                      static_cast<std::int16_t>(std::atoi(argv[2])),
                      static_cast<std::uint16_t>(std::atoi(argv[3])),
                      static_cast<std::uint16_t>(std::atoi(argv[4])), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection, window);
    xcb_flush(connection);
    // Into a pipe, output would otherwise be held back until a large buffer fills, and a waiting
    // reader would not see the lines.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    bool holding = false;
    for (;;) {
        // poll skips a negative descriptor, so an input that has already ended cannot wake the
        // loop again and again while no grab is held.
        pollfd fds[] = {{xcb_get_file_descriptor(connection), POLLIN, 0},
                        {holding ? STDIN_FILENO : -1, POLLIN, 0}};
        ::poll(fds, 2, -1);
        // Any event counts, data or hang-up. The line is never read: once `holding` is false,
        // standard input is no longer polled.
        if (holding && fds[1].revents != 0) {
            xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
            xcb_flush(connection);
            holding = false;
            std::printf("released\n");
        }
        // Empties the whole queue, because xcb may already have read several events from the
        // socket, for instance while waiting for the grab reply, and poll would not report those.
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            // The top bit marks events sent by another client; 0x82 becomes 2, a key press.
            switch (event->response_type & 0x7f) {
                case XCB_MAP_NOTIFY:
                    std::printf("window %u\n", window);
                    if (grabKeyboard) {
                        // Only a viewable window can take the grab, hence the wait for the map
                        // event. If the grab is refused, "grabbed" is not printed.
                        auto* reply = xcb_grab_keyboard_reply(
                            connection,
                            xcb_grab_keyboard(connection, false, window, XCB_CURRENT_TIME,
                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                            nullptr);
                        if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
                            std::printf("grabbed\n");
                            holding = true;
                        }
                        std::free(reply);
                    }
                    break;
                case XCB_KEY_PRESS:
                    std::printf("key %u\n",
                                static_cast<unsigned>(
                                    reinterpret_cast<xcb_key_press_event_t*>(event)->detail));
                    break;
                case XCB_BUTTON_PRESS:
                    std::printf("button %u\n",
                                static_cast<unsigned>(
                                    reinterpret_cast<xcb_button_press_event_t*>(event)->detail));
                    break;
                default:
                    break;
            }
            std::free(event);
        }
        // Checked after the queue is empty, since a null event means either no more events or a
        // broken connection.
        if (xcb_connection_has_error(connection)) return 0;
    }
}
