// The display layer's cost and the live path: decoding one sample to a picture at 1080p and
// 2160p, finding and converting only what changed from one picture to the next, and a
// stream paced at its frame rate from `feed` to the painted picture.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QRegion>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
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

// Converting one decoded picture of `height` rows to the picture painted on a screen of
// `screenHeight` rows, into the same memory each time as a paint into the backing store does.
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
    QImage target(screen, QImage::Format_RGB32);  // as the window's backing store
    const double cpuBefore = processCpuSeconds();
    for (auto _ : state) {
        benchmark::DoNotOptimize(converter.convertInto(
            **picture, {target.bits(), static_cast<int>(target.bytesPerLine()), screen}));
    }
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

// Two pictures in a row of a 1080p stream, decoded; empty on failure.
std::vector<student::AVFramePtr> twoPicturesInARow() {
    auto samples = samplesOf(benchStream(1920, 1080, 60, 2));
    auto decoder = student::H264Decoder::open(samples.front()->format, {});
    std::vector<student::AVFramePtr> pictures;
    for (std::size_t i = 0; decoder && i < samples.size() && pictures.size() < 2; ++i) {
        auto picture = decoder->decode(samples[i]->data, samples[i]->pts);
        if (picture && *picture && i > 0) pictures.push_back(std::move(*picture));
    }
    return pictures;
}

// Finding the tiles of a picture that differ from the one before it, and converting only
// those into the backing store, against BM_Convert's whole picture.
void BM_ChangedArea(benchmark::State& state) {
    const auto pictures = twoPicturesInARow();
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
BENCHMARK(BM_ChangedArea)->Unit(benchmark::kMillisecond);

void BM_ConvertChanged(benchmark::State& state) {
    const auto pictures = twoPicturesInARow();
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
BENCHMARK(BM_ConvertChanged)->Unit(benchmark::kMillisecond);

// Records when each picture is painted, by its time stamp.
class PaintWatcher : public QObject {
  public:
    PaintWatcher(const student::DisplayLayer& layer,
                 std::map<std::uint64_t, Clock::time_point>& painted)
        : layer_(layer), painted_(painted) {}

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            if (auto pts = layer_.picturePts()) painted_.try_emplace(*pts, Clock::now());
        }
        return false;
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
// picture's first paint are timed. `painted/s` counts the pictures first painted between 2 s
// and 4 s of the clock after the first packet, divided by those 2 s.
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
