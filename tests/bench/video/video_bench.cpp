// Throughput of the video path on 30 seconds of a 1920×1080 60 fps, ~8 Mbit/s ffmpeg-made
// transport stream held in memory (about 30 MB, so the stream is not one cache's worth): the
// demultiplexer fed in 64 KiB chunks beside libavformat's MPEG-TS demultiplexer reading the
// same bytes, the core's share of the renderer's work (demultiplex, split into NAL units,
// package length-prefixed, in a copy of the renderer's steps: BM_RendererOwnWorkPerFrame in
// bench_video_renderer times the renderer itself), the Annex-B split alone and the
// multiplexer.
//
// The demultiplexer is quoted against libavformat without its H.264 parser (parse=0): that
// does the same work, PES payloads out; with the parser libavformat also re-cuts access
// units. BM_TSDemuxerVsLibavformat times both alternately on the same bytes, so that the
// machine's load hits both alike, and reports that like-for-like factor. Copy references:
// BM_CopyStream copies the stream into a destination of its own size, BM_CopyStreamDram into
// 64 MiB; the demultiplexer's throughput is compared with BM_CopyStream, which like the
// demultiplexer reads the whole stream once and writes as much.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "core/video/h264.hpp"
#include "core/video/ts_demuxer.hpp"
#include "core/video/ts_muxer.hpp"
#include "tests/bench/dram_destination.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

using bench::DramDestination;

constexpr std::size_t chunkSize = 65536;

struct Stream {
    Bytes ts;                  // ffmpeg's transport stream
    std::vector<Bytes> units;  // its access units, as the demultiplexer yields them
    std::vector<bool> keyframes;
};

const Stream& stream() {
    static const Stream loaded = [] {
        testing::TempDir dir;
        auto file = dir / "bench.ts";
        auto result = testing::runCommand(
            "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=60 -t 30 "
            "-vf noise=alls=6 -c:v libx264 -preset veryfast -b:v 8M -maxrate 8M -bufsize 8M "
            "-g 60 -bf 0 -f mpegts '" +
            file.string() + "'");
        if (result.exitCode != 0) {
            std::fprintf(stderr, "ffmpeg failed: %s\n", result.output.c_str());
            std::exit(1);
        }
        Stream s;
        s.ts = toBytes(testing::readFile(file));
        TSDemuxer demuxer;
        for (auto& frame : demuxer.feed(s.ts)) {
            bool key = false;
            for (ByteView nal : H264::splitAnnexB(frame.data))
                key |= H264::nalType(nal) == H264::idrSlice;
            s.keyframes.push_back(key);
            s.units.push_back(std::move(frame.data));
        }
        std::fprintf(stderr, "stream: %zu bytes, %zu access units, %.1f Mbit/s\n", s.ts.size(),
                     s.units.size(), s.ts.size() * 8.0 / (s.units.size() / 60.0) / 1e6);
        return s;
    }();
    return loaded;
}

template <class OnFrame>
std::size_t demuxInChunks(const Bytes& ts, OnFrame&& onFrame) {
    TSDemuxer demuxer;
    std::size_t frames = 0;
    for (std::size_t at = 0; at < ts.size(); at += chunkSize) {
        std::size_t size = std::min(chunkSize, ts.size() - at);
        for (auto& frame : demuxer.feed(ByteView(ts).subspan(at, size))) {
            onFrame(frame);
            ++frames;
        }
    }
    return frames;
}

void setRates(benchmark::State& state, std::size_t bytes, std::size_t frames) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    state.counters["AU/s"] = benchmark::Counter(static_cast<double>(state.iterations() * frames),
                                                benchmark::Counter::kIsRate);
}

// The machine's reference: copying the stream once, in the same chunks.
void BM_CopyStream(benchmark::State& state) {
    const Bytes& ts = stream().ts;
    Bytes copy(ts.size());
    for (auto _ : state) {
        for (std::size_t at = 0; at < ts.size(); at += chunkSize) {
            std::memcpy(copy.data() + at, ts.data() + at, std::min(chunkSize, ts.size() - at));
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ts.size()));
}
BENCHMARK(BM_CopyStream)->Unit(benchmark::kMillisecond);

// The same copy into a destination larger than every cache, walked through in turn.
void BM_CopyStreamDram(benchmark::State& state) {
    const Bytes& ts = stream().ts;
    DramDestination copy;
    for (auto _ : state) {
        for (std::size_t at = 0; at < ts.size(); at += chunkSize) {
            copy.copy(ts.data() + at, std::min(chunkSize, ts.size() - at));
        }
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ts.size()));
}
BENCHMARK(BM_CopyStreamDram)->Unit(benchmark::kMillisecond);

void BM_TSDemuxerFeed(benchmark::State& state) {
    const Bytes& ts = stream().ts;
    std::size_t frames = 0;
    for (auto _ : state) {
        frames = demuxInChunks(
            ts, [](TSDemuxer::Frame& frame) { benchmark::DoNotOptimize(frame.data.data()); });
    }
    setRates(state, ts.size(), frames);
}
BENCHMARK(BM_TSDemuxerFeed)->Unit(benchmark::kMillisecond);

struct MemoryInput {
    const Bytes* bytes;
    std::size_t at = 0;
};

int readMemory(void* opaque, std::uint8_t* buffer, int size) {
    auto* input = static_cast<MemoryInput*>(opaque);
    std::size_t left = input->bytes->size() - input->at;
    if (left == 0) return AVERROR_EOF;
    std::size_t take = std::min(left, static_cast<std::size_t>(size));
    std::memcpy(buffer, input->bytes->data() + input->at, take);
    input->at += take;
    return static_cast<int>(take);
}

// libavformat's MPEG-TS demultiplexer over the same bytes through a custom I/O context.
// `parse` keeps its default H.264 parser (packets re-cut into access units); without it the
// packets are the PES payloads, the same work the demultiplexer above does.
std::size_t libavformatDemux(const Bytes& ts, bool parse) {
    MemoryInput input{&ts};
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(chunkSize));
    AVIOContext* io =
        avio_alloc_context(buffer, chunkSize, 0, &input, readMemory, nullptr, nullptr);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (!parse) format->flags |= AVFMT_FLAG_NOPARSE | AVFMT_FLAG_NOFILLIN;
    std::size_t packets = 0;
    if (avformat_open_input(&format, nullptr, av_find_input_format("mpegts"), nullptr) == 0) {
        AVPacket* packet = av_packet_alloc();
        while (av_read_frame(format, packet) >= 0) {
            benchmark::DoNotOptimize(packet->data);
            ++packets;
            av_packet_unref(packet);
        }
        av_packet_free(&packet);
        avformat_close_input(&format);
    } else {
        avformat_free_context(format);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    return packets;
}

void BM_LibavformatDemux(benchmark::State& state) {
    const Bytes& ts = stream().ts;
    av_log_set_level(AV_LOG_QUIET);
    std::size_t packets = 0;
    for (auto _ : state) packets = libavformatDemux(ts, state.range(0) != 0);
    setRates(state, ts.size(), packets);
}
BENCHMARK(BM_LibavformatDemux)->ArgName("parse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The like-for-like factor: libavformat without its parser, then the demultiplexer, on the
// same bytes in every iteration; `x_libavformat_noparse` is libavformat's time over ours.
void BM_TSDemuxerVsLibavformat(benchmark::State& state) {
    const Bytes& ts = stream().ts;
    av_log_set_level(AV_LOG_QUIET);
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{};
    Clock::duration theirs{};
    for (auto _ : state) {
        const auto started = Clock::now();
        benchmark::DoNotOptimize(libavformatDemux(ts, false));
        const auto between = Clock::now();
        benchmark::DoNotOptimize(demuxInChunks(
            ts, [](TSDemuxer::Frame& frame) { benchmark::DoNotOptimize(frame.data.data()); }));
        ours += Clock::now() - between;
        theirs += between - started;
    }
    state.counters["x_libavformat_noparse"] =
        std::chrono::duration<double>(theirs) / std::chrono::duration<double>(ours);
}
BENCHMARK(BM_TSDemuxerVsLibavformat)->Unit(benchmark::kMillisecond);

// A copy of the renderer's steps on every frame, without its key-frame cache and its queue:
// one split into NAL units; parameter sets, delimiters and filler set aside (comparing the
// few bytes of a parameter set with the last one costs nothing next to this); the other units
// packaged with 4-byte big-endian lengths into a new buffer of exactly their size, made for
// the frame.
class SamplePackager {
  public:
    Bytes package(const TSDemuxer::Frame& frame) {
        kept_.clear();
        for (ByteView nal : H264::splitAnnexB(frame.data)) {
            const std::uint8_t type = H264::nalType(nal);
            const bool picture = type != H264::sps && type != H264::pps &&
                                 type != H264::accessUnitDelimiter && type != H264::fillerData;
            if (picture) kept_.push_back(nal);
        }
        return H264::toLengthPrefixed(kept_);
    }

  private:
    std::vector<ByteView> kept_;  // reused between frames
};

void BM_DemuxSplitAndPackage(benchmark::State& state) {
    const Bytes& ts = stream().ts;
    std::size_t frames = 0;
    for (auto _ : state) {
        SamplePackager packager;
        frames = demuxInChunks(ts, [&](TSDemuxer::Frame& frame) {
            Bytes sample = packager.package(frame);
            benchmark::DoNotOptimize(sample.data());
        });
    }
    setRates(state, ts.size(), frames);
}
BENCHMARK(BM_DemuxSplitAndPackage)->Unit(benchmark::kMillisecond);

void BM_SplitAnnexB(benchmark::State& state) {
    const auto& units = stream().units;
    std::size_t bytes = 0;
    for (const auto& unit : units) bytes += unit.size();
    for (auto _ : state) {
        for (const auto& unit : units) benchmark::DoNotOptimize(H264::splitAnnexB(unit).data());
    }
    setRates(state, bytes, units.size());
}
BENCHMARK(BM_SplitAnnexB)->Unit(benchmark::kMillisecond);

void BM_TSMuxerMux(benchmark::State& state) {
    const Stream& s = stream();
    std::size_t bytes = 0;
    for (const auto& unit : s.units) bytes += unit.size();
    for (auto _ : state) {
        TSMuxer muxer;
        for (std::size_t i = 0; i < s.units.size(); ++i) {
            Bytes out = muxer.mux(s.units[i], i * 1500, s.keyframes[i]);
            benchmark::DoNotOptimize(out.data());
        }
    }
    setRates(state, bytes, s.units.size());
}
BENCHMARK(BM_TSMuxerMux)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sonorvale
