// Finding the tiles of a decoded picture that differ from the picture before it.

#include "student/video/picture_damage.hpp"

#include <gtest/gtest.h>

#include <functional>

extern "C" {
#include <libavutil/frame.h>
}

#include "student/video/h264_decoder.hpp"

namespace sonorvale::testing {
namespace {

using student::PictureDamage::changedArea;

using Frame = student::AVFramePtr;

// A picture of one grey, its planes padded as a decoder pads them.
Frame greyPicture(int width, int height, AVPixelFormat format = AV_PIX_FMT_YUV420P) {
    // Two calls give two separate buffers, so the comparisons in these tests depend on bytes and
    // not on shared memory.
    Frame frame(av_frame_alloc());
    frame->width = width;
    frame->height = height;
    frame->format = format;
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 4 && frame->buf[plane] != nullptr; ++plane) {
        // The whole buffer is filled, padding included, so two pictures of one size and format
        // start out byte for byte equal and a later setByte is their only difference.
        std::fill_n(frame->buf[plane]->data, frame->buf[plane]->size, std::uint8_t{128});
    }
    return frame;
}

// x counts bytes, which equal samples in the 8-bit planar formats it is used with. It may pass the
// picture's width into the padding, as long as it stays below linesize.
void setByte(AVFrame& frame, int plane, int x, int y, std::uint8_t value) {
    frame.data[plane][static_cast<std::ptrdiff_t>(y) * frame.linesize[plane] + x] = value;
}

struct DamageCase {
    const char* name;
    int width;
    int height;
    std::function<void(AVFrame&)> change;
    QRegion expected;
};

void PrintTo(const DamageCase& test, std::ostream* out) {
    *out << test.name;
}

class PictureDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PictureDamageTest, ChangedTilesAreFoundAndNothingElse) {
    const DamageCase& test = GetParam();
    const Frame shown = greyPicture(test.width, test.height);
    const Frame next = greyPicture(test.width, test.height);
    test.change(*next);
    EXPECT_EQ(changedArea(*shown, *next), test.expected);
}

// Tiles are 64 pixels wide and 16 high. Luma pixel (130, 40) is in column 130 / 64 = 2 and row 40
// / 16 = 2, so its tile starts at (128, 32). A 4:2:0 colour sample covers 2×2 pixels: sample (31,
// 8) starts at pixel (62, 16), in the tile at (0, 16). Pixel (1365, 769) gives (1344, 768), where
// only 1366 - 1344 = 22 columns and 770 - 768 = 2 rows remain.
INSTANTIATE_TEST_SUITE_P(
    Tiles, PictureDamageTest,
    ::testing::Values(
        DamageCase{"SamePictureChangesNothing", 256, 64, [](AVFrame&) {}, QRegion()},
        DamageCase{"OneLumaPixelIsItsTile", 256, 64, [](AVFrame& f) { setByte(f, 0, 130, 40, 7); },
                   QRegion(128, 32, 64, 16)},
        DamageCase{"OneColourSampleIsTheTileOfItsPixels", 256, 64,
                   [](AVFrame& f) { setByte(f, 2, 31, 8, 7); }, QRegion(0, 16, 64, 16)},
        DamageCase{"NeighbouringTilesAreOneRun", 256, 64,
                   [](AVFrame& f) {
                       // Columns 63 and 64 lie on either side of a tile border, so two tiles
                       // change and join into 0 to 127. Column 200 belongs to the tile at 192, and
                       // the tile at 128 stays out.
                       setByte(f, 0, 63, 0, 7);
                       setByte(f, 0, 64, 0, 7);
                       setByte(f, 0, 200, 0, 7);
                   },
                   QRegion(0, 0, 128, 16) + QRegion(192, 0, 64, 16)},
        DamageCase{"LastColumnAndRowsStopAtTheEdge", 1366, 770,
                   [](AVFrame& f) { setByte(f, 0, 1365, 769, 7); }, QRegion(1344, 768, 22, 2)},
        DamageCase{"PaddingBeyondTheWidthIsNotCompared", 100, 16,
                   [](AVFrame& f) {
                       // Column 100 is the first byte after the visible 0 to 99.
                       for (int y = 0; y < 16; ++y) setByte(f, 0, 100, y, 7);
                   },
                   QRegion()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PictureDamage, PicturesThatCannotBeComparedChangeWhole) {
    const Frame shown = greyPicture(256, 64);
    const QRegion whole(0, 0, 256, 64);

    const Frame otherRange = greyPicture(256, 64);
    // Equal bytes stand for other colours once the range or the matrix differs, so unchanged
    // samples do not mean an unchanged picture.
    otherRange->color_range = AVCOL_RANGE_JPEG;
    EXPECT_EQ(changedArea(*shown, *otherRange), whole);

    const Frame otherMatrix = greyPicture(256, 64);
    otherMatrix->colorspace = AVCOL_SPC_BT709;
    EXPECT_EQ(changedArea(*shown, *otherMatrix), whole);

    // The whole area is that of the second picture, the one about to be shown: 256 wide although
    // the first has only 128.
    EXPECT_EQ(changedArea(*greyPicture(128, 64), *greyPicture(256, 64)), whole);
    EXPECT_EQ(changedArea(*greyPicture(256, 64, AV_PIX_FMT_YUV444P), *greyPicture(256, 64)), whole);
    // Two bytes a sample, and colour samples interleaved: whole, even when unchanged.
    EXPECT_EQ(changedArea(*greyPicture(256, 64, AV_PIX_FMT_YUV420P10LE),
                          *greyPicture(256, 64, AV_PIX_FMT_YUV420P10LE)),
              whole);
    EXPECT_EQ(
        changedArea(*greyPicture(256, 64, AV_PIX_FMT_NV12), *greyPicture(256, 64, AV_PIX_FMT_NV12)),
        whole);
}

TEST(PictureDamage, FormatsWithoutSubsampledColourCompareTheirOwnPlanes) {
    const Frame shown = greyPicture(256, 64, AV_PIX_FMT_YUV444P);
    const Frame next = greyPicture(256, 64, AV_PIX_FMT_YUV444P);
    // Colour has full resolution here, so sample (70, 20) is pixel (70, 20), in the tile at (64,
    // 16). Doubling it as for 4:2:0 would give (128, 32).
    setByte(*next, 1, 70, 20, 7);
    EXPECT_EQ(changedArea(*shown, *next), QRegion(64, 16, 64, 16));
}

}  // namespace
}  // namespace sonorvale::testing
