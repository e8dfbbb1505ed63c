// Seeds for the targets that read local files and the phone camera's requests: a long
// machine-info file, full card settings, lists of links, a WebSocket upgrade with long
// headers, and client frames in the 7- and 16-bit length forms.
#include <string>

#include "core/support/json_fields.hpp"
#include "tests/fuzz/seed_maker/seed_folder.hpp"
#include "tests/fuzz/seed_maker/seed_sets.hpp"

namespace sonorvale::fuzzseeds {

namespace {

std::string link(int i) {
    return "https://courses.school.example/lesson/" + std::to_string(i) + "/" +
           std::string(static_cast<std::size_t>(40 + i * 7), 'x') + "?page=" + std::to_string(i);
}

// A masked client frame: FIN and `opcode`, the payload length in its 7-bit, 16-bit or 64-bit
// form, the mask key, the masked payload.
std::string clientFrame(std::uint8_t opcode, const std::string& payload) {
    std::string frame(1, static_cast<char>(0x80 | opcode));
    const std::size_t size = payload.size();
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size < 65'536) {
        frame += static_cast<char>(0x80 | 126);
        frame += static_cast<char>(size >> 8);
        frame += static_cast<char>(size & 0xFF);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8)
            frame += static_cast<char>((size >> shift) & 0xFF);
    }
    const std::string mask = "\x37\xfa\x21\x3d";
    frame += mask;
    for (std::size_t i = 0; i < size; ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

}  // namespace

void writeTextFileSeeds(const Sources& sources) {
    SeedFolder machineInfo(sources.fuzzRoot, "support", "fuzz_support_machine_info");
    machineInfo.write("quoted",
                      "# set by the installer\nCHASSIS=desktop\nPRETTY_HOSTNAME=\"三年级二班 "
                      "\\\"学生机\\\" 17 \\\\ B 座\"\nICON_NAME=computer\nDEPLOYMENT=school\n");
    machineInfo.write("long_unquoted",
                      "PRETTY_HOSTNAME=" + std::string(2000, 'h') + "\nLOCATION=Room 208\n");

    Json prefs{
        {"tolma.appearance", "system"},        {"tolma.textSize", "large"},
        {"tolma.minimizeOnPresent", true},     {"tolma.lastUrl", link(99)},
        {"tolma.recentUrls", Json::array()},   {"tolma.lastRemind", "请保存当前代码，然后举手示意"},
        {"tolma.recentReminds", Json::array()}};
    for (int i = 0; i < 30; ++i) {
        prefs["tolma.recentUrls"].push_back(link(i));
        prefs["tolma.recentReminds"].push_back("提醒 " + std::to_string(i) +
                                               "：请同学们打开课本完成练习");
    }
    SeedFolder tolma(sources.fuzzRoot, "ui", "tolma_prefs_fuzz");
    tolma.write("long_lists.json", prefs.dump(2));

    std::string links;
    for (int i = 0; i < 40; ++i) links += link(i) + (i % 3 == 0 ? "\n" : "/\n");
    SeedFolder presets(sources.fuzzRoot, "ui", "classroom_presets_fuzz");
    presets.write("long_links.txt", links);

    std::string head =
        "GET /ws?k=3f9a1c7e5b2d4a6c8e0f1a3b5c7d9e1f HTTP/1.1\r\n"
        "Host: 192.168.208.17:47893\r\n"
        "Origin: https://192.168.208.17:47893\r\n"
        "Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
        "User-Agent: Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) "
        "AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Mobile/15E148 Safari/604.1\r\n";
    SeedFolder request(sources.fuzzRoot, "phonecam", "fuzz_phonecam_http_request_head");
    request.write("upgrade", head + "\r\n");
    std::string longHead = head + "Cookie: " + std::string(7000, 'c') + "\r\n";
    request.write("near_limit", longHead + "\r\n");

    // The target's first byte: bits 0-2 the message limit (5: the phone camera's 4 MiB), bit 3
    // structured frames (off here: the bytes are the stream); the second seeds the piece sizes.
    SeedFolder frames(sources.fuzzRoot, "phonecam", "fuzz_phonecam_web_socket_parser");
    std::string pictureBytes(16'000, '\0');
    for (std::size_t i = 0; i < pictureBytes.size(); ++i)
        pictureBytes[i] = static_cast<char>(i * 13);
    frames.write("camera_session", std::string("\x05\x2a") +
                                       clientFrame(1, R"({"type":"hello","w":1920,"h":1080})") +
                                       clientFrame(2, pictureBytes) + clientFrame(9, "ping") +
                                       clientFrame(8,
                                                   "\x03\xe8"
                                                   "bye"));
    std::string fragmented = std::string(1, '\x01') + '\x85' + "\x11\x22\x33\x44" + "abcde";
    frames.write("fragments",
                 std::string("\x04\x07") + fragmented + clientFrame(0, std::string(300, 'z')));
}

}  // namespace sonorvale::fuzzseeds
