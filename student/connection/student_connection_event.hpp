#pragma once
// Everything a session with a teacher ever tells the application, one value per event, in
// the order their causes were processed. `Disconnected` is always the last one.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "core/protocol/session_messages.hpp"
#include "core/support/bytes.hpp"
#include "core/update/update_manifest.hpp"
#include "student/connection/pair_request_info.hpp"

namespace sonorvale::ConnectionEvents {

// The welcome was accepted.
struct Connected {
    std::string host;
};
// A trusted teacher started presenting.
struct Start {
    VideoStartInfo info;
};
// A piece of the trusted teacher's video stream, as received.
struct Frame {
    Bytes payload;
};
// "fullscreen" or "window", from a signed command.
struct DisplayMode {
    std::string mode;
};
// "shutdown" or "restart", signed and allowed by the configuration.
struct Power {
    std::string command;
};
// A validated address from a signed command.
struct OpenUrl {
    std::string url;
};
// A signed reminder, cleaned, at most 80 characters.
struct Remind {
    std::string text;
};
// A class file or reference image saved in the class-files folder.
struct FileReceived {
    std::filesystem::path url;
    std::string fileName;
    bool isImage = false;
};
// A verified update package, kept in the temporary folder.
struct UpdateReceived {
    UpdateManifest manifest;
    std::filesystem::path url;
};
// The teacher asked for something that needs trust; the text asks the student to pair.
struct TrustRequired {
    std::string text;
};
struct PairRequested {
    PairRequestInfo request;
};
// A refusal, a progress note or the local-teacher notice, for the student.
struct Note {
    std::string text;
};
// The session ended; no reason when it was cancelled.
struct Disconnected {
    std::optional<std::string> reason;
};
// The teacher ended the presentation.
struct Stop {};
// A signed command lowered the student's raised hand.
struct HandCleared {};

using Event = std::variant<Connected, Start, Frame, DisplayMode, Power, OpenUrl, Remind,
                           FileReceived, UpdateReceived, TrustRequired, PairRequested, Note,
                           Disconnected, Stop, HandCleared>;

}  // namespace sonorvale::ConnectionEvents
