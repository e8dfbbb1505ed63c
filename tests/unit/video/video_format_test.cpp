// The stream format built from a pair of parameter sets, and the decoder record it carries.

#include "student/video/video_format.hpp"

#include <gtest/gtest.h>

#include "tests/support/access_units.hpp"

namespace sonorvale::testing {
namespace {

using student::VideoFormat;

TEST(VideoFormatTest, RecordCarriesProfileLengthSizeAndBothParameterSets) {
    Bytes sps = AccessUnits::sps();
    Bytes pps = AccessUnits::pps();
    auto format = VideoFormat::make(sps, pps);
    ASSERT_TRUE(format);

    // Version 1, then profile, compatibility and level from SPS bytes 1 to 3. 0xFF holds reserved
    // bits and a NAL length size of four bytes, 0xE1 reserved bits and a count of one SPS. The
    // high byte of the SPS length is written as 0, which holds only for sets below 256 bytes.
    Bytes expected = {0x01, sps[1], sps[2], sps[3],
                      0xFF, 0xE1,   0x00,   static_cast<std::uint8_t>(sps.size())};
    expected.insert(expected.end(), sps.begin(), sps.end());
    expected.insert(expected.end(), {0x01, 0x00, static_cast<std::uint8_t>(pps.size())});
    expected.insert(expected.end(), pps.begin(), pps.end());
    EXPECT_EQ(format->decoderConfiguration(), expected);
    // Formats compare by content, so two made separately from the same sets are equal.
    EXPECT_EQ(*format, *VideoFormat::make(sps, pps));
    EXPECT_NE(*format, *VideoFormat::make(AccessUnits::sps(1), pps));
}

struct UnusableCase {
    const char* name;
    Bytes sps;
    Bytes pps;
};

// GoogleTest finds this overload through the namespace of its argument, so it has to stay in the
// same one.
void PrintTo(const UnusableCase& test, std::ostream* out) {
    *out << test.name;
}

class UnusableFormatTest : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableFormatTest, NoFormat) {
    EXPECT_FALSE(VideoFormat::make(GetParam().sps, GetParam().pps));
}

// Three SPS bytes end before byte 3, the level. 0x10000 bytes are one more than the record's
// 16-bit length can state.
INSTANTIATE_TEST_SUITE_P(
    ParameterSets, UnusableFormatTest,
    ::testing::Values(UnusableCase{"SPSWithoutLevel", {0x67, 0x42, 0x00}, AccessUnits::pps()},
                      UnusableCase{"EmptyPPS", AccessUnits::sps(), {}},
                      UnusableCase{"SPSTooLongForTheRecord", Bytes(0x10000, 0x67),
                                   AccessUnits::pps()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale::testing
