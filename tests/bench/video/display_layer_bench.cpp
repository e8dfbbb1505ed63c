// The display layer's cost and the live path: decoding one sample to a picture at 1080p and
// 2160p, finding and converting only what changed from one picture to the next (none of it,
// about 15 % of it, all of it), and a stream paced at its frame rate from `feed` to the
// picture in the window's backing store.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "student/app/qt_main_queue.hpp"
#include "student/video/display_layer.hpp"
#include "student/video/h264_decoder.hpp"
#include "student/video/picture_converter.hpp"
#include "student/video/picture_damage.hpp"
#include "student/video/video_renderer.hpp"
#include "tests/bench/video/bench_streams.hpp"

namespace sonorvale::bench {
namespace {

using Clock = std::chrono::steady_clock;

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_display_layer";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int widthFor(int height) {
    return height * 16 / 9;
}

// Decoding alone, or decoding and converting to the picture painted on a screen of
// `screenHeight` rows, per sample of a stream of `height` rows (key frames included).
void decodeSamples(benchmark::State& state, bool convert) {
    const int height = static_cast<int>(state.range(0));
    const int screenHeight = static_cast<int>(state.range(1));
    const int fps = height > 1080 ? 30 : 60;
    auto samples = samplesOf(benchStream(widthFor(height), height, fps, 2));
    auto decoder = student::H264Decoder::open(samples.front()->format, {});
    if (!decoder) {
        state.SkipWithError(decoder.error().message.c_str());
        return;
    }
    student::PictureConverter converter;
    const QSize screen(widthFor(screenHeight), screenHeight);
    QImage target(screen, QImage::Format_RGB32);  // as the window's backing store
    std::size_t next = 0;
    for (auto _ : state) {
        const auto& sample = *samples[next];
        next = (next + 1) % samples.size();  // back to the key frame the stream starts with
        auto picture = decoder->decode(sample.data, sample.pts);
        if (!picture || !*picture) {
            state.SkipWithError("no picture");
            return;
        }
        if (convert) {
            benchmark::DoNotOptimize(converter.convertInto(
                **picture, {target.bits(), static_cast<int>(target.bytesPerLine()), screen}));
        }
    }
}

void BM_Decode(benchmark::State& state) {
    decodeSamples(state, false);
}
void BM_DecodeToPicture(benchmark::State& state) {
    decodeSamples(state, true);
}
BENCHMARK(BM_Decode)->Args({1080, 1080})->Args({2160, 2160})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeToPicture)
    ->Args({1080, 1080})
    ->Args({2160, 2160})
    ->Args({2160, 1080})
    ->Unit(benchmark::kMillisecond);

// The size of the largest cache the CPU has (sysfs), or 64 MiB when it cannot be read.
std::size_t lastLevelCacheBytes() {
    std::size_t largest = 0;
    for (int index = 0;; ++index) {
        std::ifstream size("/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) +
                           "/size");
        std::size_t amount = 0;
        std::string unit;
        if (!(size >> amount)) break;
        size >> unit;
        if (unit == "K") amount *= 1024;
        if (unit == "M") amount *= 1024 * 1024;
        largest = std::max(largest, amount);
    }
    return largest > 0 ? largest : 64 * 1024 * 1024;
}

// Converting one decoded picture of `height` rows to the picture painted on a screen of
// `screenHeight` rows. A backing store that the screen's copy has just read is not in the
// cache when the next picture arrives: the targets taken in turn are together twice the size
// of the last-level cache, so that every conversion writes to memory the cache let go of.
void BM_Convert(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    const int screenHeight = static_cast<int>(state.range(1));
    auto samples = samplesOf(benchStream(widthFor(height), height, 30, 2));
    auto decoder = student::H264Decoder::open(samples.front()->format, {});
    auto picture = decoder ? decoder->decode(samples.front()->data, samples.front()->pts)
                           : std::unexpected(student::H264Decoder::Error{"no decoder", true});
    if (!picture || !*picture) {
        state.SkipWithError("no picture");
        return;
    }
    student::PictureConverter converter;
    const QSize screen(widthFor(screenHeight), screenHeight);
    const auto targetBytes = static_cast<std::size_t>(screen.width()) * screen.height() * 4;
    std::vector<QImage> targets(2 * lastLevelCacheBytes() / targetBytes + 1,
                                QImage(screen, QImage::Format_RGB32));
    for (QImage& target : targets) target.fill(Qt::black);  // detached, each its own memory
    std::size_t next = 0;
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        QImage& target = targets[next];
        next = (next + 1) % targets.size();
        benchmark::DoNotOptimize(converter.convertInto(
            **picture, {target.bits(), static_cast<int>(target.bytesPerLine()), screen}));
    }
    state.counters["targets_MiB"] =
        static_cast<double>(targets.size() * targetBytes) / (1024.0 * 1024.0);
    // The CPU column counts this thread only; helper threads of the scaler would not show.
    state.counters["process_cpu_ms"] =
        (processCpuSeconds() - cpuBefore) * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Convert)
    ->Args({1080, 1080})
    ->Args({1080, 540})
    ->Args({2160, 2160})
    ->Args({2160, 1080})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A decoded 1080p picture and a copy of it in which `changedPercent` % of the pixels differ
// by one level: a square block at the top left (0 and 100 % change nothing or everything).
// The copy has memory of its own, as the decoder's next picture would. Empty on failure.
std::vector<student::AVFramePtr> pictureAndChangedCopy(int changedPercent) {
    auto samples = samplesOf(benchStream(1920, 1080, 60, 2));
    auto decoder = student::H264Decoder::open(samples.front()->format, {});
    auto picture = decoder ? decoder->decode(samples.front()->data, samples.front()->pts)
                           : std::unexpected(student::H264Decoder::Error{"no decoder", true});
    if (!picture || !*picture) return {};
    const AVFrame& shown = **picture;
    student::AVFramePtr next(av_frame_alloc());
    next->format = shown.format;
    next->width = shown.width;
    next->height = shown.height;
    if (av_frame_get_buffer(next.get(), 0) < 0 || av_frame_copy(next.get(), &shown) < 0 ||
        av_frame_copy_props(next.get(), &shown) < 0) {
        return {};
    }
    // The block's side as a share of the picture's, even so that chroma rows match.
    const double side = std::sqrt(changedPercent / 100.0);
    const int width = static_cast<int>(side * shown.width) / 2 * 2;
    const int height = static_cast<int>(side * shown.height) / 2 * 2;
    for (int plane = 0; plane < 3; ++plane) {
        const int shift = plane == 0 ? 0 : 1;  // 4:2:0
        for (int row = 0; row < height >> shift; ++row) {
            std::uint8_t* line = next->data[plane] + qsizetype(row) * next->linesize[plane];
            for (int column = 0; column < width >> shift; ++column) line[column] ^= 1;
        }
    }
    std::vector<student::AVFramePtr> pair;
    pair.push_back(std::move(*picture));
    pair.push_back(std::move(next));
    return pair;
}

// Finding the tiles of a picture that differ from the one before it, and converting only
// those into the backing store, against BM_Convert's whole picture.
void BM_ChangedArea(benchmark::State& state) {
    const auto pictures = pictureAndChangedCopy(static_cast<int>(state.range(0)));
    if (pictures.size() < 2) {
        state.SkipWithError("no pictures");
        return;
    }
    QRegion changed;
    for (auto _ : state) {
        changed = student::PictureDamage::changedArea(*pictures[0], *pictures[1]);
        benchmark::DoNotOptimize(changed);
    }
    qint64 pixels = 0;
    for (const QRect& rect : changed) pixels += qint64(rect.width()) * rect.height();
    state.counters["changed_share"] = static_cast<double>(pixels) / (1920.0 * 1080.0);
    state.counters["rectangles"] = changed.rectCount();
}
BENCHMARK(BM_ChangedArea)
    ->ArgName("changed_%")
    ->Arg(0)
    ->Arg(15)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

void BM_ConvertChanged(benchmark::State& state) {
    const auto pictures = pictureAndChangedCopy(static_cast<int>(state.range(0)));
    if (pictures.size() < 2) {
        state.SkipWithError("no pictures");
        return;
    }
    const QRegion changed = student::PictureDamage::changedArea(*pictures[0], *pictures[1]);
    student::PictureConverter converter;
    QImage target(1920, 1080, QImage::Format_RGB32);  // as the window's backing store
    const auto bytesPerLine = static_cast<int>(target.bytesPerLine());
    for (auto _ : state) {
        for (const QRect& rect : changed) {
            std::uint8_t* corner =
                target.bits() + qsizetype(rect.y()) * bytesPerLine + rect.x() * 4;
            benchmark::DoNotOptimize(
                converter.convertAreaInto(*pictures[1], rect, {corner, bytesPerLine, rect.size()}));
        }
    }
}
BENCHMARK(BM_ConvertChanged)
    ->ArgName("changed_%")
    ->Arg(0)
    ->Arg(15)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond);

// Records when each picture has reached the window's backing store, by its time stamp: the
// widget's paint event is handled here, inside the window's repaint that sent it, and the
// time is taken when the widget's painting is done.
class PaintWatcher : public QObject {
  public:
    PaintWatcher(const student::DisplayLayer& layer,
                 std::map<std::uint64_t, Clock::time_point>& painted)
        : layer_(layer), painted_(painted) {}

    bool eventFilter(QObject* receiver, QEvent* event) override {
        if (event->type() != QEvent::Paint) return false;
        const auto pts = layer_.picturePts();
        receiver->event(event);
        if (pts) painted_.try_emplace(*pts, Clock::now());
        return true;  // painted already
    }

  private:
    const student::DisplayLayer& layer_;
    std::map<std::uint64_t, Clock::time_point>& painted_;
};

double percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[at];
}

// A stream of `height` rows at `fps` fed at its own pace through the renderer into a layer
// whose widget covers a screen of `screenHeight` rows; every packet's arrival and every
// picture's first arrival in the backing store are timed. `painted/s` counts the pictures
// first painted between 2 s and 4 s of the clock after the first packet, divided by those 2 s.
void BM_LivePath(benchmark::State& state) {
    const int height = static_cast<int>(state.range(0));
    const int fps = static_cast<int>(state.range(1));
    const int screenHeight = static_cast<int>(state.range(2));
    const BenchStream& stream = benchStream(widthFor(height), height, fps, 5);
    application();

    for (auto _ : state) {
        student::QtMainQueue main;
        student::VideoRenderer renderer(main);
        auto layer = std::make_shared<student::DisplayLayer>(main);
        layer->widget()->resize(widthFor(screenHeight), screenHeight);
        layer->widget()->show();
        renderer.attach({layer});

        std::map<std::uint64_t, Clock::time_point> fed;
        std::map<std::uint64_t, Clock::time_point> painted;
        PaintWatcher watcher(*layer, painted);
        layer->widget()->installEventFilter(&watcher);

        std::size_t next = 0;
        QTimer pacer;
        pacer.setTimerType(Qt::PreciseTimer);
        const auto start = Clock::now();
        QObject::connect(&pacer, &QTimer::timeout, [&] {
            // Catch up by the clock, as packets from the network would arrive.
            const auto due =
                static_cast<std::size_t>(
                    std::chrono::duration<double>(Clock::now() - start).count() * fps) +
                1;
            while (next < stream.chunks.size() && next < due) {
                // The muxer's PTS: frame index × 90000 / fps plus its 9000-tick lead.
                fed.emplace(next * 90000 / static_cast<std::uint64_t>(fps) + 9000, Clock::now());
                renderer.feed(stream.chunks[next++]);
            }
            if (next == stream.chunks.size()) pacer.stop();
        });
        pacer.start(1);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto duration = static_cast<qint64>(stream.chunks.size() * 1000 / fps);
        while (elapsed.elapsed() < duration + 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        layer->widget()->removeEventFilter(&watcher);

        // Pictures painted per second of the clock, over the third and fourth seconds: a
        // layer that had to change its decoder has done so, and the stream's last pictures,
        // which a frame-threaded decoder still holds when the stream ends, are not counted.
        const auto steadyFrom = start + std::chrono::seconds(2);
        const auto steadyTo = start + std::chrono::seconds(4);
        std::vector<double> latencies;
        std::size_t steadyPainted = 0;
        for (const auto& [pts, paintTime] : painted) {
            if (paintTime >= steadyFrom && paintTime < steadyTo) ++steadyPainted;
            if (auto found = fed.find(pts); found != fed.end()) {
                latencies.push_back(
                    std::chrono::duration<double, std::milli>(paintTime - found->second).count());
            }
        }
        state.counters["fed"] = static_cast<double>(fed.size());
        state.counters["painted"] = static_cast<double>(painted.size());
        state.counters["painted/s"] = static_cast<double>(steadyPainted) / 2;
        state.counters["latency_median_ms"] = percentile(latencies, 0.5);
        state.counters["latency_p99_ms"] = percentile(latencies, 0.99);
        renderer.attach({});
    }
}
BENCHMARK(BM_LivePath)
    ->Args({1080, 60, 1080})
    ->Args({2160, 30, 1080})
    ->Args({2160, 30, 2160})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sonorvale::bench
