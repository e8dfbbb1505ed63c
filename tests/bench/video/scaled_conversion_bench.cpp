// Converting a scaled picture of a shared desktop, where only a small inset moves (a video or
// an animation on a still screen), or where small spots change all over it (a moving test
// pattern, a busy page): the whole picture scaled and converted against only the part the
// change reaches on screen, as the widget repaints it, picture after picture. 1080p shown in
// the default presenter window (1200x675), 2160p in that window and on a 1080p screen.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QRegion>
#include <QSize>
#include <cmath>
#include <map>
#include <tuple>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "student/video/h264_decoder.hpp"
#include "student/video/picture_converter.hpp"
#include "student/video/picture_damage.hpp"

namespace sonorvale::bench {
namespace {

using student::AVFramePtr;
using student::PictureConverter;

// What changes from one picture to the next.
enum class Change { movingInset, spots };

// A desktop of `size`: window-like blocks with lines of text-like strokes, and an inset of a
// quarter of the width whose top left corner is at `inset`, filled with a pattern of `phase`;
// or, for `spots`, 14 x 12 spots of an 80th of the picture's size all over it, each filled
// with that pattern.
AVFramePtr desktop(QSize size, Change change, QPoint inset, int phase) {
    AVFramePtr frame(av_frame_alloc());
    frame->width = size.width();
    frame->height = size.height();
    frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
    const QRect insetArea(inset, size / 4);
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;
        for (int y = 0; y < size.height() >> shift; ++y) {
            std::uint8_t* row = frame->data[plane] + y * frame->linesize[plane];
            for (int x = 0; x < size.width() >> shift; ++x) {
                const QPoint pixel(x << shift, y << shift);
                int value =
                    plane == 0 ? ((pixel.x() / 240 + pixel.y() / 200) % 2 ? 235 : 200) : 128;
                if (plane == 0 && pixel.y() % 20 < 10 && pixel.x() % 7 < 2) value = 30;
                const QPoint inSpot(pixel.x() % (size.width() / 14),
                                    pixel.y() % (size.height() / 12));
                const bool changing = change == Change::spots ? inSpot.x() < size.width() / 80 &&
                                                                    inSpot.y() < size.height() / 80
                                                              : insetArea.contains(pixel);
                if (changing) value = (x * 3 + y * 5 + phase * 7 + plane * 40) & 0xff;
                row[x] = static_cast<std::uint8_t>(value);
            }
        }
    }
    return frame;
}

// Pictures of the inset moving along a circle, one step a picture, with what changed from
// each to the next (the last to the first included): every pair has a change of another
// shape, as on a real desktop.
struct Moving {
    std::vector<AVFramePtr> pictures;
    std::vector<QRegion> changed;
};

constexpr int movingSteps = 24;

const Moving& moving(QSize size, Change change) {
    static std::map<std::tuple<int, int, Change>, Moving> made;
    const std::tuple key{size.width(), size.height(), change};
    if (auto found = made.find(key); found != made.end()) return found->second;
    Moving pictures;
    for (int step = 0; step < movingSteps; ++step) {
        const double angle = 2 * M_PI * step / movingSteps;
        const QPoint at(size.width() / 2 + static_cast<int>(size.width() / 8 * std::cos(angle)),
                        size.height() / 3 + static_cast<int>(size.height() / 8 * std::sin(angle)));
        pictures.pictures.push_back(desktop(size, change, at, step));
    }
    for (int step = 0; step < movingSteps; ++step) {
        pictures.changed.push_back(student::PictureDamage::changedArea(
            *pictures.pictures[step], *pictures.pictures[(step + 1) % movingSteps]));
    }
    return made.emplace(key, std::move(pictures)).first->second;
}

QSize pictureOf(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}
QSize screenOf(const benchmark::State& state) {
    return {static_cast<int>(state.range(2)), static_cast<int>(state.range(3))};
}
Change changeOf(const benchmark::State& state) {
    return static_cast<Change>(state.range(4));
}

void BM_ScaledWhole(benchmark::State& state) {
    const Moving& pictures = moving(pictureOf(state), changeOf(state));
    const QSize screen = screenOf(state);
    QImage target(screen, QImage::Format_RGB32);  // as the window's backing store
    PictureConverter converter;
    std::size_t next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.convertInto(
            *pictures.pictures[next],
            {target.bits(), static_cast<int>(target.bytesPerLine()), screen}));
        next = (next + 1) % movingSteps;
    }
}

// What the widget does with a new picture: the changed tiles mapped to the screen, then each
// part of that (or the whole picture) scaled and converted into the backing store.
void BM_ScaledChanged(benchmark::State& state) {
    const Moving& pictures = moving(pictureOf(state), changeOf(state));
    const QSize screen = screenOf(state);
    QImage target(screen, QImage::Format_RGB32);
    const auto bytesPerLine = static_cast<int>(target.bytesPerLine());
    PictureConverter converter;
    qint64 pixels = 0;
    qint64 parts = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const AVFrame& picture = *pictures.pictures[(next + 1) % movingSteps];
        const QRegion onScreen =
            PictureConverter::scaledRegion(picture, screen, pictures.changed[next]);
        if (onScreen == QRegion(QRect(QPoint(), screen))) {
            // Repainted whole, as the widget converts a whole placement.
            benchmark::DoNotOptimize(
                converter.convertInto(picture, {target.bits(), bytesPerLine, screen}));
            pixels += qint64(screen.width()) * screen.height();
        } else {
            for (const QRect& part : onScreen) {
                std::uint8_t* corner =
                    target.bits() + qsizetype(part.y()) * bytesPerLine + part.x() * 4;
                benchmark::DoNotOptimize(converter.convertScaledAreaInto(
                    picture, screen, part, {corner, bytesPerLine, part.size()}));
                pixels += qint64(part.width()) * part.height();
            }
        }
        parts += onScreen.rectCount();
        next = (next + 1) % movingSteps;
    }
    state.counters["parts"] = static_cast<double>(parts) / static_cast<double>(state.iterations());
    state.counters["screen_share"] = static_cast<double>(pixels) /
                                     static_cast<double>(state.iterations()) /
                                     (double(screen.width()) * screen.height());
}

// Picture width and height, screen width and height, Change.
void shapes(benchmark::internal::Benchmark* benchmark) {
    for (const auto change : {Change::movingInset, Change::spots}) {
        const auto kind = static_cast<int>(change);
        benchmark->Args({1920, 1080, 1200, 675, kind})
            ->Args({3840, 2160, 1200, 675, kind})
            ->Args({3840, 2160, 1920, 1080, kind});
    }
}

BENCHMARK(BM_ScaledWhole)->Apply(shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaledChanged)->Apply(shapes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonorvale::bench
