// Converting decoded pictures and parts of them to RGB, never writing outside the target.

#include "student/video/picture_converter.hpp"

#include <gtest/gtest.h>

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
    EXPECT_EQ(av_frame_get_buffer(frame.get(), 0), 0);
    for (int plane = 0; plane < 3; ++plane) {
        const int rows = plane == 0 ? height : (height + 1) / 2;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < frame->linesize[plane]; ++x) {
                frame->data[plane][y * frame->linesize[plane] + x] =
                    static_cast<std::uint8_t>(x * (3 + plane) + y * 7 + plane * 50);
            }
        }
    }
    return frame;
}

constexpr std::uint32_t sentinel = 0x12345678;
constexpr int border = 24;

// Target memory of `size` pixels inside a border of sentinel pixels on every side.
struct GuardedTarget {
    explicit GuardedTarget(QSize size)
        : size(size),
          stride(size.width() + 2 * border),
          pixels(static_cast<std::size_t>(stride) * (size.height() + 2 * border), sentinel) {}

    PictureConverter::Target target() {
        return {reinterpret_cast<std::uint8_t*>(&pixels[border * stride + border]), stride * 4,
                size};
    }
    std::uint32_t at(int x, int y) const { return pixels[(y + border) * stride + x + border]; }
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

    QSize size;
    int stride;
    std::vector<std::uint32_t> pixels;
};

TEST(PictureConverter, WholeConversionStaysInsideTargetsOfAnyWidth) {
    const Frame picture = patternPicture(1366, 770);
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

void PrintTo(const AreaCase& test, std::ostream* out) {
    *out << test.name;
}

class PictureAreaTest : public ::testing::TestWithParam<AreaCase> {};

TEST_P(PictureAreaTest, AreaHasTheWholeConversionsPixelsAndNothingAround) {
    const AreaCase& test = GetParam();
    const Frame picture = patternPicture(1366, 770);
    PictureConverter converter;
    const QImage whole = converter.convert(*picture);
    GuardedTarget guarded(test.area.size());
    EXPECT_EQ(converter.convertAreaInto(*picture, test.area, guarded.target()), test.converts);
    EXPECT_EQ(guarded.touchedOutside(), 0);
    int differing = 0;
    for (int y = 0; y < test.area.height(); ++y) {
        for (int x = 0; x < test.area.width(); ++x) {
            const std::uint32_t expected =
                test.converts ? whole.pixel(test.area.x() + x, test.area.y() + y) : sentinel;
            if ((test.converts ? guarded.at(x, y) | 0xFF000000u : guarded.at(x, y)) != expected) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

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

}  // namespace
}  // namespace sonorvale::testing
