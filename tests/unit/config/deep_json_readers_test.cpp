// Every reader of JSON from the network or from files refuses nesting deeper than 64 levels
// with the outcome it has for any other text it cannot decode, and reads 64 levels as usual.
#include <gtest/gtest.h>

#include <functional>

#include "core/config/app_config.hpp"
#include "core/config/student_profile.hpp"
#include "core/config/trusted_teachers.hpp"
#include "core/protocol/packet.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/support/base64.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

// An array nested so that, inside one enclosing container, the text has `levels` levels.
std::string deepMember(std::size_t levels) {
    return std::string(levels - 1, '[') + std::string(levels - 1, ']');
}

struct Reader {
    const char* name;
    // Reads `text` and describes the outcome, e.g. the decoded value or "refused".
    std::function<std::string(const std::string& text)> read;
    // A valid text of the reader with one extra member nested `levels` deep in total.
    std::function<std::string(std::size_t levels)> withDepth;
};

std::vector<Reader> readers(const std::filesystem::path& dir) {
    const std::string key = Base64::encode(Bytes(91, 7));
    return {
        {"start record",
         [](const std::string& text) {
             auto info = Packet{PacketType::start, toBytes(text)}.decode<VideoStartInfo>();
             return info ? info->Codec : std::string("refused");
         },
         [](std::size_t levels) {
             return R"({"Codec":"h264","Width":8,"Height":8,"Fps":30,"Extra":)" +
                    deepMember(levels) + "}";
         }},
        {"room configuration",
         [](const std::string& text) {
             auto config = AppConfig::fromJsonText(text);
             return config ? std::to_string(config->TcpPort) : std::string("refused");
         },
         [](std::size_t levels) {
             return R"({"TcpPort":5000,"Extra":)" + deepMember(levels) + "}";
         }},
        {"trusted teachers",
         [](const std::string& text) {
             return std::to_string(TrustedTeachers::parseEntries(text).size()) + " entries";
         },
         [key](std::size_t levels) {
             return R"([{"Key":")" + key + R"(","Name":"A"},)" + deepMember(levels) + "]";
         }},
        {"student profile",
         [dir](const std::string& text) {
             testing::writeFile(dir / "profile.json", text);
             return "name " + StudentProfile::load(dir / "profile.json").StudentName;
         },
         [](std::size_t levels) {
             return R"({"StudentName":"Li","SeatNumber":"3","Extra":)" + deepMember(levels) + "}";
         }},
    };
}

TEST(DeepJson, EveryOutsideReaderStopsAt64Levels) {
    testing::TempDir dir;
    for (const auto& reader : readers(dir.path())) {
        const std::string undecodable = reader.read("{not json");
        EXPECT_NE(reader.read(reader.withDepth(64)), undecodable) << reader.name;
        EXPECT_EQ(reader.read(reader.withDepth(65)), undecodable) << reader.name;
        EXPECT_EQ(reader.read(reader.withDepth(4'000'000)), undecodable) << reader.name;
    }
}

}  // namespace
}  // namespace sonorvale
