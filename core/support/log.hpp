#pragma once
// Diagnostics of the core for the system journal: the program installs one sink that routes
// each line into its own logging (Qt categories in the student program); without a sink the
// lines are dropped. Never pass secrets (keys, passwords, pairing codes, proofs).

#include <functional>
#include <string>
#include <string_view>

namespace sonorvale::Log {

// The module a line comes from; each is a logging category of its own in the program.
enum class Area { connection, discovery, video, screens, update, config };
enum class Level { debug, info, warning };

using Sink = std::function<void(Area, Level, std::string_view message)>;

// Replaces the sink. Set once at start-up, before other threads log; lines may then come
// from any thread at once, so the sink must be thread-safe.
void setSink(Sink sink);

void write(Area area, Level level, std::string_view message);
inline void info(Area area, std::string_view message) {
    write(area, Level::info, message);
}
inline void warning(Area area, std::string_view message) {
    write(area, Level::warning, message);
}

}  // namespace sonorvale::Log
