// Types on KWin through its fake-input protocol, for tests on a headless KWin, which offers
// no virtual keyboard to other tools. Each argument is a chord of Linux key codes joined by
// commas ("29,56,125,22" is Ctrl+Alt+Super+U): pressed in order, released in reverse.
// Exits 1 when the compositor offers no fake input.

#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fake-input-client-protocol.h"

namespace {

void announced(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
               std::uint32_t version) {
    if (std::strcmp(interface, org_kde_kwin_fake_input_interface.name) != 0 || version < 4) return;
    *static_cast<org_kde_kwin_fake_input**>(data) = static_cast<org_kde_kwin_fake_input*>(
        wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4));
}

void removed(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener listener{announced, removed};

// The compositor handles each key before the next: typed keys keep their order for the
// clients, and a client sees a chord's keys held together.
void key(wl_display* display, org_kde_kwin_fake_input* input, std::uint32_t code, bool down) {
    org_kde_kwin_fake_input_keyboard_key(
        input, code, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    wl_display_roundtrip(display);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
}

}  // namespace

int main(int argc, char** argv) {
    wl_display* display = wl_display_connect(nullptr);
    if (!display) {
        std::fprintf(stderr, "no Wayland compositor\n");
        return 1;
    }
    org_kde_kwin_fake_input* input = nullptr;
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &input);
    wl_display_roundtrip(display);
    if (!input) {
        std::fprintf(stderr, "the compositor offers no fake input\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(input, "lock tests", "typing keys for a test");
    for (int i = 1; i < argc; ++i) {
        std::vector<std::uint32_t> chord;
        std::istringstream codes{std::string(argv[i])};
        for (std::string code; std::getline(codes, code, ',');)
            chord.push_back(static_cast<std::uint32_t>(std::stoul(code)));
        for (std::uint32_t code : chord) key(display, input, code, true);
        for (auto code = chord.rbegin(); code != chord.rend(); ++code)
            key(display, input, *code, false);
    }
    org_kde_kwin_fake_input_destroy(input);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return 0;
}
