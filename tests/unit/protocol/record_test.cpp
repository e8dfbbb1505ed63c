/*
 * Checks that protocol records are read strictly from JSON and written back with just the fields
 * that are present. Each table row passes a JSON text through reencoded for one record type, and
 * the single test body compares the result with the expected JSON or error text. One round trip
 * thus covers both decode and toJson, and the exact error wording is part of what is tested. The
 * tables follow the handshake, discovery and session messages; the tests after them cover values
 * built in code instead of decoded.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/protocol/discovery_messages.hpp"
#include "core/protocol/handshake_messages.hpp"
#include "core/protocol/packet.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/protocol/student_capabilities.hpp"

namespace sonorvale {
namespace {

// Decodes the JSON text as the record and writes it back: the compact JSON of what was
// read (keys sorted), or "error: " and the decoding error.
template <class Record>
std::string reencoded(std::string_view text) {
    // The packet type is hello for every record, discovery and session ones included, so these
    // cases rely on decode looking at the payload and not at the type. Rows that expect JSON would
    // fail if decode began to match the type to the record.
    auto decoded = Packet{PacketType::hello, toBytes(text)}.decode<Record>();
    return decoded ? decoded->toJson().dump() : "error: " + decoded.error();
}

// A row stores an instantiation of reencoded in a std::function, which hides the record type and
// lets rows for different records share one table and one test body. The expected text is either
// compact JSON or the error with its "error: " prefix.
struct RecordCase {
    const char* name;
    std::function<std::string(std::string_view)> reencode;
    const char* json;
    const char* expected;
};

// Shows the row's name when a case fails; without it googletest would dump the bytes of the
// struct, which holds a function object and pointers.
void PrintTo(const RecordCase& c, std::ostream* os) {
    *os << c.name;
}

class Records : public ::testing::TestWithParam<RecordCase> {};

// The comparison is on exact text, so expected JSON must have its keys in sorted order, no spaces,
// and numbers in the form in which the record writes them. Input keys may come in any order.
TEST_P(Records, DecodeStrictlyAndWriteOnlyPresentFields) {
    EXPECT_EQ(GetParam().reencode(GetParam().json), GetParam().expected);
}

// Null counts as absent: a required field set to null gives the missing-field error, while an
// optional one is simply not written. Key names are case-sensitive, so "nonce" does not supply
// Nonce, and unknown keys are dropped. Failures come in three kinds, namely text that is not JSON,
// JSON that is not an object, and a named field that is missing or of the wrong kind. One element
// that is not text, as in ["x",1], fails the whole list. Lists keep their order; sorting applies
// to object keys.
INSTANTIATE_TEST_SUITE_P(
    Handshake, Records,
    ::testing::Values(
        RecordCase{"Challenge", reencoded<ChallengeMessage>, R"({"Nonce":"n","Other":1})",
                   R"({"Nonce":"n"})"},
        RecordCase{"ChallengeWithoutNonce", reencoded<ChallengeMessage>, R"({"nonce":"n"})",
                   "error: 无法读取 ChallengeMessage：缺少字段 Nonce。"},
        RecordCase{"ChallengeNonceNull", reencoded<ChallengeMessage>, R"({"Nonce":null})",
                   "error: 无法读取 ChallengeMessage：缺少字段 Nonce。"},
        RecordCase{"ChallengeNotAnObject", reencoded<ChallengeMessage>, R"(["Nonce"])",
                   "error: 数据不是 JSON 对象。"},
        RecordCase{"ChallengeNotJson", reencoded<ChallengeMessage>, R"({"Nonce":)",
                   "error: 数据不是有效的 JSON。"},
        RecordCase{
            "HelloFull", reencoded<HelloMessage>,
            R"({"AppVersion":"2.8.6","Auth":"a","Capabilities":["window","status"],)"
            R"("MacAddresses":["aa:bb:cc:dd:ee:ff"],"MachineName":"Lab 1","Platform":"macos",)"
            R"("SeatNumber":"12","StudentName":"李雷","StudentNonce":"s","Version":3})",
            R"({"AppVersion":"2.8.6","Auth":"a","Capabilities":["window","status"],)"
            R"("MacAddresses":["aa:bb:cc:dd:ee:ff"],"MachineName":"Lab 1","Platform":"macos",)"
            R"("SeatNumber":"12","StudentName":"李雷","StudentNonce":"s","Version":3})"},
        RecordCase{"HelloNullOptionalsAreAbsent", reencoded<HelloMessage>,
                   R"({"MachineName":"m","Auth":"a","StudentName":null,"Version":null})",
                   R"({"Auth":"a","MachineName":"m"})"},
        RecordCase{"HelloListOfNonText", reencoded<HelloMessage>,
                   R"({"MachineName":"m","Auth":"a","MacAddresses":["x",1]})",
                   "error: 无法读取 HelloMessage：字段 MacAddresses 应为文本列表。"},
        RecordCase{"HelloWithoutAuth", reencoded<HelloMessage>, R"({"MachineName":"m"})",
                   "error: 无法读取 HelloMessage：缺少字段 Auth。"},
        RecordCase{"WelcomeVersionNull", reencoded<WelcomeMessage>,
                   R"({"Nonce":"n","Auth":"a","Version":null})", R"({"Auth":"a","Nonce":"n"})"},
        RecordCase{"WelcomeVersionAsText", reencoded<WelcomeMessage>,
                   R"({"Nonce":"n","Auth":"a","Version":"3"})",
                   "error: 无法读取 WelcomeMessage：字段 Version 应为整数。"},
        RecordCase{"WelcomeVersionFraction", reencoded<WelcomeMessage>,
                   R"({"Nonce":"n","Auth":"a","Version":2.5})",
                   "error: 无法读取 WelcomeMessage：字段 Version 应为整数。"},
        RecordCase{"WelcomeWithoutAuth", reencoded<WelcomeMessage>, R"({"Nonce":"n"})",
                   "error: 无法读取 WelcomeMessage：缺少字段 Auth。"},
        RecordCase{
            "WelcomeWithKeys", reencoded<WelcomeMessage>,
            R"({"Nonce":"n","Auth":"a","Version":3,"TeacherKey":"k","TeacherSignature":"s"})",
            R"({"Auth":"a","Nonce":"n","TeacherKey":"k","TeacherSignature":"s","Version":3})"},
        RecordCase{"WelcomeKeyNotText", reencoded<WelcomeMessage>,
                   R"({"Nonce":"n","Auth":"a","TeacherKey":{}})",
                   "error: 无法读取 WelcomeMessage：字段 TeacherKey 应为文本。"},
        RecordCase{"Error", reencoded<ErrorMessage>, R"({"Message":"密钥错误"})",
                   R"({"Message":"密钥错误"})"},
        RecordCase{"ErrorMessageNotText", reencoded<ErrorMessage>, R"({"Message":false})",
                   "error: 无法读取 ErrorMessage：字段 Message 应为文本。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Integers are judged by value, not by notation: 47891.0 has no fraction, so it is accepted and
// written back as 47891, while 1.5 and the text "47891" are refused. 9223372036854775808 is 2^63,
// one more than a signed 64-bit integer can hold, and gives the same error instead of wrapping to
// a negative number. Magic is not compared with any fixed value during decoding, since "m" passes,
// and a bar in MachineName is kept as it is.
INSTANTIATE_TEST_SUITE_P(
    Discovery, Records,
    ::testing::Values(
        RecordCase{"RequestWithExtraKeys", reencoded<DiscoveryRequest>,
                   R"({"Magic":"Sonorvale-LAN-V1","Nonce":"n","TcpPort":47891,"Auth":"a","X":[1]})",
                   R"({"Auth":"a","Magic":"Sonorvale-LAN-V1","Nonce":"n","TcpPort":47891})"},
        RecordCase{"RequestPortWholeFloat", reencoded<DiscoveryRequest>,
                   R"({"Magic":"m","Nonce":"n","TcpPort":47891.0,"Auth":"a"})",
                   R"({"Auth":"a","Magic":"m","Nonce":"n","TcpPort":47891})"},
        RecordCase{"RequestPortFraction", reencoded<DiscoveryRequest>,
                   R"({"Magic":"m","Nonce":"n","TcpPort":1.5,"Auth":"a"})",
                   "error: 无法读取 DiscoveryRequest：字段 TcpPort 应为整数。"},
        RecordCase{"RequestPortAsText", reencoded<DiscoveryRequest>,
                   R"({"Magic":"m","Nonce":"n","TcpPort":"47891","Auth":"a"})",
                   "error: 无法读取 DiscoveryRequest：字段 TcpPort 应为整数。"},
        RecordCase{"RequestPortBeyond64Bits", reencoded<DiscoveryRequest>,
                   R"({"Magic":"m","Nonce":"n","TcpPort":9223372036854775808,"Auth":"a"})",
                   "error: 无法读取 DiscoveryRequest：字段 TcpPort 应为整数。"},
        RecordCase{"RequestWithoutPort", reencoded<DiscoveryRequest>,
                   R"({"Magic":"m","Nonce":"n","Auth":"a"})",
                   "error: 无法读取 DiscoveryRequest：缺少字段 TcpPort。"},
        RecordCase{"Response", reencoded<DiscoveryResponse>,
                   R"({"Magic":"m","MachineName":"Lab|1","Auth":"a"})",
                   R"({"Auth":"a","MachineName":"Lab|1","Magic":"m"})"},
        RecordCase{"ResponseWithoutMachine", reencoded<DiscoveryResponse>,
                   R"({"Magic":"m","Auth":"a"})",
                   "error: 无法读取 DiscoveryResponse：缺少字段 MachineName。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Decoding checks kinds, not sensible ranges: a Width of -1 passes through, so code that uses the
// record must do its own range checks. Seq covers the signed 64-bit range down to
// -9223372036854775808, which must survive without passing through a floating-point number. Frame
// rates in the status message are floating-point, so an input of 0 is written as 0.0 and 30 as
// 30.0, whereas Fps in the start message stays an integer. Booleans must be real ones; 1 is
// refused for Locked. ManifestJson travels as text and is not expanded into an object.
INSTANTIATE_TEST_SUITE_P(
    Session, Records,
    ::testing::Values(
        RecordCase{
            "Start", reencoded<VideoStartInfo>,
            R"({"Codec":"h264","Width":1920,"Height":1080,"Fps":30,"DisplayMode":"window","SessionId":"s1"})",
            R"({"Codec":"h264","DisplayMode":"window","Fps":30,"Height":1080,"SessionId":"s1","Width":1920})"},
        RecordCase{"StartWithoutFps", reencoded<VideoStartInfo>,
                   R"({"Codec":"h264","Width":0,"Height":0})",
                   "error: 无法读取 VideoStartInfo：缺少字段 Fps。"},
        RecordCase{"StartWidthNegative", reencoded<VideoStartInfo>,
                   R"({"Codec":"h264","Width":-1,"Height":0,"Fps":30,"SessionId":null})",
                   R"({"Codec":"h264","Fps":30,"Height":0,"Width":-1})"},
        RecordCase{
            "CommandLowestSeq", reencoded<CommandMessage>,
            R"({"Seq":-9223372036854775808,"Name":"display","Mode":"window","Signature":"s"})",
            R"({"Mode":"window","Name":"display","Seq":-9223372036854775808,"Signature":"s"})"},
        RecordCase{"CommandWithPayload", reencoded<CommandMessage>,
                   R"({"Seq":7,"Name":"remind","Mode":null,"Payload":"下课","Signature":"s"})",
                   R"({"Name":"remind","Payload":"下课","Seq":7,"Signature":"s"})"},
        RecordCase{"CommandWithoutSignature", reencoded<CommandMessage>,
                   R"({"Seq":1,"Name":"remind","Payload":"x"})",
                   "error: 无法读取 CommandMessage：缺少字段 Signature。"},
        RecordCase{"CommandSeqAsText", reencoded<CommandMessage>,
                   R"({"Seq":"1","Name":"remind","Signature":"s"})",
                   "error: 无法读取 CommandMessage：字段 Seq 应为整数。"},
        RecordCase{
            "FileOffer", reencoded<FileOfferMessage>,
            R"({"TransferId":"t","FileName":"讲义.pdf","Size":10,"Sha256":"AB","ManifestJson":"{}"})",
            R"({"FileName":"讲义.pdf","ManifestJson":"{}","Sha256":"AB","Size":10,"TransferId":"t"})"},
        RecordCase{"FileOfferSizeFraction", reencoded<FileOfferMessage>,
                   R"({"TransferId":"t","FileName":"f","Size":10.5,"Sha256":"ab"})",
                   "error: 无法读取 FileOfferMessage：字段 Size 应为整数。"},
        RecordCase{"StatusMinimal", reencoded<StudentStatusMessage>,
                   R"({"Locked":false,"DecodedFps":0,"DisplayedFps":12.5,"StudentName":null})",
                   R"({"DecodedFps":0.0,"DisplayedFps":12.5,"Locked":false})"},
        RecordCase{
            "StatusFull", reencoded<StudentStatusMessage>,
            R"({"Mode":"window","Locked":true,"DecodedFps":29.5,"DisplayedFps":30,)"
            R"("Note":"n","TeacherVerified":true,"PublicKeysConfigured":false,)"
            R"("HandRaised":true,"StudentName":"韩梅梅","SeatNumber":"3","AppVersion":"2.8.6"})",
            R"({"AppVersion":"2.8.6","DecodedFps":29.5,"DisplayedFps":30.0,"HandRaised":true,)"
            R"("Locked":true,"Mode":"window","Note":"n","PublicKeysConfigured":false,)"
            R"("SeatNumber":"3","StudentName":"韩梅梅","TeacherVerified":true})"},
        // Fields are checked in the record's order, so the first one wrong is the one named.
        RecordCase{"StatusFirstWrongFieldNamed", reencoded<StudentStatusMessage>,
                   R"({"DecodedFps":"30","Mode":1})",
                   "error: 无法读取 StudentStatusMessage：字段 Mode 应为文本。"},
        RecordCase{"StatusLockedAsNumber", reencoded<StudentStatusMessage>,
                   R"({"Locked":1,"DecodedFps":0,"DisplayedFps":0})",
                   "error: 无法读取 StudentStatusMessage：字段 Locked 应为布尔值。"},
        RecordCase{"StatusFpsAsText", reencoded<StudentStatusMessage>,
                   R"({"Locked":true,"DecodedFps":"30","DisplayedFps":0})",
                   "error: 无法读取 StudentStatusMessage：字段 DecodedFps 应为数字。"},
        RecordCase{"PairRequest", reencoded<PairRequestMessage>,
                   R"({"PairId":"p","TeacherName":"王老师","ExpiresInSeconds":120,"Confirm":"c"})",
                   R"({"Confirm":"c","ExpiresInSeconds":120,"PairId":"p","TeacherName":"王老师"})"},
        RecordCase{"PairRequestWithoutConfirm", reencoded<PairRequestMessage>,
                   R"({"PairId":"p","TeacherName":"t","ExpiresInSeconds":120})",
                   "error: 无法读取 PairRequestMessage：缺少字段 Confirm。"},
        RecordCase{"PairProof", reencoded<PairProofMessage>, R"({"PairId":"p","Proof":"q"})",
                   R"({"PairId":"p","Proof":"q"})"},
        RecordCase{"PairProofIdAsNumber", reencoded<PairProofMessage>,
                   R"({"PairId":7,"Proof":"q"})",
                   "error: 无法读取 PairProofMessage：字段 PairId 应为文本。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Optional fields that are never set must be missing from the output, not written as null or as
// empty text. HandRaised is set to false and still has to appear, because leaving it out would
// mean "not given" instead of "not raised".
TEST(StudentStatusMessage, EmptyProfileLeavesOutNameAndSeat) {
    // Designated initializers must follow the order in which the struct declares its members, so
    // reordering those members stops this from compiling.
    const StudentStatusMessage status{.Locked = true,
                                      .DecodedFps = 29.5,
                                      .DisplayedFps = 29.5,
                                      .HandRaised = false,
                                      .AppVersion = "2.8.6"};
    const Json written =
        Json::parse(asText(Packet::json(PacketType::studentStatus, status).payload));
    // Comparing parsed objects ignores key order and number formatting, but any extra key makes
    // the test fail.
    EXPECT_EQ(written, (Json{{"Locked", true},
                             {"DecodedFps", 29.5},
                             {"DisplayedFps", 29.5},
                             {"HandRaised", false},
                             {"AppVersion", "2.8.6"}}));
}

// A start packet without a payload has its own fallback record. Width and Height are 0 there, so
// code that receives it cannot take the picture size from this record.
TEST(VideoStartInfo, EmptyPayloadStandsForDefaultH264) {
    EXPECT_EQ(VideoStartInfo::forEmptyPayload(),
              (VideoStartInfo{.Codec = "h264", .Width = 0, .Height = 0, .Fps = 30}));
}

// The two values are positional, MachineName first and Auth second. Both are text, so swapping
// them would still compile; the named keys in the expected object catch that.
TEST(HelloMessage, ShortFormWritesOnlyItsTwoFields) {
    const Packet packet = Packet::json(PacketType::hello, HelloMessage{"Lab 1", "a"});
    EXPECT_EQ(Json::parse(asText(packet.payload)), (Json{{"MachineName", "Lab 1"}, {"Auth", "a"}}));
}

// The lists are compared element by element, so order matters as well as content. Passing true
// adds "managed-power" at the end and leaves the first seven entries where they were.
TEST(HelloMessage, CapabilitiesInAnnouncedOrder) {
    const std::vector<std::string> seven{"window", "status", "url",   "remind",
                                         "hand",   "file",   "update"};
    EXPECT_EQ(StudentCapabilities::announced(false), seven);
    auto eight = seven;
    eight.push_back("managed-power");
    EXPECT_EQ(StudentCapabilities::announced(true), eight);
}

}  // namespace
}  // namespace sonorvale
