/*
 * Keeps the sink in a function-local static, so it is constructed at first use, even during static
 * initialisation.
 */
#include "core/support/log.hpp"

namespace sonorvale::Log {

namespace {

Sink& installedSink() {
    static Sink sink;
    return sink;
}

}  // namespace

void setSink(Sink sink) {
    installedSink() = std::move(sink);
}

void write(Area area, Level level, std::string_view message) {
    if (const Sink& sink = installedSink()) sink(area, level, message);
}

}  // namespace sonorvale::Log
