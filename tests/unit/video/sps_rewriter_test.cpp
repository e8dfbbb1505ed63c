/*
 * Checks the SPS rewriter from its smallest parts up: reading and writing bits, Exp-Golomb codes,
 * emulation prevention, and then the rewriting of a whole SPS that rests on them. Expected bytes
 * are worked out by hand, so reader and writer are checked apart as well as against each other.
 * Failing input is followed on two paths: rewrite reports an error with its message, while
 * addTiming gives the input back unchanged.
 */
#include "core/video/sps_rewriter.hpp"

#include <gtest/gtest.h>

#include "core/support/hex.hpp"

namespace sonorvale {
namespace {

using SPSRewriter::BitReader;
using SPSRewriter::BitWriter;

// These are compared with the whole message, so a change to the wording in the rewriter has to be
// made here too.
const std::string incomplete = "SPS 数据不完整";
const std::string badCode = "SPS 指数哥伦布码无效";

// A High-profile SPS as x264 writes it for 320×240, with VUI timing and a bitstream
// restriction, and emulation-prevention bytes.
Bytes x264SPS() {
    return *Hex::decode("6764000dacb20283f60220000003002000000781e28549");
}

// Any character other than '1' counts as 0, and the last byte is filled up with zeros: "010" gives
// 0x40.
Bytes bits(const std::string& text) {
    BitWriter writer;
    for (char c : text) writer.put(c == '1', 1);
    return writer.bytes();
}

TEST(SPSBitReader, ReadsFixedWidthFieldsMostSignificantBitFirst) {
    Bytes data{0xA5, 0x0F, 0xFF, 0x00, 0x12};
    BitReader reader(data);
    EXPECT_EQ(reader.u(0), 0u);
    EXPECT_EQ(reader.u(3), 0b101u);
    // Nine bits that cross a byte border: the last five of 0xA5, 00101, then the upper four of
    // 0x0F, 0000.
    EXPECT_EQ(reader.u(9), 0b001010000u);
    EXPECT_EQ(reader.u(28), 0x0FFF0012u);
    // 0 + 3 + 9 + 28 bits use up the five bytes exactly, so reading even one more bit is an error.
    EXPECT_EQ(reader.position(), 40u);
    EXPECT_EQ(reader.u(1).error().message, incomplete);
}

struct UECase {
    const char* name;
    std::string bits;
    // Holds either the number or the error, so one comparison covers codes that decode and codes
    // that fail.
    Expected<std::uint32_t> value;
};

// Bit strings are padded with zeros to whole bytes; the failing cases are whole bytes.
class SPSExpGolomb : public ::testing::TestWithParam<UECase> {};

TEST_P(SPSExpGolomb, DecodesOrFails) {
    Bytes data = bits(GetParam().bits);
    BitReader reader(data);
    EXPECT_EQ(reader.ue(), GetParam().value);
}

// A code is n zeros, a 1 and n more bits, worth 2^n - 1 plus those bits. 0001000 has n = 3 and
// suffix 0, so 7. With n = 31 and a suffix of ones it is twice 2147483647, or 4294967294, the
// largest allowed. 32 zeros are invalid even with data left, whereas 00000011 asks for six suffix
// bits and has one.
INSTANTIATE_TEST_SUITE_P(
    Codes, SPSExpGolomb,
    ::testing::Values(UECase{"Zero", "1", 0u}, UECase{"One", "010", 1u}, UECase{"Two", "011", 2u},
                      UECase{"Seven", "0001000", 7u},
                      UECase{"Largest", std::string(31, '0') + "1" + std::string(31, '1'),
                             4294967294u},
                      UECase{"ThirtyTwoZeros", std::string(32, '0') + "1", userError(badCode)},
                      UECase{"ZerosRunOut", "00000000", userError(incomplete)},
                      UECase{"SuffixRunsOut", "00000011", userError(incomplete)},
                      UECase{"Empty", "", userError(incomplete)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SPSBitReader, MapsSignedCodesAlternately) {
    Bytes data = bits(
        "1"
        "010"
        "011"
        "00100"
        "00101");
    // The five codes stand for 0, 1, 2, 3 and 4. Odd numbers map to positive values and even ones
    // to negative: 3 becomes 2 and 4 becomes -2.
    BitReader reader(data);
    std::vector<std::int64_t> values;
    for (int i = 0; i < 5; ++i) values.push_back(*reader.se());
    EXPECT_EQ(values, (std::vector<std::int64_t>{0, 1, -1, 2, -2}));
}

TEST(SPSBitWriter, PutsLowBitsAndZeroesAboveThe32nd) {
    BitWriter writer;
    writer.put(0b101, 3);
    EXPECT_EQ(writer.usedBits(), 3u);
    writer.put(0xFFFFFFFF, 0);
    writer.put(0xFFFFFFFF, 36);  // four zero bits, then 32 ones
    writer.put(0, 1);
    // usedBits counts only the bits in an unfinished last byte: 3 + 36 + 1 = 40 bits fill five
    // bytes, so it is 0 again.
    EXPECT_EQ(writer.usedBits(), 0u);
    EXPECT_EQ(writer.bytes(), (Bytes{0xA1, 0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST(SPSBitWriter, ExpGolombCodesReadBack) {
    BitWriter writer;
    std::vector<std::uint32_t> values{0, 1, 2, 16, 255, 65535, 4294967294u};
    // The codes are written back to back without alignment, so a wrong length in one of them would
    // also spoil those read after it.
    for (std::uint32_t value : values) writer.ue(value);
    BitReader reader(writer.bytes());
    for (std::uint32_t value : values) EXPECT_EQ(reader.ue(), value);
}

TEST(SPSBitWriter, CopiesABitRangeAtAnyAlignment) {
    Bytes data{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    BitReader reader(data);
    BitWriter writer;
    writer.put(1, 1);
    // The start is included and the end is not. The single bit written first puts the copy one bit
    // off the source's alignment, and 57 bits end in a byte with seven zeros of padding.
    writer.copy(reader, 4, 60);  // 56 bits: 0x23456789ABCDEF
    EXPECT_EQ(writer.bytes(), (Bytes{0x91, 0xA2, 0xB3, 0xC4, 0xD5, 0xE6, 0xF7, 0x80}));
}

struct EscapeCase {
    const char* name;
    Bytes raw;
    Bytes escaped;
};

class SPSEmulationPrevention : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(SPSEmulationPrevention, EscapesAndUnescapes) {
    EXPECT_EQ(SPSRewriter::escape(GetParam().raw), GetParam().escaped);
    EXPECT_EQ(SPSRewriter::unescape(GetParam().escaped), GetParam().raw);
}

// A 3 goes in when two zeros are followed by a byte of 3 or less, and the count of zeros then
// starts again. Five zeros thus become 0 0 3 0 0 3 0, and two zeros at the end get nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SPSEmulationPrevention,
    ::testing::Values(EscapeCase{"ZeroAfterTwoZeros", {0, 0, 0}, {0, 0, 3, 0}},
                      EscapeCase{"EachOfZeroToThree",
                                 {0, 0, 1, 0, 0, 2, 0, 0, 3},
                                 {0, 0, 3, 1, 0, 0, 3, 2, 0, 0, 3, 3}},
                      EscapeCase{"FourNeedsNothing", {0, 0, 4, 0, 0}, {0, 0, 4, 0, 0}},
                      EscapeCase{"LongZeroRun", {0, 0, 0, 0, 0}, {0, 0, 3, 0, 0, 3, 0}},
                      EscapeCase{"SingleZeros", {0, 3, 0, 1}, {0, 3, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SPSRewriter, UnescapeDropsATrailingEmulationByteAndKeepsTheByteAfterOne) {
    EXPECT_EQ(SPSRewriter::unescape(Bytes{0x67, 0, 0, 3}), (Bytes{0x67, 0, 0}));
    // The first 3 is dropped and ends the zero run, so the 3 right after it is data and stays.
    EXPECT_EQ(SPSRewriter::unescape(Bytes{0, 0, 3, 3, 0, 0, 3, 0}), (Bytes{0, 0, 3, 0, 0, 0}));
}

TEST(SPSRewriter, AddTimingLeavesInputsItCannotRewriteAsTheyAre) {
    Bytes sps = x264SPS();
    Bytes pps{0x68, 0xEB, 0xE3, 0xCB, 0x22, 0xC0};
    // Eight bytes end in the middle of the SPS, so the fields run out while it is being parsed.
    Bytes truncated(sps.begin(), sps.begin() + 8);
    // After the header and three fixed bytes, the first Exp-Golomb code meets 32 zeros, which
    // makes it invalid rather than incomplete.
    Bytes badCodeSPS{0x67, 0x42, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x80};
    // The smallest int is written as a subtraction because 2147483648 does not fit an int literal.
    for (int fps : {0, -1, -2147483647 - 1}) EXPECT_EQ(SPSRewriter::addTiming(sps, fps), sps);
    EXPECT_EQ(SPSRewriter::addTiming(pps, 60), pps);
    EXPECT_EQ(SPSRewriter::addTiming(Bytes{0x67, 0x42, 0x00, 0x1E}, 60),
              (Bytes{0x67, 0x42, 0x00, 0x1E}));
    EXPECT_EQ(SPSRewriter::addTiming(truncated, 60), truncated);
    EXPECT_EQ(SPSRewriter::rewrite(truncated, 60).error().message, incomplete);
    EXPECT_EQ(SPSRewriter::rewrite(badCodeSPS, 60).error().message, badCode);
}

TEST(SPSRewriter, RewriteEndsAlignedEscapedAndIsStable) {
    Bytes once = SPSRewriter::addTiming(x264SPS(), 60);
    ASSERT_NE(once, x264SPS());
    EXPECT_EQ(once[0], 0x67);
    Bytes rbsp = SPSRewriter::unescape(ByteView(once).subspan(1));
    ASSERT_FALSE(rbsp.empty());
    EXPECT_NE(rbsp.back(), 0);  // the stop bit is in the last byte, zeros after it
    for (std::size_t i = 3; i < once.size(); ++i) {
        // Two zeros followed by 0, 1 or 2 must not occur in an escaped unit. Two zeros and a 3 are
        // allowed, as that is how an inserted byte looks.
        bool startLike = once[i - 2] == 0 && once[i - 1] == 0 && once[i] <= 3;
        EXPECT_FALSE(startLike && once[i] != 3) << "unescaped sequence at " << i;
    }
    // Existing timing is replaced and existing restrictions pass through: rewriting again,
    // or rewriting an SPS that already carries another rate, gives the same bytes.
    EXPECT_EQ(SPSRewriter::addTiming(once, 60), once);
    EXPECT_EQ(SPSRewriter::addTiming(SPSRewriter::addTiming(x264SPS(), 25), 60), once);
    // At two ticks a frame, the largest rate needs a time_scale of 4294967294, which is beyond int
    // but fits the field's 32 unsigned bits. The field has a fixed width, so the size stays the
    // same.
    EXPECT_EQ(SPSRewriter::addTiming(x264SPS(), 2147483647).size(), once.size());
}

}  // namespace
}  // namespace sonorvale
