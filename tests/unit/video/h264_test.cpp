/*
 * Checks the conversions between the two ways of storing H.264 units: Annex B, with start codes
 * between them, and length-prefixed. Splitting and prefix conversion are each run over a table of
 * inputs, including truncated and malformed ones. A round trip then ties both directions together:
 * units are length-prefixed, converted to Annex B and split again, and must come out unchanged.
 */
#include "core/video/h264.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

// Copies each view into bytes of its own, so that a whole result can be compared with a list of
// expected units.
std::vector<Bytes> split(const Bytes& data) {
    std::vector<Bytes> units;
    for (ByteView unit : H264::splitAnnexB(data)) units.emplace_back(unit.begin(), unit.end());
    return units;
}

struct SplitCase {
    const char* name;
    Bytes input;
    std::vector<Bytes> units;
};

class AnnexBSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(AnnexBSplit, YieldsTheUnitsWithoutStartCodes) {
    EXPECT_EQ(split(GetParam().input), GetParam().units);
}

// A unit ends before the zeros that precede the next start code, so three-byte and four-byte codes
// give the same units: in the first case the unit 65 AA ends at AA and the extra zero belongs to
// neither unit. Zeros at the end of the data are dropped likewise. Two zeros followed by 2 or 3,
// or a 1 after a single zero, do not split.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnnexBSplit,
    ::testing::Values(
        SplitCase{"ThreeThenFourByteStartCode",
                  {0, 0, 1, 0x65, 0xAA, 0, 0, 0, 1, 0x41, 0xBB},
                  {{0x65, 0xAA}, {0x41, 0xBB}}},
        SplitCase{"TrailingZerosAreDropped", {0, 0, 1, 0x67, 0x42, 0, 0, 0}, {{0x67, 0x42}}},
        SplitCase{"AdjacentStartCodesYieldNoEmptyUnit",
                  {0, 0, 0, 1, 0, 0, 0, 1, 0x68, 0, 0, 1, 0, 0, 1},
                  {{0x68}}},
        SplitCase{"BytesBeforeTheFirstStartCodeAreIgnored",
                  {0x12, 0x34, 0, 0, 1, 0x09, 0xF0},
                  {{0x09, 0xF0}}},
        SplitCase{"NoStartCode", {0x65, 0x00, 0x00, 0x02, 0x00, 0x01}, {}},
        SplitCase{"TooShort", {0, 0}, {}},
        SplitCase{"StartCodeAtTheEnd", {0, 0, 1, 0x41, 0, 0, 1}, {{0x41}}},
        SplitCase{"ManyLeadingZeros", {0, 0, 0, 0, 0, 1, 0x06, 0x05, 0x01}, {{0x06, 0x05, 0x01}}},
        SplitCase{"OneBytesInsideAUnit",
                  {0, 0, 1, 0x65, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x03},
                  {{0x65, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x03}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(H264, SplitViewsPointIntoTheInput) {
    Bytes data{0, 0, 0, 1, 0x67, 0x42, 0, 0, 1, 0x68};
    auto units = H264::splitAnnexB(data);
    ASSERT_EQ(units.size(), 2u);
    // The first unit follows a four-byte start code, at 4; the second follows its 2 bytes and a
    // three-byte code, at 4 + 2 + 3 = 9. As the views own nothing, `data` has to outlive them.
    EXPECT_EQ(units[0].data(), data.data() + 4);
    EXPECT_EQ(units[1].data(), data.data() + 9);
}

TEST(H264, NalTypeIsTheLowFiveBits) {
    // 0x65 is 0110 0101 in binary, and its low five bits 00101 make 5. The upper three bits must
    // not count: 0xFF gives 31. An empty unit gives 0 instead of reading a first byte.
    EXPECT_EQ(H264::nalType(Bytes{0x65}), 5);
    EXPECT_EQ(H264::nalType(Bytes{0x67, 0x42}), 7);
    EXPECT_EQ(H264::nalType(Bytes{0xFF}), 31);
    EXPECT_EQ(H264::nalType({}), 0);
}

TEST(H264, ConstantsAreTheStartCodeAndTheDelimiter) {
    EXPECT_EQ(Bytes(H264::startCode.begin(), H264::startCode.end()), (Bytes{0, 0, 0, 1}));
    auto aud = H264::splitAnnexB(H264::aud);
    ASSERT_EQ(aud.size(), 1u);
    EXPECT_EQ(H264::nalType(aud[0]), H264::accessUnitDelimiter);
}

TEST(H264, LengthPrefixedRoundTripsThroughTheAnnexBConversion) {
    // Neither unit contains a start code or ends in zero, as splitting would otherwise cut it and
    // the round trip would not hold.
    const Bytes sei{0x06, 0x05, 0x01, 0x80};
    Bytes slice(300, 0x9A);  // longer than 255: the length needs its second byte
    slice[0] = 0x65;
    const std::vector<ByteView> units{sei, slice};
    const Bytes sample = H264::toLengthPrefixed(units);
    ASSERT_EQ(sample.size(), sei.size() + slice.size() + 2 * H264::lengthPrefixSize);
    EXPECT_EQ(Bytes(sample.begin(), sample.begin() + 4), (Bytes{0, 0, 0, 4}));
    // The second length follows the first prefix and the four bytes of `sei`, at 4 + 4 = 8; 300 is
    // 0x012C, high byte first.
    EXPECT_EQ(Bytes(sample.begin() + 8, sample.begin() + 12), (Bytes{0, 0, 0x01, 0x2C}));
    const Bytes annexB = H264::avccToAnnexB(sample, H264::lengthPrefixSize);
    auto split = H264::splitAnnexB(annexB);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_TRUE(std::ranges::equal(split[0], sei));
    EXPECT_TRUE(std::ranges::equal(split[1], slice));
    EXPECT_TRUE(H264::toLengthPrefixed({}).empty());
}

struct AvccCase {
    const char* name;
    Bytes input;
    std::size_t lengthSize;
    Bytes output;
};

class AvccConversion : public ::testing::TestWithParam<AvccCase> {};

TEST_P(AvccConversion, PrefixesEachUnitWithAStartCode) {
    EXPECT_EQ(H264::avccToAnnexB(GetParam().input, GetParam().lengthSize), GetParam().output);
}

// Conversion stops at the first length that cannot be used and keeps the units before it: a zero
// length, a length field cut short, or a unit longer than the data left, which is dropped whole
// and not shortened. With 9 left as the length and one byte remaining, only 65 is output. Length
// fields of 0 or 9 bytes yield nothing here.
INSTANTIATE_TEST_SUITE_P(
    Cases, AvccConversion,
    ::testing::Values(
        AvccCase{"FourByteLengths",
                 {0, 0, 0, 2, 0x67, 0x42, 0, 0, 0, 1, 0x68},
                 4,
                 {0, 0, 0, 1, 0x67, 0x42, 0, 0, 0, 1, 0x68}},
        AvccCase{"TwoByteLengths",
                 {0, 1, 0x65, 0, 2, 0x41, 0x9A},
                 2,
                 {0, 0, 0, 1, 0x65, 0, 0, 0, 1, 0x41, 0x9A}},
        AvccCase{"OneByteLengths", {1, 0x09}, 1, {0, 0, 0, 1, 0x09}},
        AvccCase{"ZeroLengthStops", {0, 1, 0x65, 0, 0, 0, 1, 0x41}, 2, {0, 0, 0, 1, 0x65}},
        AvccCase{"UnitPastTheEndStops", {0, 1, 0x65, 0, 9, 0x41}, 2, {0, 0, 0, 1, 0x65}},
        AvccCase{"PartialLengthFieldStops", {0, 1, 0x65, 0}, 2, {0, 0, 0, 1, 0x65}},
        AvccCase{
            "HugeLengthStops", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x65}, 9, {}},
        AvccCase{"LengthSizeZero", {0, 1, 0x65}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale
