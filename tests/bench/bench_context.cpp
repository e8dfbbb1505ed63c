// Linked into every benchmark program: its output says how the measured code was built, and
// that the "Library was built as DEBUG" warning Google Benchmark prints concerns only the
// distribution's build of the benchmark library itself (made without NDEBUG), whose
// timing loop runs around the measured code, not the code measured.

#include <benchmark/benchmark.h>

namespace {

const bool contextAdded = [] {
    benchmark::AddCustomContext("measured_code_build", SONORVALE_BENCH_BUILD_TYPE);
    benchmark::AddCustomContext(
        "debug_warning", "a DEBUG warning below refers to the Google Benchmark library only");
    return true;
}();

}  // namespace
