// Converting decoded pictures and parts of them, scaled or not, to RGB, never writing outside
// the target.

#include "student/video/picture_converter.hpp"

#include <gtest/gtest.h>

#include <QRegion>
#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "student/video/h264_decoder.hpp"

namespace sonorvale::testing {
namespace {

using student::PictureConverter;

using Frame = student::AVFramePtr;

// A 4:2:0 picture whose every pixel has its own colour, padding included.
Frame patternPicture(int width, int height) {
    Frame frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = AV_PIX_FMT_YUV420P;
    // Alignment 0 lets FFmpeg choose, so a row in memory can be longer than the picture is wide.
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
        // Colour planes have half the rows, rounded up so that an odd last row still has colour
        // samples.
        const int rows = plane == 0 ? height : (height + 1) / 2;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < frame->linesize[plane]; ++x) {
                // The cast wraps at 256, which gives the pattern hard edges: in row 0 of the first
                // plane, x = 85 gives 255 and x = 86 gives 2.
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<std::uint8_t>(x * (3 + plane) + y * 7 + plane * 50);
            }
        }
    }
    return frame;
}

// Marks a pixel nobody wrote. Its top byte is not 0xFF, so it also differs from any opaque pixel.
constexpr std::uint32_t sentinel = 0x12345678;
constexpr int border = 24;

// Target memory of `size` pixels inside a border of sentinel pixels on every side.
struct GuardedTarget {
    explicit GuardedTarget(QSize size)
        : size(size),
          stride(size.width() + 2 * border),
          pixels(static_cast<std::size_t>(stride) * (size.height() + 2 * border), sentinel) {}

    // Points at the first pixel inside the border, with the row length in bytes. For a 9 x 5
    // target a row is 9 + 48 = 57 pixels, so the pointer goes to index 24 * 57 + 24 = 1392 and the
    // row length is 228 bytes. The target borrows `pixels` and is valid only as long as this
    // object.
    PictureConverter::Target target() {
        return {reinterpret_cast<std::uint8_t*>(&pixels[border * stride + border]), stride * 4,
                size};
    }
    // Coordinates count from the inner corner and may be negative: both run from -24 up to 23 past
    // the last inner pixel.
    std::uint32_t at(int x, int y) const { return pixels[(y + border) * stride + x + border]; }
    int touchedInside() const {
        int touched = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) touched += at(x, y) != sentinel ? 1 : 0;
        }
        return touched;
    }
    // Walks the border as well as the inside and counts only border pixels. A write running past
    // the end of a row shows up too, in the right border or in the left border of the next row.
    int touchedOutside() const {
        int touched = 0;
        for (int y = -border; y < size.height() + border; ++y) {
            for (int x = -border; x < size.width() + border; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < size.width() && y < size.height();
                if (!inside && at(x, y) != sentinel) ++touched;
            }
        }
        return touched;
    }

    // The order of these members matters: they are initialised as declared, and `pixels` is sized
    // from `stride`.
    QSize size;
    int stride;
    std::vector<std::uint32_t> pixels;
};

TEST(PictureConverter, WholeConversionStaysInsideTargetsOfAnyWidth) {
    const Frame picture = patternPicture(1366, 770);
    // The sizes cover no scaling, odd sizes scaled down, a target narrower than 16 pixels, and
    // scaling up.
    for (const QSize size : {QSize(1366, 770), QSize(1001, 563), QSize(9, 5), QSize(1920, 1080)}) {
        SCOPED_TRACE(::testing::Message() << size.width() << "x" << size.height());
        PictureConverter converter;
        GuardedTarget guarded(size);
        ASSERT_TRUE(converter.convertInto(*picture, guarded.target()));
        EXPECT_EQ(guarded.touchedOutside(), 0);
        const QImage image = converter.convert(*picture, size);
        int differing = 0;
        for (int y = 0; y < size.height(); ++y) {
            for (int x = 0; x < size.width(); ++x) {
                // The top byte of a target pixel is left out of the comparison by setting it,
                // since QImage::pixel returns opaque colours.
                if ((guarded.at(x, y) | 0xFF000000u) != image.pixel(x, y)) ++differing;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

struct AreaCase {
    const char* name;
    QRect area;
    bool converts;
};

// GoogleTest finds this by argument type and prints the case's name in failures instead of the raw
// bytes of the struct.
void PrintTo(const AreaCase& test, std::ostream* out) {
    *out << test.name;
}

class PictureAreaTest : public ::testing::TestWithParam<AreaCase> {};

TEST_P(PictureAreaTest, AreaHasTheWholeConversionsPixelsAndNothingAround) {
    const AreaCase& test = GetParam();
    const Frame picture = patternPicture(1366, 770);
    PictureConverter converter;
    const QImage whole = converter.convert(*picture);
    // The target is only as large as the area, so the area's top left pixel has to land at (0, 0),
    // and a converter that used picture coordinates would hit the border.
    GuardedTarget guarded(test.area.size());
    EXPECT_EQ(converter.convertAreaInto(*picture, test.area, guarded.target()), test.converts);
    EXPECT_EQ(guarded.touchedOutside(), 0);
    int differing = 0;
    for (int y = 0; y < test.area.height(); ++y) {
        for (int x = 0; x < test.area.width(); ++x) {
            // A refused area must leave the target as it was, so the sentinel itself is expected
            // there, compared with its top byte included.
            const std::uint32_t expected =
                test.converts ? whole.pixel(test.area.x() + x, test.area.y() + y) : sentinel;
            if ((test.converts ? guarded.at(x, y) | 0xFF000000u : guarded.at(x, y)) != expected) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

// With 4:2:0 a colour sample covers 2 x 2 pixels, so an area can start only on an even column and
// row. Its end may be the picture's edge: 1344 + 22 = 1366 and 768 + 2 = 770 just fit, while 1300
// + 80 = 1380 is past it and refused.
INSTANTIATE_TEST_SUITE_P(
    Areas, PictureAreaTest,
    ::testing::Values(AreaCase{"RunOfTiles", QRect(64, 16, 192, 16), true},
                      AreaCase{"SeveralBandsAndPieces", QRect(2, 2, 1000, 300), true},
                      AreaCase{"NarrowerThanAGroup", QRect(32, 40, 10, 20), true},
                      AreaCase{"LastColumnsAtTheRightEdge", QRect(1344, 0, 22, 16), true},
                      AreaCase{"LastRowsAtTheBottom", QRect(0, 768, 64, 2), true},
                      AreaCase{"WholePicture", QRect(0, 0, 1366, 770), true},
                      AreaCase{"OddColumnHasNoColourSampleOfItsOwn", QRect(1, 0, 16, 16), false},
                      AreaCase{"OddRowHasNoColourSampleOfItsOwn", QRect(0, 3, 16, 16), false},
                      AreaCase{"BeyondThePicture", QRect(1300, 0, 80, 16), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScaledCase {
    const char* name;
    QSize picture;
    QSize size;
    QRect area;  // in pixels of `size`
};

void PrintTo(const ScaledCase& test, std::ostream* out) {
    *out << test.name;
}

// Peak signal to noise ratio, in dB, of the colour channels of `area` of `got` against the
// same pixels of `expected`; the largest difference of a channel in `worst`.
double psnr(const GuardedTarget& got, const QImage& expected, const QRect& area, int& worst) {
    double squares = 0;
    worst = 0;
    for (int y = 0; y < area.height(); ++y) {
        for (int x = 0; x < area.width(); ++x) {
            const std::uint32_t a = got.at(x, y);
            const QRgb b = expected.pixel(area.x() + x, area.y() + y);
            // Blue, green and red; the top byte is not a colour and is left out.
            for (const int shift : {0, 8, 16}) {
                const int difference =
                    static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff);
                worst = std::max(worst, std::abs(difference));
                squares += difference * difference;
            }
        }
    }
    const double mean = squares / (3.0 * area.width() * area.height());
    // Equal pixels would divide by zero, so they count as 99 dB. The limit of 45 dB used below
    // corresponds to a mean squared difference of about 2, or 1.4 steps of 255 per channel.
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

class ScaledAreaTest : public ::testing::TestWithParam<ScaledCase> {};

// Scaling just a part has to look like cutting it from the whole scaled picture, or seams would
// show where a repainted part meets older pixels. Small rounding differences are allowed, which is
// why this compares by ratio and not for equality.
TEST_P(ScaledAreaTest, PartIsTheWholeScalesPixelsAndNothingAround) {
    const ScaledCase& test = GetParam();
    const Frame picture = patternPicture(test.picture.width(), test.picture.height());
    PictureConverter converter;
    const QImage whole = converter.convert(*picture, test.size);
    GuardedTarget guarded(test.area.size());
    ASSERT_TRUE(converter.convertScaledAreaInto(*picture, test.size, test.area, guarded.target()));
    EXPECT_EQ(guarded.touchedOutside(), 0);
    // The pattern steps from white to black every few pixels: a part scaled a fraction of a
    // pixel off would be far below this.
    int worst = 0;
    EXPECT_GE(psnr(guarded, whole, test.area, worst), 45.0);
    // The ratio is an average in which a few bad pixels, at a part's edges for instance, could
    // disappear; this bounds every single channel.
    EXPECT_LE(worst, 12);
}

TEST_P(ScaledAreaTest, ChangingAnAreaChangesTheScaledPictureOnlyWithinItsScaledArea) {
    const ScaledCase& test = GetParam();
    // Two identical pictures, so that the samples flipped below are the only difference between
    // the two scaled results.
    const Frame before = patternPicture(test.picture.width(), test.picture.height());
    const Frame after = patternPicture(test.picture.width(), test.picture.height());
    // The area in picture pixels, with the odd rows and columns of its edges.
    const QRect changed(
        test.area.x() * test.picture.width() / test.size.width() + 1,
        test.area.y() * test.picture.height() / test.size.height() + 1,
        std::max(1, test.area.width() * test.picture.width() / test.size.width() - 2),
        std::max(1, test.area.height() * test.picture.height() / test.size.height() - 2));
    for (int plane = 0; plane < 3; ++plane) {
        // Colour samples are addressed at half the coordinates, and those on the edges reach
        // beyond `changed`. In WindowMiddle it covers columns 641 to 1118, so colour columns 320
        // to 559 flip, which also colour pixels 640 and 1119. The scaled area has to allow for
        // that besides the reach of the scaler's filter.
        const int shift = plane == 0 ? 0 : 1;
        for (int y = changed.top() >> shift; y <= changed.bottom() >> shift; ++y) {
            for (int x = changed.left() >> shift; x <= changed.right() >> shift; ++x) {
                // Flipping the top bit moves each sample by 128, enough to survive scaling as a
                // visible change.
                after->data[plane][y * after->linesize[plane] + x] ^= 0x80;
            }
        }
    }
    PictureConverter converter;
    const QImage wholeBefore = converter.convert(*before, test.size);
    const QImage wholeAfter = converter.convert(*after, test.size);
    const QRect reached = PictureConverter::scaledArea(*after, test.size, changed);
    // Areas start and end on pixels of their own colour samples, but for the picture's edges.
    EXPECT_EQ(reached.x() % 2, 0);
    EXPECT_EQ(reached.y() % 2, 0);
    // QRect::right() is the last column inside, so it equals width - 1 at the edge. Only there may
    // a size be odd, as with the last of 675 rows.
    EXPECT_TRUE(reached.width() % 2 == 0 || reached.right() == test.size.width() - 1);
    EXPECT_TRUE(reached.height() % 2 == 0 || reached.bottom() == test.size.height() - 1);
    int outside = 0;
    int inside = 0;
    for (int y = 0; y < test.size.height(); ++y) {
        for (int x = 0; x < test.size.width(); ++x) {
            if (wholeBefore.pixel(x, y) == wholeAfter.pixel(x, y)) continue;
            ++(reached.contains(x, y) ? inside : outside);
        }
    }
    // Without this, a change that never reached the scaled picture would let the check for pixels
    // outside pass with nothing tested.
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
}

// Areas are in scaled pixels and start on even coordinates, as cutting requires. The edge cases
// end exactly on the scaled picture's edge, such as 1000 + 200 = 1200 and 500 + 175 = 675, where
// the scaler has no neighbouring pixels left to read. The ratios run from 2 : 1 down, through
// uneven ones like 1.6 : 1, to enlarging by 1.5.
INSTANTIATE_TEST_SUITE_P(
    Scales, ScaledAreaTest,
    ::testing::Values(
        ScaledCase{"WindowMiddle", {1920, 1080}, {1200, 675}, QRect(400, 200, 300, 160)},
        ScaledCase{"WindowTopLeft", {1920, 1080}, {1200, 675}, QRect(0, 0, 256, 128)},
        ScaledCase{"WindowBottomRight", {1920, 1080}, {1200, 675}, QRect(1000, 500, 200, 175)},
        ScaledCase{"WindowNarrowBand", {1920, 1080}, {1200, 675}, QRect(600, 300, 10, 12)},
        ScaledCase{"WindowOfASmallScreen", {1920, 1080}, {874, 492}, QRect(300, 150, 250, 140)},
        ScaledCase{"OddSizes", {1366, 770}, {1001, 563}, QRect(200, 100, 333, 211)},
        ScaledCase{"OddSizesAtTheEdges", {1366, 770}, {1001, 563}, QRect(800, 400, 201, 163)},
        ScaledCase{"FourKOnAFullHdScreen", {3840, 2160}, {1920, 1080}, QRect(800, 400, 640, 360)},
        ScaledCase{"FourKRightEdge", {3840, 2160}, {1920, 1080}, QRect(1600, 0, 320, 1080)},
        ScaledCase{"Enlarged", {1280, 720}, {1920, 1080}, QRect(600, 300, 500, 300)},
        ScaledCase{"EnlargedBottomEdge", {1280, 720}, {1920, 1080}, QRect(0, 1000, 1920, 80)},
        ScaledCase{"WholePicture", {1920, 1080}, {1200, 675}, QRect(0, 0, 1200, 675)}),
    [](const auto& info) { return std::string(info.param.name); });

// The changed tiles (64 x 16 pixels) of a picture whose changes sit in `columns` x `rows`
// places spread evenly over it, each `tiles` tiles wide and high.
QRegion scatteredChanges(QSize picture, int columns, int rows, int tiles) {
    QRegion changed;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            // Multiplying before dividing spreads the rounding: of 14 columns over 3840 pixels the
            // second starts at 274 and the last at 3565, instead of drifting left.
            changed += QRect(column * picture.width() / columns, row * picture.height() / rows,
                             64 * tiles, 16 * tiles);
        }
    }
    return changed;
}

struct RegionCase {
    const char* name;
    QSize picture;
    QSize size;
    QRegion changed;
    bool whole;  // whether the whole picture is repainted
};

void PrintTo(const RegionCase& test, std::ostream* out) {
    *out << test.name;
}

class ScaledRegionTest : public ::testing::TestWithParam<RegionCase> {};

// Three demands pull against each other: the region must cover whatever a change can reach, must
// not grow to the whole picture unless the case says so, and must not fall into more rectangles
// than the changes had.
TEST_P(ScaledRegionTest, RepaintsEveryReachedPixelInFewParts) {
    const RegionCase& test = GetParam();
    const Frame picture = patternPicture(test.picture.width(), test.picture.height());
    const QRegion region = PictureConverter::scaledRegion(*picture, test.size, test.changed);
    for (const QRect& part : test.changed) {
        const QRect reached = PictureConverter::scaledArea(*picture, test.size, part);
        // The intersection equals the reached area only if no pixel of it is missing from the
        // region, even when several rectangles cover it together.
        EXPECT_TRUE(region.intersected(reached) == QRegion(reached))
            << "misses " << part.x() << "," << part.y();
    }
    const QRect whole(QPoint(), test.size);
    // Checked both ways: a small change must not repaint everything, and widespread changes must.
    EXPECT_EQ(region == QRegion(whole), test.whole);
    for (const QRect& part : region) {
        // Parts start on pixels with colour samples of their own, so that they can be cut.
        EXPECT_EQ(part.x() % 2, 0);
        EXPECT_EQ(part.y() % 2, 0);
    }
    // Thin slivers between neighbouring changes would each cost a crop and scaler calls.
    EXPECT_LE(region.rectCount(), test.changed.rectCount());
}

// The number and spread of changes count, not just their size: 14 x 12 single tiles are 168 * 1024
// pixels, about 2% of the 4K picture, and still repaint it whole, while four places of 128 x 32 do
// not. HalfThePicture changes 560 of 1080 rows, about 52%. The three touching neighbours have
// different edges, so QRegion already splits them into five rectangles by bands, the kind of input
// that could leave slivers.
INSTANTIATE_TEST_SUITE_P(
    Changes, ScaledRegionTest,
    ::testing::Values(
        RegionCase{
            "OneInsetInAWindow", {1920, 1080}, {1200, 675}, QRegion(700, 300, 480, 272), false},
        RegionCase{"TwoFarApart",
                   {1920, 1080},
                   {1200, 675},
                   QRegion(64, 32, 128, 64) + QRegion(1600, 900, 128, 64),
                   false},
        RegionCase{
            "NeighboursOfOtherSizes",
            {1920, 1080},
            {1200, 675},
            QRegion(640, 320, 192, 48) + QRegion(704, 368, 64, 32) + QRegion(832, 336, 128, 96),
            false},
        RegionCase{"HalfThePicture", {1920, 1080}, {1200, 675}, QRegion(0, 0, 1920, 560), true},
        RegionCase{"ChangesAllOverAFourKPictureInAWindow",
                   {3840, 2160},
                   {1200, 675},
                   scatteredChanges({3840, 2160}, 14, 12, 1),
                   true},
        RegionCase{"ChangesAllOverAFourKPictureFullScreen",
                   {3840, 2160},
                   {1920, 1080},
                   scatteredChanges({3840, 2160}, 14, 12, 1),
                   true},
        RegionCase{"AFewChangesOnAFourKPicture",
                   {3840, 2160},
                   {1920, 1080},
                   scatteredChanges({3840, 2160}, 2, 2, 2),
                   false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureConverter, ScaledAreaThatCannotBeCutIsRefusedUntouched) {
    const Frame picture = patternPicture(1920, 1080);
    // A packed RGB picture has no separate colour planes to cut from, so it is refused although
    // its area would be fine.
    Frame rgb(av_frame_alloc());
    rgb->width = 1920;
    rgb->height = 1080;
    rgb->format = AV_PIX_FMT_RGB24;
    ASSERT_EQ(av_frame_get_buffer(rgb.get(), 0), 0);
    struct Refused {
        const AVFrame* picture;
        QRect area;
    };
    // Areas are in pixels of the 1200 x 675 result: the first two start on an odd column or row,
    // and the third ends at 1180 + 64 = 1244, past the right edge though well inside the 1920
    // pixel source.
    for (const auto& [from, area] :
         {Refused{picture.get(), QRect(1, 0, 64, 16)}, Refused{picture.get(), QRect(0, 3, 64, 16)},
          Refused{picture.get(), QRect(1180, 0, 64, 16)},
          Refused{rgb.get(), QRect(0, 0, 64, 16)}}) {
        SCOPED_TRACE(::testing::Message() << area.x() << "," << area.y());
        PictureConverter converter;
        GuardedTarget guarded(area.size());
        EXPECT_FALSE(converter.convertScaledAreaInto(*from, {1200, 675}, area, guarded.target()));
        // Neither count can be negative, so a sum of 0 means both are: the refusal has to come
        // before the first pixel is written.
        EXPECT_EQ(guarded.touchedOutside() + guarded.touchedInside(), 0);
    }
}

}  // namespace
}  // namespace sonorvale::testing
