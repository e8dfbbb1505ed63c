#pragma once
// Writes the transport stream the demultiplexer reads: one program, one H.264 stream, one PES
// per access unit, PAT and PMT before every key frame and a PCR in each access unit's first packet.

#include <cstdint>
#include <map>

#include "core/support/bytes.hpp"

namespace sonorvale {

// One muxer per continuous outgoing stream; not thread-safe (one producer drives it).
class TSMuxer {
  public:
    TSMuxer() = default;

    // The PAT packet (PID 0) followed by the PMT packet (PID 0x1000).
    Bytes psi();

    // The packets of one Annex-B access unit presented at `pts90k` (90 kHz); the PES carries
    // the PTS 9000 ticks (100 ms) ahead of the PCR. The result is a multiple of 188 bytes and
    // is allocated once.
    Bytes mux(ByteView accessUnit, std::uint64_t pts90k, bool keyframe);

  private:
    std::uint8_t nextCC(std::uint16_t pid);
    void psiPacket(std::uint16_t pid, ByteView section, std::uint8_t* packet);
    void writePSI(std::uint8_t* out);
    static void timestamp(std::uint8_t prefix, std::uint64_t value, std::uint8_t* out);

    std::map<std::uint16_t, std::uint8_t> cc_;  // next continuity counter per PID
};

}  // namespace sonorvale
