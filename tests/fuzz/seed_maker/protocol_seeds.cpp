// Seeds for the protocol targets: every wire record at full size as its payload, whole
// handshake and session streams for the packet reader, file chunks, and real teacher-key
// signatures.
#include <string>
#include <vector>

#include "core/protocol/command_names.hpp"
#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/file_chunk_codec.hpp"
#include "core/protocol/file_transfer_modes.hpp"
#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/packet.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/protocol/security.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/protocol/student_capabilities.hpp"
#include "core/protocol/teacher_key.hpp"
#include "core/protocol/teacher_pairing.hpp"
#include "core/video/ts_muxer.hpp"
#include "tests/fuzz/seed_maker/access_units.hpp"
#include "tests/fuzz/seed_maker/seed_folder.hpp"
#include "tests/fuzz/seed_maker/seed_sets.hpp"
#include "tests/fuzz/seed_maker/signed_manifest.hpp"
#include "tools/teacher/command_builder.hpp"

namespace sonorvale::fuzzseeds {

namespace {

// One secret signs the hello, the welcome and both discovery records, so a target that checks them
// needs this single value.
constexpr std::string_view sharedKey = "Room-208-shared-key-2031";
// The two nonces are fixed for all records: the challenge carries the first, fullHello the second,
// and the welcome, commands and pairing values are computed over both. Changing one in a single
// record would break its match with the others.
const std::string nonce = "q0H3y7rJm1w8l0cVfN1bS9x2YkT5pA4eD6gU8iO0zQk=";
const std::string studentNonce = "Zx3c5v7b9n1m2a4s6d8f0g2h4j6k8l0qWeRtYuIoPaS=";
// 64 characters, the length of a SHA-256 in hex. The parentheses matter: braces would make a
// two-character string out of 64 and 'c'.
const std::string certSha256(64, 'c');
const std::string machineName =
    "三年级二班-学生机-17 (Lenovo ThinkCentre M720q, 教学楼 B 座 208 教室)";

// Numbers and signs commands as one connection would. It holds the key by reference, so the key
// must outlive it, and every command is bound to the same nonce pair.
struct Session {
    const TeacherKey::SigningKey& key;
    CommandBuilder::Binding binding{nonce, studentNonce};
    std::int64_t seq = 0;

    // The counter rises before use, so the first command gets 1. A command built but then left out
    // would leave a gap in the numbers.
    CommandMessage command(std::string_view name, std::optional<std::string> mode,
                           std::optional<std::string> payload) {
        return CommandBuilder::build(key, binding, ++seq, std::string(name), mode, payload,
                                     CommandSigning::valid);
    }
};

// The proof in Auth is computed over the nonce, machine name and certificate digest. MachineName
// must therefore stay the same constant that is signed, or the hello no longer fits its own proof.
HelloMessage fullHello() {
    return HelloMessage{
        .MachineName = machineName,
        .Auth = Security::sign(sharedKey, Security::studentHello(nonce, machineName, certSha256)),
        .Version = 3,
        .Platform = "macos",
        .AppVersion = "2.8.6",
        .MacAddresses =
            std::vector<std::string>{"3c:52:82:1a:2b:3c", "3c:52:82:1a:2b:3d", "a4:bb:6d:00:11:22"},
        .Capabilities = StudentCapabilities::announced(true),
        .StudentNonce = studentNonce,
        .StudentName = "欧阳明日同学（插班生）",
        .SeatNumber = "B-17",
    };
}

// Carries two separate proofs: Auth made with the shared key over the nonce alone, and a signature
// by the teacher key over both nonces, the machine name and the certificate digest. TeacherKey is
// the public half of the signing key, so the record can be checked by itself, and the signed
// values are those fullHello uses.
WelcomeMessage fullWelcome(const TeacherKey::SigningKey& key) {
    return WelcomeMessage{
        .Nonce = nonce,
        .Auth = Security::sign(sharedKey, Security::teacherWelcome(nonce)),
        .Version = 3,
        .TeacherKey = key.publicKeyBase64(),
        .TeacherSignature =
            key.sign(TeacherKey::welcomeMessage(nonce, studentNonce, machineName, certSha256)),
    };
}

// Mixes raw UTF-8 in the path with percent-escapes in the query, so both spellings occur in one
// address.
std::string longUrl() {
    std::string url = "https://courses.school.example/课程/数学/第三单元/lesson.html?";
    // The size is tested before each append, so only whole parameters are added. The start is 70
    // bytes; p0 to p9 add 22 each (290) and p10 to p79 add 23 each, which lands on exactly 1900,
    // and the fragment makes it 1911.
    for (int i = 0; url.size() < 1900; ++i) url += "p" + std::to_string(i) + "=%E4%BD%A0%E5%A5%BD&";
    return url + "#section-12";
}

// Twelve lines for pages 40 to 51, each ending in a line feed, so the reminder is long and has
// several lines.
std::string longReminder() {
    std::string text;
    for (int i = 0; i < 12; ++i)
        text += "请同学们打开课本第 " + std::to_string(40 + i) + " 页，完成练习。\n";
    return text;
}

// Returns the offer as JSON text. The mode only selects the contents and is not written into them;
// the command around the offer carries it, so callers pass the same mode to both. The transfer id
// is the one the file_chunks stream uses.
std::string fileOffer(const Sources& sources, std::string_view mode) {
    FileOfferMessage offer{
        .TransferId = "7f3e2a10-5c4b-4d1e-9a8f-0b1c2d3e4f50",
        .FileName = "第三单元 分数的加减法（课堂练习与课后作业，含答案解析）——2031 春季学期.pptx",
        .Size = 12'582'912,
        .Sha256 = std::string(64, 'e'),
    };
    // An update offer brings its manifest along as JSON text, signed with the release key, while
    // the command that wraps the offer is signed with the teacher key. Twenty repeats of the notes
    // make the nested text long.
    if (mode == FileTransferModes::updateDelta) {
        offer.FileName = "SonorvaleStudent-2.9.0-mac.zip";
        offer.ManifestJson = signedManifest(sources.releaseKey, "2.9.0", 20).toJson().dump();
    }
    return offer.toJson().dump();
}

// Student name, seat and app version repeat those of fullHello, so both records describe the same
// student.
StudentStatusMessage fullStatus() {
    return StudentStatusMessage{
        .Mode = "window",
        .Locked = true,
        .DecodedFps = 59.94,
        .DisplayedFps = 58.5,
        .Note = "KEY_MISMATCH",
        .TeacherVerified = true,
        .PublicKeysConfigured = true,
        .HandRaised = true,
        .StudentName = "欧阳明日同学（插班生）",
        .SeatNumber = "B-17",
        .AppVersion = "2.8.6",
    };
}

// The frame payloads of a short stream: transport packets of each access unit, the PAT and
// PMT before the first.
std::vector<Bytes> framePayloads(const Sources& sources, std::size_t count) {
    // One muxer serves all the units, so the payloads follow on from each other as a single
    // transport stream.
    TSMuxer muxer;
    std::vector<Bytes> payloads;
    std::uint64_t pts = 0;
    for (const Bytes& unit : accessUnitsOf(sources.annexB)) {
        // Ends at `count` payloads, or earlier when the stream has fewer access units.
        if (payloads.size() == count) break;
        // An empty list marks the first unit, both here and in the mux call, where it also sets
        // the last argument. Both tests have to come before the push_back.
        Bytes payload = payloads.empty() ? muxer.psi() : Bytes{};
        Bytes packets = muxer.mux(unit, pts, payloads.empty());
        payload.insert(payload.end(), packets.begin(), packets.end());
        payloads.push_back(std::move(payload));
        pts += 3000;
    }
    return payloads;
}

// The braces make two separate bytes, settings then piece size; the packets follow back to back
// with nothing between them.
Bytes stream(std::uint8_t settings, std::uint8_t pieceSize, const std::vector<Packet>& packets) {
    Bytes bytes{settings, pieceSize};
    for (const Packet& packet : packets) {
        Bytes encoded = packet.encoded();
        bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    }
    return bytes;
}

}  // namespace

// Builds the records once, then uses them for two targets: payloads alone for the record decoders,
// encoded packets for the reader. Chunk and signature seeds follow from the same constants. A
// failed write throws and ends the run with the later seeds unwritten.
void writeProtocolSeeds(const Sources& sources) {
    const auto& key = sources.teacherKey;
    Session session{key};
    // The pair id and code go into both the teacher's confirmation and the student's proof, so the
    // two pairing records belong to one exchange.
    const std::string pairId = "0123456789abcdef";
    const std::string code = "493027";
    const std::string teacherKey = key.publicKeyBase64();

    // The order counts. The braced list is evaluated from first to last, so the six commands get
    // the numbers 1 to 6; the session stream keeps this order, and the file_chunks stream picks a
    // record by its index.
    std::vector<std::pair<std::string, Packet>> records{
        {"challenge", Packet::json(PacketType::challenge, ChallengeMessage{nonce})},
        {"hello_full", Packet::json(PacketType::hello, fullHello())},
        {"hello_short",
         Packet::json(PacketType::hello, HelloMessage{machineName, std::string(64, 'a')})},
        {"welcome_full", Packet::json(PacketType::welcome, fullWelcome(key))},
        {"error",
         Packet::json(
             PacketType::error,
             ErrorMessage{"共享密钥不匹配：请检查教师端与学生端的 SharedKey 配置是否一致。"})},
        {"discovery_request",
         Packet::json(
             PacketType::command,
             DiscoveryRequest{std::string(ProtocolInfo::discoveryMagic), nonce, 47891,
                              Security::sign(sharedKey, Security::discoveryRequest(nonce))})},
        {"discovery_response",
         Packet::json(PacketType::command,
                      DiscoveryResponse{std::string(ProtocolInfo::discoveryMagic), machineName,
                                        Security::sign(sharedKey, Security::discoveryResponse(
                                                                      nonce, machineName))})},
        {"start",
         Packet::json(PacketType::start,
                      VideoStartInfo{.Codec = "h264",
                                     .Width = 1920,
                                     .Height = 1080,
                                     .Fps = 60,
                                     .DisplayMode = "window",
                                     .SessionId = "a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d"})},
        {"command_display",
         Packet::json(PacketType::command,
                      session.command(CommandNames::display, "window", std::nullopt))},
        {"command_open_url",
         Packet::json(PacketType::command,
                      session.command(CommandNames::openUrl, std::nullopt, longUrl()))},
        {"command_remind",
         Packet::json(PacketType::command,
                      session.command(CommandNames::remind, std::nullopt, longReminder()))},
        {"command_shutdown",
         Packet::json(PacketType::command,
                      session.command(CommandNames::shutdown, std::nullopt, std::nullopt))},
        {"command_file_offer",
         Packet::json(PacketType::command,
                      session.command(CommandNames::fileOffer, std::string(FileTransferModes::save),
                                      fileOffer(sources, FileTransferModes::save)))},
        {"command_update_offer",
         Packet::json(
             PacketType::command,
             session.command(CommandNames::fileOffer, std::string(FileTransferModes::updateDelta),
                             fileOffer(sources, FileTransferModes::updateDelta)))},
        {"file_offer",
         Packet{PacketType::command, toBytes(fileOffer(sources, FileTransferModes::updateDelta))}},
        {"status_full", Packet::json(PacketType::studentStatus, fullStatus())},
        {"pair_request",
         Packet::json(
             PacketType::pairRequest,
             PairRequestMessage{pairId, "王老师的教师机（信息技术组）", 120,
                                TeacherPairing::teacherConfirm(code, pairId, nonce, studentNonce,
                                                               teacherKey, certSha256)})},
        {"pair_proof", Packet::json(PacketType::pairProof,
                                    PairProofMessage{pairId, TeacherPairing::studentProof(
                                                                 code, pairId, nonce, studentNonce,
                                                                 teacherKey, certSha256)})},
    };

    // Only the payload is written, without the packet framing, and the record's name becomes the
    // file name, so names must be unique.
    SeedFolder decoders(sources.fuzzRoot, "protocol", "fuzz_protocol_record_decoders");
    for (const auto& [name, packet] : records) decoders.write(name + ".json", packet.payload);

    // The packet reader: settings (bit 0 the handshake limit, bit 1 skipping unknown types),
    // a piece size, then the stream.
    SeedFolder reader(sources.fuzzRoot, "protocol", "fuzz_protocol_packet_reader");
    std::vector<Packet> handshake;
    // The outer loop runs over the wanted names, so the packets come out in handshake order
    // wherever the records stand in the list.
    for (const char* name : {"challenge", "hello_full", "welcome_full"}) {
        for (const auto& [recordName, packet] : records)
            if (recordName == name) handshake.push_back(packet);
    }
    reader.write("handshake", stream(1, 63, handshake));
    std::vector<Packet> sessionPackets;
    for (const auto& [name, packet] : records) {
        // Chosen by prefix: start, the six commands and the two pairing records, nine in all.
        // "status_full" does not begin with "start" and "file_offer" matches none, so both stay
        // out. A new record with such a prefix joins the stream by itself.
        if (name.starts_with("start") || name.starts_with("command") || name.starts_with("pair"))
            sessionPackets.push_back(packet);
    }
    // The video frames come after the start record, as they would in a session; ping and stop then
    // close the stream with empty payloads.
    for (const Bytes& payload : framePayloads(sources, 3))
        sessionPackets.push_back(Packet{PacketType::frame, payload});
    sessionPackets.push_back(Packet{PacketType::ping, {}});
    sessionPackets.push_back(Packet{PacketType::stop, {}});
    reader.write("session", stream(2, 40, sessionPackets));
    Bytes chunk =
        *FileChunkCodec::encode("7f3e2a10-5c4b-4d1e-9a8f-0b1c2d3e4f50", 0, Bytes(16'384, 0x5a));
    // Index 12 is command_file_offer, whose transfer id the chunk repeats; a record inserted ahead
    // of it shifts the index. Settings 2 turns on skipping, so a reader that does not know type 14
    // has to step over its 100 bytes to reach the ping.
    reader.write("file_chunks",
                 stream(2, 64,
                        {records[12].second, Packet{PacketType::fileChunk, chunk},
                         Packet{PacketType{14}, Bytes(100, 1)}, Packet{PacketType::ping, {}}}));

    SeedFolder chunks(sources.fuzzRoot, "protocol", "fuzz_protocol_file_chunk_codec");
    Bytes data(FileChunkCodec::chunkSize);
    // The cast wraps at 256: 7, 38, 69 and so on up to 255 at index 8, then 30. As 31 is odd, all
    // 256 values occur before the pattern repeats.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    chunks.write("full",
                 *FileChunkCodec::encode("7f3e2a10-5c4b-4d1e-9a8f-0b1c2d3e4f50", 50'266'112, data));
    // The 1000 bytes start at 52,427,800 and so end exactly at 50 MiB. The id mixes scripts: 7
    // characters but 11 bytes.
    chunks.write("last", *FileChunkCodec::encode("传输-0042", 52'428'800 - 1000,
                                                 ByteView(data).first(1000)));
    chunks.write("empty", *FileChunkCodec::encode("t", 0, {}));

    // Key, signature and signed text separated by NUL bytes.
    SeedFolder signatures(sources.fuzzRoot, "protocol", "fuzz_protocol_teacher_key_verify");
    // The separators are added as single characters because the string literal "\0" would append
    // nothing. The key is base64 and holds no NUL, so the first one ends it.
    auto signedInput = [&](const std::string& message) {
        return teacherKey + '\0' + key.sign(message) + '\0' + message;
    };
    signatures.write("welcome", signedInput(TeacherKey::welcomeMessage(nonce, studentNonce,
                                                                       machineName, certSha256)));
    // Number 7 follows the six that the session's commands used.
    signatures.write("command", signedInput(TeacherKey::commandMessage(
                                    nonce, studentNonce, 7, "open_url", std::nullopt, longUrl())));
}

}  // namespace sonorvale::fuzzseeds
