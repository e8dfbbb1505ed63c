/*
 * Tries display numbers 150 to 249 until an Xvfb it started has a socket, then keeps that process
 * and its name. Until then server_ stays null, which makes the display unavailable and the
 * destructor do nothing.
 */
#include "tests/support/xvfb_display.hpp"

#include <csignal>
#include <filesystem>
#include <thread>

namespace sonorvale::testing {

XvfbDisplay::XvfbDisplay() {
    const std::filesystem::path program = "/usr/bin/Xvfb";
    if (!std::filesystem::exists(program)) return;
    for (int number = 150; number < 250; ++number) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(number);
        std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        // Either file marks the number as taken, even when a killed server left it behind.
        if (std::filesystem::exists(socket) || std::filesystem::exists(lock)) continue;
        auto server = std::make_unique<BackgroundProcess>(
            program, std::vector<std::string>{":" + std::to_string(number), "-screen", "0",
                                              "1280x800x24", "-nolisten", "tcp"});
        for (int i = 0; i < 100 && !std::filesystem::exists(socket); ++i) {
            // A server that exits early ends the wait at once; otherwise it lasts up to 100 times
            // 50 ms, five seconds.
            if (server->waitForExit(std::chrono::milliseconds(0))) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!std::filesystem::exists(socket)) continue;
        name_ = ":" + std::to_string(number);
        server_ = std::move(server);
        return;
    }
}

XvfbDisplay::~XvfbDisplay() {
    if (!server_) return;
    server_->signal(SIGTERM);
    server_->waitForExit(std::chrono::seconds(5));
}

}  // namespace sonorvale::testing
