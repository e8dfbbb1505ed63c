#pragma once
// Everything the development teacher is started with: where it listens, the room's shared
// key, where its TLS identity and signing keys live, discovery, and deliberate faults.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/protocol/protocol_info.hpp"
#include "tools/teacher/misbehaviour.hpp"

namespace sonorvale {

// Where discovery requests are sent, and how often.
struct DiscoveryTarget {
    // One address, or absent: the broadcast address of every interface of this machine that
    // is up and can broadcast, as a teacher in a classroom finds its students.
    std::optional<std::string> host{};
    std::uint16_t port = 47892;
    std::chrono::milliseconds interval{2000};
};

struct TeacherSettings {
    // Loopback unless asked otherwise: a development tool should not face the network by
    // default.
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = 47891;  // 0 picks a free port
    std::string sharedKey{};
    // The default identity folder of a teacher when absent.
    std::optional<std::filesystem::path> identityDirectory{};
    std::filesystem::path keyFile{};
    // The key that signs pushed update manifests; made on first use.
    std::filesystem::path releaseKeyFile{};
    std::set<Misbehaviour> misbehaviours{};
    std::chrono::milliseconds pingInterval = ProtocolInfo::teacherPingInterval;
    std::optional<DiscoveryTarget> discovery{};
    std::string teacherName = "开发教师机";
    // The `Message` of the `error` packet the error-packet fault sends.
    std::string errorMessage = "教师端拒绝了本次连接（测试）。";
    // Control lines run for every student whose handshake succeeds.
    std::vector<std::string> onConnect{};
    // Where a generated test clip is kept between runs.
    std::filesystem::path workDirectory{};
    std::filesystem::path ffmpeg = "/usr/bin/ffmpeg";

    bool has(Misbehaviour misbehaviour) const { return misbehaviours.contains(misbehaviour); }
};

}  // namespace sonorvale
