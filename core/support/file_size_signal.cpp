/*
 * Installs an empty SIGXFSZ handler with SA_RESTART, so that system calls the signal interrupts
 * are resumed where the system supports it.
 */
#include "core/support/file_size_signal.hpp"

#include <csignal>

namespace sonorvale::FileSizeSignal {

namespace {

void nothing(int) {}

}  // namespace

void catchAndIgnore() {
    struct sigaction action {};
    action.sa_handler = &nothing;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace sonorvale::FileSizeSignal
