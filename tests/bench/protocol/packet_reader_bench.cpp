// The receive path's cost: a stream of `frame` packets handed to the PacketReader in
// 262,144-byte blocks, as the TLS layer delivers them, beside a plain memcpy of the same
// blocks. The reader should reach at least half the BM_Memcpy rate for 40 KB payloads:
// BM_Memcpy copies every block into one cache-sized destination, as the reader copies into
// its block buffer and payloads that reuse freed memory, so that is the like-for-like
// reference. BM_MemcpyDram copies into a destination of 64 MiB, larger than any cache, and
// so shows what the memory itself moves.
#include <benchmark/benchmark.h>

#include <cstring>

#include "core/protocol/packet.hpp"
#include "core/protocol/packet_reader.hpp"
#include "tests/bench/dram_destination.hpp"

namespace {

using namespace sonorvale;
using bench::DramDestination;

constexpr std::size_t blockSize = 262'144;
constexpr std::size_t streamSize = 16 * 1024 * 1024;

Bytes frameStream(std::size_t payloadSize) {
    Bytes stream;
    stream.reserve(streamSize + payloadSize + 5);
    Packet packet{PacketType::frame, Bytes(payloadSize)};
    for (std::size_t i = 0; i < payloadSize; ++i) packet.payload[i] = static_cast<std::uint8_t>(i);
    const Bytes wire = packet.encoded();
    while (stream.size() < streamSize) stream.insert(stream.end(), wire.begin(), wire.end());
    return stream;
}

void BM_PacketReader(benchmark::State& state) {
    const Bytes stream = frameStream(static_cast<std::size_t>(state.range(0)));
    std::size_t packets = 0;
    for (auto _ : state) {
        PacketReader reader;
        for (std::size_t offset = 0; offset < stream.size(); offset += blockSize) {
            reader.feed(
                ByteView(stream).subspan(offset, std::min(blockSize, stream.size() - offset)));
            while (true) {
                auto packet = reader.next();
                if (!packet || !*packet) break;
                benchmark::DoNotOptimize((*packet)->payload.data());
                ++packets;
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
    state.counters["packets"] =
        benchmark::Counter(static_cast<double>(packets), benchmark::Counter::kIsRate);
}

void BM_Memcpy(benchmark::State& state) {
    const Bytes stream = frameStream(static_cast<std::size_t>(state.range(0)));
    Bytes block(blockSize);
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < stream.size(); offset += blockSize) {
            const std::size_t size = std::min(blockSize, stream.size() - offset);
            std::memcpy(block.data(), stream.data() + offset, size);
            benchmark::DoNotOptimize(block.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

void BM_MemcpyDram(benchmark::State& state) {
    const Bytes stream = frameStream(static_cast<std::size_t>(state.range(0)));
    DramDestination destination;
    for (auto _ : state) {
        for (std::size_t offset = 0; offset < stream.size(); offset += blockSize) {
            destination.copy(stream.data() + offset, std::min(blockSize, stream.size() - offset));
            benchmark::DoNotOptimize(destination.data());
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}

BENCHMARK(BM_PacketReader)->Arg(2'048)->Arg(40'960)->Arg(409'600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(2'048)->Arg(40'960)->Arg(409'600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyDram)->Arg(40'960)->Unit(benchmark::kMillisecond);

}  // namespace
