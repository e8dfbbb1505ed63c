// Placing a picture in a display area by aspect fit and aspect fill.

#include "student/video/video_geometry.hpp"

#include <gtest/gtest.h>

namespace sonorvale::testing {
namespace {

using student::VideoGravity;

struct PlacementCase {
    const char* name;
    QSize picture;
    QSize area;
    VideoGravity gravity;
    QRect expected;
};

// Failed cases are then reported by name and not as a dump of the struct's bytes.
void PrintTo(const PlacementCase& test, std::ostream* out) {
    *out << test.name;
}

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// The rectangles are compared exactly, so the rounding to whole pixels is part of what is tested.
TEST_P(PlacementTest, CentredWithTheAspectKept) {
    const PlacementCase& test = GetParam();
    EXPECT_EQ(student::VideoGeometry::placement(test.picture, test.area, test.gravity),
              test.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Gravity, PlacementTest,
    ::testing::Values(
        PlacementCase{"FitWideIntoSquareLeavesBarsAboveAndBelow",
                      {1280, 720},
                      {400, 400},
                      VideoGravity::resizeAspect,
                      QRect(0, 87, 400, 225)},
        PlacementCase{"FitTallIntoWideLeavesBarsLeftAndRight",
                      {720, 1280},
                      {960, 540},
                      VideoGravity::resizeAspect,
                      QRect(328, 0, 303, 540)},
        PlacementCase{"FitSameAspectCoversAll",
                      {1920, 1080},
                      {960, 540},
                      VideoGravity::resizeAspect,
                      QRect(0, 0, 960, 540)},
        PlacementCase{"FillWideIntoSquareCropsTheSides",
                      {1280, 720},
                      {400, 400},
                      VideoGravity::resizeAspectFill,
                      QRect(-155, 0, 711, 400)},
        PlacementCase{
            "EmptyPictureNowhere", {0, 0}, {400, 400}, VideoGravity::resizeAspect, QRect()},
        PlacementCase{
            "EmptyAreaNowhere", {1280, 720}, {0, 0}, VideoGravity::resizeAspect, QRect()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale::testing
