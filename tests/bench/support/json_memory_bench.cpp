// Memory for reading JSON from outside: the peak of heap bytes in use while one text of about
// 1 MB is parsed (counter `peak_per_byte`, the peak divided by the text's size), for the
// shapes that cost the most per byte, and for nesting past the 64-level limit, which is
// refused before it costs anything. Replaces the global allocator to count.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/support/json_fields.hpp"

namespace {

std::atomic<std::size_t> inUse = 0;
std::atomic<std::size_t> peak = 0;

void* allocate(std::size_t size) {
    // The size is kept in front of the block so that delete can count it down.
    auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
    if (!block) throw std::bad_alloc();
    *block = size;
    std::size_t now = inUse.fetch_add(size) + size;
    std::size_t seen = peak.load();
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void release(void* pointer) noexcept {
    if (!pointer) return;
    auto* block =
        reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
    inUse.fetch_sub(*block);
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return allocate(size);
}
void* operator new[](std::size_t size) {
    return allocate(size);
}
void operator delete(void* pointer) noexcept {
    release(pointer);
}
void operator delete[](void* pointer) noexcept {
    release(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    release(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    release(pointer);
}

namespace {

using namespace sonorvale;

constexpr std::size_t textSize = 1 << 20;

// Repeats `item` (followed by a comma) inside one array until the text has about 1 MB.
std::string arrayOf(const std::string& item) {
    std::string text = "[";
    while (text.size() + item.size() + 2 < textSize) text += item + ",";
    text += item + "]";
    return text;
}

std::string objectWithShortKeys() {
    std::string text = "{";
    for (std::size_t n = 0; text.size() < textSize; ++n) text += "\"" + std::to_string(n) + "\":0,";
    text.back() = '}';
    return text;
}

std::string nestedArrays(std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

void measure(benchmark::State& state, const std::string& text, bool accepted) {
    std::size_t highest = 0;
    for (auto _ : state) {
        const std::size_t before = inUse.load();
        peak = before;
        auto parsed = JsonFields::parse(text);
        if (parsed.has_value() != accepted) state.SkipWithError("unexpected outcome");
        benchmark::DoNotOptimize(parsed);
        highest = std::max(highest, peak.load() - before);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
    state.counters["peak_bytes"] = static_cast<double>(highest);
    state.counters["peak_per_byte"] =
        static_cast<double>(highest) / static_cast<double>(text.size());
}

void BM_FlatArrayOfDigits(benchmark::State& state) {
    measure(state, arrayOf("0"), true);
}
void BM_ArrayOfEmptyArrays(benchmark::State& state) {
    measure(state, arrayOf("[]"), true);
}
void BM_ArrayOfEmptyObjects(benchmark::State& state) {
    measure(state, arrayOf("{}"), true);
}
void BM_ArrayOfShortStrings(benchmark::State& state) {
    measure(state, arrayOf("\"\""), true);
}
void BM_ObjectWithShortKeys(benchmark::State& state) {
    measure(state, objectWithShortKeys(), true);
}
void BM_Nesting64LevelsRepeated(benchmark::State& state) {
    measure(state, arrayOf(nestedArrays(63)), true);
}
void BM_OneLongString(benchmark::State& state) {
    measure(state, "\"" + std::string(textSize - 2, 'x') + "\"", true);
}
// 8 MB of nested arrays, four million levels deep.
void BM_NestingPastTheLimit(benchmark::State& state) {
    measure(state, nestedArrays(4 << 20), false);
}

BENCHMARK(BM_FlatArrayOfDigits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayOfEmptyArrays)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayOfEmptyObjects)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrayOfShortStrings)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ObjectWithShortKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Nesting64LevelsRepeated)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneLongString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestingPastTheLimit)->Unit(benchmark::kMillisecond);

}  // namespace
