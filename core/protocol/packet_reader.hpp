#pragma once
// Cuts the received session stream into packets. Owned by one connection and used only on
// its queue: every received block is fed, then `next` is called until it yields nothing.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

#include "core/protocol/packet.hpp"
#include "core/protocol/packet_error.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/support/bytes.hpp"

namespace sonorvale {

class PacketReader {
  public:
    // The payload limit until the handshake has succeeded (64 KiB).
    static constexpr std::int64_t handshakeMaxPayload = 65'536;

    explicit PacketReader(std::int64_t maxPayload = ProtocolInfo::maxPayload)
        : maxPayload_(maxPayload) {}

    void feed(ByteView bytes);

    // The next complete packet, nullopt while more bytes are needed, or the framing error
    // that ends the connection (the reader is not used after one). A length above the limit
    // is reported before the type is looked at; an unknown type fails at once unless
    // skipping is on, in which case the frame is dropped once it has fully arrived.
    std::expected<std::optional<Packet>, PacketError> next();

    std::int64_t maxPayload() const { return maxPayload_; }
    void setMaxPayload(std::int64_t maxPayload) { maxPayload_ = maxPayload; }
    bool skipUnknownTypes() const { return skipUnknownTypes_; }
    void setSkipUnknownTypes(bool skip) { skipUnknownTypes_ = skip; }

    // Bytes received and not yet consumed.
    std::size_t bufferedBytes() const { return buffer_.size() - readOffset_; }

  private:
    static constexpr std::size_t headerSize = 5;

    // Drops the consumed prefix when it is at least as large as what is left, so each byte
    // is moved a bounded number of times however the stream is cut into blocks.
    void compact();

    Bytes buffer_;
    std::size_t readOffset_ = 0;
    std::int64_t maxPayload_;
    bool skipUnknownTypes_ = false;
};

}  // namespace sonorvale
