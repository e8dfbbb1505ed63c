/*
 * Gives tests scratch folders, scoped environment variables, file access, shell commands and free
 * ports. TempDir and ScopedEnv undo their work in their destructors, and processScratch() keeps
 * one such folder for the whole process, which ensureRuntimeFolder() borrows. Environment changes
 * reach the whole process, so they must not run while other threads read the environment.
 */
#include "tests/support/test_environment.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sonorvale::testing {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X characters in place, so the pattern has to be writable. An empty
    // TMPDIR counts as unset.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/sonorvale-test-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    // Copied before the change, since setenv may invalidate the pointer from getenv. A variable
    // that was set but empty comes back empty, not unset.
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (previous_) {
        ::setenv(name_.c_str(), previous_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

std::filesystem::path sourceDir() {
    const char* dir = std::getenv("SONORVALE_SOURCE_DIR");
    // The environment wins over the path built in at compile time.
    return dir ? dir : SONORVALE_TEST_SOURCE_DIR;
}

std::filesystem::path binaryDir() {
    const char* dir = std::getenv("SONORVALE_BINARY_DIR");
    return dir ? dir : SONORVALE_TEST_BINARY_DIR;
}

std::filesystem::path testData(const std::string& name) {
    return sourceDir() / "tests/data" / name;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    // A file that cannot be opened gives an empty string, just as an empty file does.
    contents << stream.rdbuf();
    return contents.str();
}

void writeFile(const std::filesystem::path& path, const std::string& contents) {
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream << contents;
}

TempDir& processScratch() {
    // Made on the first call and destroyed at normal process exit, which removes the folder.
    static TempDir dir;
    return dir;
}

pid_t endedProcess() {
    const pid_t child = ::fork();
    // _exit skips static destructors: with exit, the child would remove the scratch folder it
    // shares with its parent.
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

void ensureRuntimeFolder() {
    const char* current = std::getenv("XDG_RUNTIME_DIR");
    if (current && *current) return;
    ::setenv("XDG_RUNTIME_DIR", processScratch().path().c_str(), 1);
}

std::string shellQuoted(const std::filesystem::path& path) {
    std::string quoted = "'";
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

CommandResult runCommand(const std::string& command) {
    CommandResult result;
    std::string full = command + " 2>&1";
    FILE* pipe = ::popen(full.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    std::size_t read = 0;
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        result.output.append(buffer.data(), read);
    }
    int status = ::pclose(pipe);
    // A command that exits with 3 gives 3; a shell ended by a signal gives -1, the same as a
    // failed popen.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

int freePort(bool udp) {
    int fd = ::socket(AF_INET, udp ? SOCK_DGRAM : SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays zero, which asks the kernel to choose one; getsockname reads it back. Closing
    // the socket frees the port again, so it is not reserved for the caller.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

}  // namespace sonorvale::testing
