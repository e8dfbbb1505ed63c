#pragma once
// Runs a helper program to completion without a shell: arguments passed as they are, secrets
// handed over in the child's environment only, standard error captured for error messages.

#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace sonorvale::ChildProcess {

struct Outcome {
    int exitStatus = 0;  // the exit code, or 128 + the signal number that ended the child
    std::string standardError;
};

using Variables = std::vector<std::pair<std::string, std::string>>;

// Starts `program` with `arguments` and this process's environment plus `extraEnvironment`
// (which replaces variables of the same name), standard input and output on /dev/null, and
// waits for it. The error is the system's description of why the program could not start.
std::expected<Outcome, std::string> run(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const Variables& extraEnvironment = {});

}  // namespace sonorvale::ChildProcess
