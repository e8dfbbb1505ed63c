#pragma once
// What applying an update needs from the system: where the running install is, and a
// replacement script, started detached, that swaps it once this process has exited.

#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonorvale::student {

class UpdateInstaller {
  public:
    // The folder an update archive holds, and the executable inside every install.
    static constexpr std::string_view bundleName = "课堂同屏学生端.app";
    static constexpr std::string_view executableInBundle = "Contents/MacOS/SonorvaleStudent";
    // The working folder an archive is unpacked into, in the temporary folder: this prefix
    // and a UUID.
    static constexpr std::string_view unpackFolderPrefix = "sonorvale-mac-unpack-";
    // The helper that swaps two folders in one step, beside the program in an install.
    static constexpr std::string_view exchangeProgramName = "sonorvale-exchange";

    // What the script works on: the install, the unpacked new one, the working folder and
    // archive it removes afterwards, and the process it waits for.
    struct Replacement {
        std::filesystem::path app;
        std::filesystem::path newApp;
        std::filesystem::path workFolder;
        std::filesystem::path archive;
        pid_t waitFor = 0;
    };

    // The replacement script: waits for the process, stages a copy of the new install, swaps
    // it with the old one in one step (where the file system cannot, renames with a backup it
    // restores on failure), cleans up, and starts the install (new or old) detached.
    static std::string_view replacementScript();

    virtual ~UpdateInstaller() = default;
    // The self-updating install the program runs from; nullopt when started elsewhere.
    virtual std::optional<std::filesystem::path> runningBundle() const = 0;
    // Starts the script; the error says why not, in Chinese.
    virtual std::expected<void, std::string> startReplacement(const Replacement& job) = 0;
};

class LinuxUpdateInstaller : public UpdateInstaller {
  public:
    // `exchangeProgram` is the folder-swapping helper the script runs.
    explicit LinuxUpdateInstaller(std::filesystem::path exchangeProgram = defaultExchangeProgram());
    std::optional<std::filesystem::path> runningBundle() const override;
    std::expected<void, std::string> startReplacement(const Replacement& job) override;

    // The helper beside the running program, where an install folder has it.
    static std::filesystem::path defaultExchangeProgram();

  private:
    std::filesystem::path exchangeProgram_;
};

}  // namespace sonorvale::student
