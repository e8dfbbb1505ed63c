#pragma once
// Small fixtures shared by the test suites: scratch folders, environment variables set for
// one test, the repository's test data, and running a command-line peer.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace sonorvale::testing {

// A fresh folder under the temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// One scratch folder for the whole test process, made on first use and removed at exit:
// for files made once and shared by several tests, such as encoded streams.
TempDir& processScratch();

// Gives the process a runtime folder of its own (XDG_RUNTIME_DIR, in the process scratch
// folder) where the environment has none, as on a fresh machine or in a build's test
// discovery: Qt wants one and warns without it.
void ensureRuntimeFolder();

// Sets (or with nullopt unsets) an environment variable and restores it at scope end.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> previous_;
};

// The repository folder (from SONORVALE_SOURCE_DIR, set by CTest).
std::filesystem::path sourceDir();
// The build folder (from SONORVALE_BINARY_DIR, set by CTest).
std::filesystem::path binaryDir();
// tests/data/<name> in the repository.
std::filesystem::path testData(const std::string& name);

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& contents);

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};
// Runs a command through /bin/sh and collects its output.
CommandResult runCommand(const std::string& command);
// A path in single quotes, for a command line (the tests' own paths hold no quotes).
std::string shellQuoted(const std::filesystem::path& path);

// A process id no process has: that of a child that has ended and was reaped.
pid_t endedProcess();

// A free TCP or UDP port on 127.0.0.1 at the time of asking.
int freePort(bool udp = false);

}  // namespace sonorvale::testing
