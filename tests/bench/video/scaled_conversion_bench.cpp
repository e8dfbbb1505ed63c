// Converting a scaled picture of a shared desktop, where only a small inset moves (a video or
// an animation on a still screen): the whole picture scaled and converted against only the
// part the change reaches on screen, as the widget repaints it. 1080p shown in the default
// presenter window (1200x675) and 2160p on a 1080p screen.

#include <benchmark/benchmark.h>

#include <QImage>
#include <QRegion>
#include <QSize>
#include <map>
#include <utility>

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

// A desktop of `size`: window-like blocks with lines of text-like strokes, and an inset of a
// quarter of the width whose top left corner is at `inset`, filled with a pattern of `phase`.
AVFramePtr desktop(QSize size, QPoint inset, int phase) {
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
                if (insetArea.contains(pixel))
                    value = (x * 3 + y * 5 + phase * 7 + plane * 40) & 0xff;
                row[x] = static_cast<std::uint8_t>(value);
            }
        }
    }
    return frame;
}

struct Pair {
    AVFramePtr before;
    AVFramePtr after;
    QRegion changed;
};

// Two pictures in a row: the inset moved by a few pixels and its content changed.
const Pair& desktopPair(QSize size) {
    static std::map<std::pair<int, int>, Pair> made;
    const std::pair key{size.width(), size.height()};
    if (auto found = made.find(key); found != made.end()) return found->second;
    const QPoint at(size.width() * 3 / 5, size.height() / 3);
    Pair pair{desktop(size, at, 0), desktop(size, at + QPoint(6, 4), 1), {}};
    pair.changed = student::PictureDamage::changedArea(*pair.before, *pair.after);
    return made.emplace(key, std::move(pair)).first->second;
}

QSize pictureOf(const benchmark::State& state) {
    return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}
QSize screenOf(const benchmark::State& state) {
    return {static_cast<int>(state.range(2)), static_cast<int>(state.range(3))};
}

void BM_ScaledWhole(benchmark::State& state) {
    const Pair& pair = desktopPair(pictureOf(state));
    const QSize screen = screenOf(state);
    QImage target(screen, QImage::Format_RGB32);  // as the window's backing store
    PictureConverter converter;
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.convertInto(
            *pair.after, {target.bits(), static_cast<int>(target.bytesPerLine()), screen}));
    }
}

// What the widget does with a new picture: the changed tiles mapped to the screen, then each
// part of that scaled and converted into the backing store.
void BM_ScaledChanged(benchmark::State& state) {
    const Pair& pair = desktopPair(pictureOf(state));
    const QSize screen = screenOf(state);
    QImage target(screen, QImage::Format_RGB32);
    const auto bytesPerLine = static_cast<int>(target.bytesPerLine());
    PictureConverter converter;
    QRegion onScreen;
    for (auto _ : state) {
        onScreen = QRegion();
        for (const QRect& part : pair.changed) {
            onScreen += PictureConverter::scaledArea(*pair.after, screen, part);
        }
        for (const QRect& part : onScreen) {
            std::uint8_t* corner =
                target.bits() + qsizetype(part.y()) * bytesPerLine + part.x() * 4;
            benchmark::DoNotOptimize(converter.convertScaledAreaInto(
                *pair.after, screen, part, {corner, bytesPerLine, part.size()}));
        }
    }
    qint64 pixels = 0;
    for (const QRect& part : onScreen) pixels += qint64(part.width()) * part.height();
    state.counters["screen_share"] =
        static_cast<double>(pixels) / (double(screen.width()) * screen.height());
    state.counters["parts"] = onScreen.rectCount();
}

BENCHMARK(BM_ScaledWhole)
    ->Args({1920, 1080, 1200, 675})
    ->Args({3840, 2160, 1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaledChanged)
    ->Args({1920, 1080, 1200, 675})
    ->Args({3840, 2160, 1920, 1080})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sonorvale::bench
