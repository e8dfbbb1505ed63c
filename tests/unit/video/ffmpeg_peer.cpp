/*
 * Drives the ffmpeg and ffprobe tools through the shell and turns their results into files and
 * structs that tests can compare. Commands go through `run`, and their files land in the process's
 * scratch folder. A tool that fails is reported as a non-fatal test failure, so the helpers still
 * return a value and the calling test goes on.
 */
#include "tests/unit/video/ffmpeg_peer.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "tests/support/test_environment.hpp"

namespace sonorvale::testing {
std::filesystem::path scratchPath(const std::string& name) {
    return processScratch() / name;
}

int run(const std::string& command, std::string* output) {
    CommandResult result = runCommand(command);
    if (output) *output = result.output;
    return result.exitCode;
}

// The name alone is the key: a second call with the same name but other options or length gets the
// first file. The returned reference stays valid through later calls, because inserting into a
// std::map does not move its elements. The path is kept even when ffmpeg fails, so the encode is
// not tried again.
const std::filesystem::path& encodedStream(const std::string& name, const std::string& options,
                                           double seconds) {
    static std::map<std::string, std::filesystem::path> made;
    auto found = made.find(name);
    if (found != made.end()) return found->second;
    std::filesystem::path file = scratchPath(name);
    std::string output;
    int code = run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30 -t " +
                       std::to_string(seconds) + " -c:v libx264 -preset veryfast " + options + " " +
                       shellQuoted(file),
                   &output);
    EXPECT_EQ(code, 0) << output;
    return made.emplace(name, file).first->second;
}

std::vector<ProbedPacket> probePackets(const std::filesystem::path& file, std::string* log,
                                       const std::string& logLevel) {
    std::filesystem::path json = scratchPath(file.filename().string() + ".packets.json");
    // Errors get a file of their own, since log lines mixed into the JSON would make it
    // unparsable.
    std::filesystem::path errors = scratchPath(file.filename().string() + ".probe.log");
    // Grouped so that the trailing redirection runCommand adds does not reach ffprobe.
    int code =
        run("{ ffprobe -v " + logLevel +
            " -select_streams v:0 -show_packets -show_data_hash SHA256 -of json " +
            shellQuoted(file) + " > " + shellQuoted(json) + " 2> " + shellQuoted(errors) + "; }");
    if (log) *log = readFile(errors);
    EXPECT_EQ(code, 0) << readFile(errors);
    std::vector<ProbedPacket> packets;
    std::string text = readFile(json);
    // With exceptions turned off, bad output gives a discarded value, which is reported below with
    // its first 300 characters.
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        ADD_FAILURE() << "ffprobe output is not JSON: " << text.substr(0, 300);
        return packets;
    }
    for (const auto& entry : parsed.value("packets", nlohmann::json::array())) {
        ProbedPacket packet;
        // A packet without a time stamp keeps an empty optional, distinct from a stamp of 0.
        if (entry.contains("pts")) packet.pts = entry["pts"].get<std::int64_t>();
        if (entry.contains("dts")) packet.dts = entry["dts"].get<std::int64_t>();
        // ffprobe writes size and position as JSON strings, so they are read as text and
        // converted; a missing position becomes -1.
        packet.size = std::stoul(entry.value("size", "0"));
        packet.pos = std::stoll(entry.value("pos", "-1"));
        packet.keyframe = entry.value("flags", "").starts_with("K");
        std::string hash = entry.value("data_hash", "");
        // The hash comes as "SHA256:<hex>" and only the part after the colon is kept. Without a
        // colon, npos + 1 wraps to 0 and the text stays whole.
        packet.sha256 = hash.substr(hash.find(':') + 1);
        packets.push_back(packet);
    }
    return packets;
}

Bytes readBytes(const std::filesystem::path& file) {
    return toBytes(readFile(file));
}

void writeBytes(const std::filesystem::path& file, ByteView bytes) {
    writeFile(file, std::string(asText(bytes)));
}

}  // namespace sonorvale::testing
