// The phone-camera receive path: masked binary frames (a camera picture each) handed to the
// WebSocketParser, beside a plain memcpy of the same bytes. Unmasking works a word at a time
// and should reach at least a third of the BM_Memcpy rate: BM_Memcpy copies one frame into
// one destination of its size, in cache as the parser's output is, which makes it the
// like-for-like reference; BM_MemcpyDram walks the copies through 64 MiB, larger than any
// cache, and shows what the memory itself moves. BM_Unmask measures unmasking alone, the
// feed benchmarks add what each message costs (its buffers, the message list). Frames
// arrive either one per feed or, as a TLS layer delivers them, in 16 KiB records that cut
// through the frames.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/phonecam/phone_cam_protocol.hpp"
#include "core/phonecam/web_socket_parser.hpp"
#include "core/phonecam/ws_frame_format.hpp"
#include "tests/bench/dram_destination.hpp"

namespace {

using namespace sonorvale;
using bench::DramDestination;

constexpr std::size_t tlsRecordSize = 16'384;

Bytes maskedBinaryFrame(std::size_t payloadSize) {
    Bytes payload(payloadSize);
    for (std::size_t i = 0; i < payloadSize; ++i) payload[i] = static_cast<std::uint8_t>(i * 7);
    return WebSocketParser::clientFrame(2, payload, true, {0x9c, 0x31, 0xe5, 0x07});
}

void BM_FeedWholeFrames(benchmark::State& state) {
    const Bytes frame = maskedBinaryFrame(static_cast<std::size_t>(state.range(0)));
    WebSocketParser parser(PhoneCamProtocol::maxMessageBytes);
    for (auto _ : state) {
        auto messages = parser.feed(frame);
        benchmark::DoNotOptimize(messages->front());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void BM_FeedTlsRecords(benchmark::State& state) {
    const Bytes frame = maskedBinaryFrame(static_cast<std::size_t>(state.range(0)));
    // Enough frames that the records fall at every offset within a frame.
    Bytes stream;
    while (stream.size() < 4 * 1024 * 1024) stream.insert(stream.end(), frame.begin(), frame.end());
    WebSocketParser parser(PhoneCamProtocol::maxMessageBytes);
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < stream.size(); offset += tlsRecordSize) {
            auto messages = parser.feed(
                ByteView(stream).subspan(offset, std::min(tlsRecordSize, stream.size() - offset)));
            benchmark::DoNotOptimize(messages->data());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_Unmask(benchmark::State& state) {
    Bytes payload = maskedBinaryFrame(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        WSFrameFormat::applyMask(payload, payload, {0x9c, 0x31, 0xe5, 0x07});
        benchmark::DoNotOptimize(payload.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size()));
}

void BM_Memcpy(benchmark::State& state) {
    const Bytes frame = maskedBinaryFrame(static_cast<std::size_t>(state.range(0)));
    Bytes copy(frame.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), frame.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void BM_MemcpyDram(benchmark::State& state) {
    const Bytes frame = maskedBinaryFrame(static_cast<std::size_t>(state.range(0)));
    DramDestination destination;
    for (auto _ : state) {
        destination.copy(frame.data(), frame.size());
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

BENCHMARK(BM_FeedWholeFrames)->Arg(1'024)->Arg(65'536);
BENCHMARK(BM_FeedTlsRecords)->Arg(1'024)->Arg(65'536)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unmask)->Arg(1'024)->Arg(65'536);
BENCHMARK(BM_Memcpy)->Arg(1'024)->Arg(65'536);
BENCHMARK(BM_MemcpyDram)->Arg(65'536);

}  // namespace
