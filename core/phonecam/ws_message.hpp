#pragma once
// One complete message from a phone's WebSocket: a text or binary message (reassembled when
// it came in fragments), a ping with its payload, a pong, or the peer's close.

#include <string>
#include <variant>

#include "core/support/bytes.hpp"

namespace sonorvale {

struct WSMessage {
    struct Text {
        std::string text;
        bool operator==(const Text&) const = default;
    };
    struct Binary {
        Bytes bytes;
        bool operator==(const Binary&) const = default;
    };
    struct Ping {
        Bytes payload;
        bool operator==(const Ping&) const = default;
    };
    struct Pong {
        bool operator==(const Pong&) const = default;
    };
    struct Close {
        bool operator==(const Close&) const = default;
    };

    std::variant<Text, Binary, Ping, Pong, Close> value;

    bool operator==(const WSMessage&) const = default;
};

}  // namespace sonorvale
