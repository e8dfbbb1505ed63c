// The renderer's own work per frame (demultiplexing, classification, length-prefixed
// packaging, the GOP cache) on a 1080p60 stream, with a layer that does nothing.

#include <benchmark/benchmark.h>

#include "student/video/video_renderer.hpp"
#include "tests/bench/video/bench_streams.hpp"
#include "tests/bench/video/collecting_sink.hpp"
#include "tests/bench/video/inline_main_queue.hpp"

namespace sonorvale::bench {
namespace {

void BM_RendererOwnWorkPerFrame(benchmark::State& state) {
    const BenchStream& stream = benchStream(1920, 1080, 60, 4);
    InlineMainQueue main;
    student::VideoRenderer renderer(main);
    auto sink = std::make_shared<CollectingSink>(false);
    renderer.attach({sink});
    std::vector<Bytes> chunks;
    for (auto _ : state) {
        state.PauseTiming();
        chunks = stream.chunks;  // the program hands each packet's payload over by move
        state.ResumeTiming();
        renderer.reset();
        for (Bytes& chunk : chunks) renderer.feed(std::move(chunk));
        renderer.attach({sink});  // returns once the queue has handled everything fed
    }
    const auto frames = static_cast<double>(stream.chunks.size());
    state.counters["frames/s"] =
        benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["s/frame"] = benchmark::Counter(
        frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["MB/s in"] = benchmark::Counter(
        [&] {
            double bytes = 0;
            for (const Bytes& chunk : stream.chunks) bytes += static_cast<double>(chunk.size());
            return bytes / 1e6;
        }(),
        benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RendererOwnWorkPerFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sonorvale::bench
