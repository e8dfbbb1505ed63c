/*
 * Stores events in the order they are added and renders them as text for comparison. The
 * connection's queue adds events while the test thread waits or reads, so the list is touched only
 * under the mutex, and each addition wakes the waiters to look again. Readers get copies, which
 * later events do not change.
 */
#include "tests/integration/connection/support/event_log.hpp"

namespace sonorvale::testing {

namespace {

// There is no catch-all overload, so an event type added to the variant needs its own overload
// here before std::visit compiles.
struct Describer {
    std::string operator()(const ConnectionEvents::Connected& e) const {
        return "connected: " + e.host;
    }
    std::string operator()(const ConnectionEvents::Start& e) const {
        return "start: " + e.info.toJson().dump();
    }
    // Only the size is shown: a payload of 100,000 bytes gives "frame: 100000 bytes".
    std::string operator()(const ConnectionEvents::Frame& e) const {
        return "frame: " + std::to_string(e.payload.size()) + " bytes";
    }
    std::string operator()(const ConnectionEvents::DisplayMode& e) const {
        return "displayMode: " + e.mode;
    }
    std::string operator()(const ConnectionEvents::Power& e) const { return "power: " + e.command; }
    std::string operator()(const ConnectionEvents::OpenUrl& e) const { return "openUrl: " + e.url; }
    std::string operator()(const ConnectionEvents::Remind& e) const { return "remind: " + e.text; }
    std::string operator()(const ConnectionEvents::FileReceived& e) const {
        return "fileReceived: " + e.fileName + (e.isImage ? " (image)" : "");
    }
    std::string operator()(const ConnectionEvents::UpdateReceived& e) const {
        return "updateReceived: " + e.manifest.LatestVersion;
    }
    std::string operator()(const ConnectionEvents::TrustRequired& e) const {
        return "trustRequired: " + e.text;
    }
    std::string operator()(const ConnectionEvents::PairRequested& e) const {
        return "pairRequested: " + e.request.pairId;
    }
    std::string operator()(const ConnectionEvents::Note& e) const { return "note: " + e.text; }
    // An end without a reason reads "disconnected: (none)".
    std::string operator()(const ConnectionEvents::Disconnected& e) const {
        return "disconnected: " + e.reason.value_or("(none)");
    }
    std::string operator()(const ConnectionEvents::Stop&) const { return "stop"; }
    std::string operator()(const ConnectionEvents::HandCleared&) const { return "handCleared"; }
};

}  // namespace

std::string describe(const StudentConnection::Event& event) {
    return std::visit(Describer{}, event);
}

std::vector<std::string> EventLog::described() {
    std::vector<std::string> lines;
    // events() takes the lock and returns a copy, so the rendering runs unlocked. Holding mutex_
    // around this call would deadlock, as the mutex is not recursive.
    for (const auto& event : events()) lines.push_back(describe(event));
    return lines;
}

void EventLog::add(Event event) {
    {
        std::lock_guard lock(mutex_);
        events_.push_back(std::move(event));
    }
    // Notified after the lock is released, so a woken waiter can take it at once; all are woken
    // because they may wait for different types.
    changed_.notify_all();
}

std::vector<EventLog::Event> EventLog::events() {
    std::lock_guard lock(mutex_);
    return events_;
}

}  // namespace sonorvale::testing
