#pragma once
// The ffmpeg and ffprobe command-line tools as a real peer for the video tests: streams
// encoded once per test process into a scratch folder, and ffprobe's view of a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/support/bytes.hpp"

namespace sonorvale::testing {

// A file of `seconds` of the 1280×720 30 fps test picture encoded with libx264 and the given
// extra ffmpeg options (codec options and output format), made on first request by name.
const std::filesystem::path& encodedStream(const std::string& name, const std::string& options,
                                           double seconds = 2);

// A fresh path in the process's scratch folder.
std::filesystem::path scratchPath(const std::string& name);

struct ProbedPacket {
    std::optional<std::int64_t> pts;
    std::optional<std::int64_t> dts;
    std::size_t size = 0;
    std::int64_t pos = -1;
    bool keyframe = false;
    std::string sha256;  // lowercase hex of the packet data
};

// The video packets ffprobe reads from `file`; `logLevel` output goes to `log` when given.
std::vector<ProbedPacket> probePackets(const std::filesystem::path& file,
                                       std::string* log = nullptr,
                                       const std::string& logLevel = "error");

// Runs a shell command, returning its exit code; standard error and output go to `output`.
int run(const std::string& command, std::string* output = nullptr);

Bytes readBytes(const std::filesystem::path& file);
void writeBytes(const std::filesystem::path& file, ByteView bytes);

}  // namespace sonorvale::testing
