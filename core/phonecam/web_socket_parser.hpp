#pragma once
// Reads the client-to-server frames of one WebSocket connection into messages. Strict and
// bounded: every client frame must be masked, no extension bits are accepted, and no frame or
// reassembled message may exceed `maxMessage`, which is checked from the length field before
// anything is buffered for it. Belongs to one connection; not thread-safe.

#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/phonecam/ws_frame_format.hpp"
#include "core/phonecam/ws_message.hpp"
#include "core/support/bytes.hpp"

namespace sonorvale {

class WebSocketParser {
  public:
    enum class ParseError { unmasked, tooLarge, badOpcode, badControl };

    // A negative limit counts as 0 (only empty frames pass).
    explicit WebSocketParser(std::int64_t maxMessage);

    // Adds received bytes and returns every message they complete, in order. Stops right
    // after a valid close: bytes behind it stay buffered. Any error ends the connection; the
    // buffers are then left as they were at the failing frame.
    std::expected<std::vector<WSMessage>, ParseError> feed(ByteView bytes);

    std::int64_t maxMessage() const { return maxMessage_; }

    // A client frame as a browser sends it: `fin` and the low 4 bits of `opcode` in the first
    // byte, the length with the mask bit, the key, then the payload XOR-ed with the key.
    static Bytes clientFrame(std::uint8_t opcode, ByteView payload, bool fin = true,
                             const WSFrameFormat::MaskKey& mask = {0x37, 0xfa, 0x21, 0x3d});

  private:
    enum class Step { wait, frameDone, closed };

    // Reads the frame at the start of `data`: `wait` while it is incomplete, otherwise the
    // frame is handled and `frameBytes` is its size.
    std::expected<Step, ParseError> readFrame(ByteView data, std::size_t& frameBytes,
                                              std::vector<WSMessage>& messages);
    std::expected<Step, ParseError> handleFrame(std::uint8_t firstByte,
                                                const WSFrameFormat::MaskKey& mask,
                                                ByteView maskedPayload,
                                                std::vector<WSMessage>& messages);
    std::expected<Step, ParseError> handleContinuation(bool fin, const WSFrameFormat::MaskKey& mask,
                                                       ByteView maskedPayload,
                                                       std::vector<WSMessage>& messages);

    // Received bytes not yet parsed.
    Bytes buf_;
    // Payload so far of the fragmented message in progress.
    Bytes fragments_;
    // Opcode (1 text, 2 binary) of the fragmented message in progress.
    std::optional<std::uint8_t> fragmentOpcode_;
    const std::int64_t maxMessage_;
};

}  // namespace sonorvale
