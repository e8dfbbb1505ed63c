// sonorvale-teacher: the development teacher on the command line. Report lines go to standard
// output, control lines come from standard input; it runs until "quit", SIGINT or SIGTERM
// (the end of standard input alone does not stop it, so it can run in the background).

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/config/app_config.hpp"
#include "tools/teacher/control_line.hpp"
#include "tools/teacher/teacher_options.hpp"
#include "tools/teacher/teacher_server.hpp"

namespace {

std::mutex outputMutex;

void printLine(const std::string& line) {
    std::lock_guard lock(outputMutex);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Reads control lines until "quit" or the end of input; "quit" wakes the main thread.
void readControlLines(sonorvale::TeacherServer& server) {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        if (line == "help") {
            printLine(sonorvale::ControlLine::help());
            continue;
        }
        auto action = sonorvale::ControlLine::parse(line);
        if (!action) {
            printLine("error: " + action.error());
            continue;
        }
        if (std::holds_alternative<sonorvale::QuitAction>(*action)) {
            ::kill(::getpid(), SIGTERM);
            return;
        }
        if (auto done = server.perform(*action); !done) printLine("error: " + done.error());
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    auto options = sonorvale::TeacherOptions::parse(arguments);
    if (!options) {
        std::fprintf(stderr, "sonorvale-teacher: %s\n", options.error().c_str());
        return 2;
    }
    if (options->help) {
        std::fputs(sonorvale::TeacherOptions::help().c_str(), stdout);
        return 0;
    }
    if (options->settings.sharedKey == sonorvale::AppConfig::defaultSharedKey) {
        std::fputs(
            "sonorvale-teacher: warning: using the built-in placeholder shared key; give "
            "the room's key with --shared-key or --config\n",
            stderr);
    }

    // Every thread started from here on inherits the blocked signals; only sigwait takes them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    auto server = sonorvale::TeacherServer::start(options->settings, printLine);
    if (!server) {
        std::fprintf(stderr, "sonorvale-teacher: %s\n", server.error().message.c_str());
        return 1;
    }
    printLine("teacher-public-key: " + (*server)->publicKey());
    printLine("release-public-key: " + (*server)->releasePublicKey());
    printLine("cert-sha256: " + (*server)->certSha256());
    printLine("listening: " + options->settings.bindAddress + ":" +
              std::to_string((*server)->port()));

    std::thread control(readControlLines, std::ref(**server));
    control.detach();
    int received = 0;
    sigwait(&stopSignals, &received);
    (*server)->shutdown();
    printLine("stopped");
    // The control thread may still be blocked reading standard input; leave without joining.
    std::fflush(stdout);
    std::_Exit(0);
}
