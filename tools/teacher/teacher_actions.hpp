#pragma once
// What the development teacher can be asked to do to its connected students, as plain
// records: the control lines on standard input and the in-process API both produce these.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace sonorvale {

// How a command's `Signature` is made.
enum class CommandSigning {
    valid,     // the teacher key over the command text of this connection
    none,      // an empty signature
    tampered,  // signed, then `Payload` (else `Mode`, else the signed `Seq`) changed
};

// A `start` packet. An empty payload when `emptyPayload`; otherwise a VideoStartInfo.
struct StartAction {
    std::optional<std::string> displayMode{};
    std::optional<std::string> sessionId{};  // a new one when absent
    std::string codec = "h264";
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fps = 30;
    bool emptyPayload = false;
};

// A `stop` packet; a running stream ends first.
struct StopAction {};

struct CommandAction {
    std::string name{};
    std::optional<std::string> mode{};
    std::optional<std::string> payload{};
    std::optional<std::int64_t> seq{};  // one above the last command sent when absent
    CommandSigning signing = CommandSigning::valid;
};

// The last command packet sent to each student, sent again unchanged.
struct ReplayAction {};

struct PairAction {
    std::optional<std::string> code{};    // a fresh 6-digit code when absent
    std::optional<std::string> pairId{};  // a fresh id when absent
    std::optional<std::string> teacherName{};
    std::int64_t expiresInSeconds = 120;
    bool wrongConfirm = false;  // the confirmation is made with another code
};

// Faults of a file push, each showing one rule of the receiver.
enum class FileFault {
    none,
    outOfOrder,         // the second and third chunks swap places
    repeatedChunk,      // the first chunk is sent twice
    foreignId,          // a chunk of an unknown transfer is slipped in after the first chunk
    wrongHash,          // the offer names another digest
    secondOffer,        // after one chunk, the file is offered again under a new transfer id
    disconnectHalfway,  // the connection is closed after half the chunks
};

struct FilePushAction {
    std::filesystem::path path{};
    std::optional<std::string> mode;        // absent: the offer has no `Mode` ("save")
    std::optional<std::string> fileName{};  // the file's own name when absent
    FileFault fault = FileFault::none;
    CommandSigning signing = CommandSigning::valid;
    std::optional<std::string> manifestJson{};
};

// An update package with a manifest signed by the teacher's release key.
struct UpdatePushAction {
    std::filesystem::path path{};
    std::string version{};
    // A published manifest sent as it is instead of one the teacher makes and signs.
    std::optional<std::filesystem::path> manifest{};
    bool uppercaseDigest = false;  // the manifest's digest in upper case
    bool withoutSignatureV2 = false;
    bool badReleaseSignature = false;  // both signatures over other texts
    CommandSigning signing = CommandSigning::valid;
};

struct StreamAction {
    std::optional<std::filesystem::path> file{};  // a generated test clip when absent
    std::optional<std::int64_t> frames{};         // the whole clip once when absent
    std::int64_t fps = 30;
    std::optional<std::string> displayMode{};
    bool loop = false;    // until a stop
    bool filler = false;  // filler packets after every key frame
};

// Prints one line per connected student.
struct ListAction {};

// Ends the session with each student after what is queued has gone out; a student then
// reconnects as it would after any lost session.
struct DropAction {};

struct QuitAction {};

using TeacherAction =
    std::variant<StartAction, StopAction, CommandAction, ReplayAction, PairAction, FilePushAction,
                 UpdatePushAction, StreamAction, ListAction, DropAction, QuitAction>;

}  // namespace sonorvale
