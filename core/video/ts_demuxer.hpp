#pragma once
// Turns the teacher's MPEG-2 transport stream, delivered in chunks of any size, into the PES
// payloads (H.264 access units) of its one video stream, with their 90 kHz time stamps.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/support/bytes.hpp"

namespace sonorvale {

// Forgiving by design: no CRC, continuity or version checks; packets it cannot use are
// skipped, never reported. Not thread-safe: one owner calls feed and reset on one queue.
class TSDemuxer {
  public:
    // One demultiplexed PES packet of the video stream.
    struct Frame {
        Bytes data;  // the PES payload, cut at the PES length when one is given
        std::optional<std::uint64_t> pts;
        std::optional<std::uint64_t> dts;

        bool operator==(const Frame&) const = default;
    };

    // A PES larger than this is dropped.
    static constexpr std::size_t maxPESSize = 8 * 1024 * 1024;

    TSDemuxer() = default;

    // Consumes every whole packet of the input so far and returns the frames completed by
    // this call, in order. Each frame's data is written once, straight from the packets, and
    // handed over by move. Less than one packet of input stays buffered for the next call.
    std::vector<Frame> feed(ByteView data);

    // Forgets everything, so that the next stream is learned from scratch.
    void reset();

    // A 33-bit PES time stamp from the five bytes at `at` (marker bits ignored).
    static std::uint64_t readTS(const std::uint8_t* bytes, std::size_t at);

  private:
    std::size_t consume(const std::uint8_t* bytes, std::size_t size, std::size_t limit,
                        std::size_t more, std::vector<Frame>& frames);
    // The two steps every packet takes are inline: defined in the source, used only there.
    inline void handlePacket(const std::uint8_t* packet, std::vector<Frame>& frames);
    void routePacket(const std::uint8_t* packet, std::vector<Frame>& frames);
    void parsePAT(const std::uint8_t* packet, std::size_t from, std::size_t to);
    void parsePMT(const std::uint8_t* packet, std::size_t from, std::size_t to);
    void updateContinuationHeader();
    void startPES(const std::uint8_t* payload, std::size_t size, std::vector<Frame>& frames);
    void continuePES(const std::uint8_t* payload, std::size_t size, std::vector<Frame>& frames);
    void appendPES(const std::uint8_t* bytes, std::size_t size);
    inline void appendPayload(const std::uint8_t* bytes, std::size_t size);
    void growPayload(std::size_t needed);
    void finishPES(std::vector<Frame>& frames);
    void fillHead(const std::uint8_t* bytes, std::size_t size);
    void clearPES();

    Bytes buffer_;  // input not yet consumed; fewer than 188 bytes between calls
    std::optional<std::uint16_t> pmtPID_;
    std::optional<std::uint16_t> videoPID_;
    // The first four bytes, under a mask, of a video continuation without adaptation field,
    // when a packet on the video PID can only be video (the PID is neither the PAT's nor the
    // PMT's); 0 otherwise. One comparison then recognises the common packet.
    std::uint32_t continuationHeader_ = 0;
    // The PES being assembled is kept in two parts so that its payload is copied only once:
    // `pesHead_` holds its first bytes (the header, and at least 19 bytes for the time stamps,
    // capacity kept between packets), `payload_` the bytes after the header, which become the
    // frame's data. `pesHeld_` counts every byte that arrived for this PES.
    Bytes pesHead_;
    // Its first `payloadSize_` bytes are the payload so far; it is kept longer, zero-filled,
    // so that appending a packet is one plain copy, and cut to the payload when it is handed
    // over.
    Bytes payload_;
    std::size_t payloadSize_ = 0;
    std::size_t pesHeld_ = 0;
    bool headDone_ = false;         // `pesHead_` holds all it needs
    std::size_t headerEnd_ = 0;     // 9 + PES_header_data_length once known; 0 without a start code
    std::int64_t pesExpected_ = 0;  // PES_packet_length + 6, or 0 when unbounded
    bool inPES_ = false;
    // Every further byte of this PES up to `bodyLimit_` held bytes belongs to `payload_`, and
    // neither ends the PES nor overflows it: such a packet is appended without further checks.
    bool inBody_ = false;
    std::size_t bodyLimit_ = 0;
    std::size_t lastUnboundedSize_ = 0;     // sizes the next unbounded payload's first allocation
    std::size_t largestUnboundedSize_ = 0;  // sizes its growth, so a key frame regrows once
};

}  // namespace sonorvale
