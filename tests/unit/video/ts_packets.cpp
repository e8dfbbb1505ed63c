/*
 * Builds transport streams from the bottom up. tsPacket makes one packet of exactly 188 bytes, and
 * both packetize, which cuts up a PES from pesPacket, and sectionPacket, which wraps the tables,
 * rely on it for header and stuffing. The functions keep no state between calls, so counters start
 * at 0 again in each. PIDs must fit 13 bits, since higher bits would spill into the flags beside
 * them.
 */
#include "tests/unit/video/ts_packets.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/video/mpegts.hpp"

namespace sonorvale::testing {

Bytes concat(std::initializer_list<ByteView> parts) {
    Bytes out;
    for (ByteView part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes tsPacket(std::uint16_t pid, bool unitStart, ByteView payload, std::uint8_t counter) {
    if (payload.size() > 184) throw std::invalid_argument("payload larger than a packet");
    Bytes packet{0x47, static_cast<std::uint8_t>((unitStart ? 0x40 : 0x00) | (pid >> 8)),
                 static_cast<std::uint8_t>(pid & 0xFF), 0};
    // The gap is filled by the adaptation field, length byte included. A 100-byte payload leaves
    // 84: the length 83, a flags byte and 82 bytes of 0xFF. A gap of 1 is the length byte 0 alone,
    // with no room for flags.
    std::size_t gap = 184 - payload.size();
    if (gap == 0) {
        packet[3] = static_cast<std::uint8_t>(0x10 | (counter & 0x0F));
    } else {
        packet[3] = static_cast<std::uint8_t>(0x30 | (counter & 0x0F));
        packet.push_back(static_cast<std::uint8_t>(gap - 1));
        if (gap >= 2) {
            packet.push_back(0x00);
            packet.insert(packet.end(), gap - 2, 0xFF);
        }
    }
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

Bytes rawPacket(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, ByteView rest) {
    Bytes packet{0x47, b1, b2, b3};
    packet.insert(packet.end(), rest.begin(), rest.end());
    // Also cuts the packet to 188 bytes when more than 184 were given.
    packet.resize(188, 0xFF);
    return packet;
}

// The 33 bits are split into 3, 15 and 15, each group followed by a marker bit of 1. Prefix 2 and
// value 9000 give 0x21 0x00 0x01 0x46 0x51.
Bytes timestampBytes(std::uint8_t prefix, std::uint64_t value) {
    return {static_cast<std::uint8_t>((prefix << 4) | ((value >> 29) & 0x0E) | 1),
            static_cast<std::uint8_t>(value >> 22), static_cast<std::uint8_t>((value >> 14) | 1),
            static_cast<std::uint8_t>(value >> 7), static_cast<std::uint8_t>((value << 1) | 1)};
}

Bytes pesPacket(ByteView payload, std::optional<std::uint64_t> pts,
                std::optional<std::uint64_t> dts, bool bounded, std::uint8_t streamId) {
    Bytes optional;
    std::uint8_t flags = 0;
    if (pts) {
        flags |= 0x80;
        // The prefix tells whether a DTS follows: 3 if so, 2 for a PTS alone. The DTS itself has
        // prefix 1.
        Bytes stamp = timestampBytes(dts ? 3 : 2, *pts);
        optional.insert(optional.end(), stamp.begin(), stamp.end());
    }
    if (dts) {
        flags |= 0x40;
        if (!pts) optional.insert(optional.end(), 5, 0xFF);  // the PTS slot, unused
        Bytes stamp = timestampBytes(1, *dts);
        optional.insert(optional.end(), stamp.begin(), stamp.end());
    }
    // Counts the bytes after the length field: two of flags, the header length, the time stamps
    // and the payload. 100 bytes with a PTS give 3 + 5 + 100 = 108. Only 16 bits are written, so a
    // longer PES must be made unbounded.
    std::size_t length = bounded ? 3 + optional.size() + payload.size() : 0;
    Bytes pes{0x00,
              0x00,
              0x01,
              streamId,
              static_cast<std::uint8_t>(length >> 8),
              static_cast<std::uint8_t>(length & 0xFF),
              0x80,
              flags,
              static_cast<std::uint8_t>(optional.size())};
    pes.insert(pes.end(), optional.begin(), optional.end());
    pes.insert(pes.end(), payload.begin(), payload.end());
    return pes;
}

// A PES of 400 bytes becomes payloads of 184, 184 and 32, the last one stuffed; an empty PES gives
// no packets. The counter may pass 15, as tsPacket keeps its low four bits.
Bytes packetize(std::uint16_t pid, ByteView pes) {
    Bytes out;
    std::uint8_t counter = 0;
    for (std::size_t at = 0; at < pes.size(); at += 184) {
        std::size_t take = std::min<std::size_t>(184, pes.size() - at);
        Bytes packet = tsPacket(pid, at == 0, pes.subspan(at, take), counter++);
        out.insert(out.end(), packet.begin(), packet.end());
    }
    return out;
}

namespace {

Bytes sectionPacket(std::uint16_t pid, Bytes section) {
    std::uint32_t crc = MPEGTS::crc32(section);
    // The CRC goes in with its high byte first, which makes the CRC over the section and these
    // four bytes zero.
    for (int shift = 24; shift >= 0; shift -= 8)
        section.push_back(static_cast<std::uint8_t>(crc >> shift));
    Bytes payload{0x00};  // pointer_field
    payload.insert(payload.end(), section.begin(), section.end());
    // A payload of exactly 184 bytes keeps tsPacket from adding an adaptation field. The section
    // with its CRC must fit 183 bytes, or its end is cut off here.
    payload.resize(184, 0xFF);
    return tsPacket(pid, true, payload);
}

}  // namespace

Bytes patPacket(std::uint16_t pmtPID, bool withNetworkEntry) {
    Bytes entries;
    // Program number 0 names the network PID, here 0x10, and not a PMT, so a reader has to pass
    // over it.
    if (withNetworkEntry) entries = {0x00, 0x00, 0xE0, 0x10};
    entries.insert(entries.end(), {0x00, 0x01, static_cast<std::uint8_t>(0xE0 | (pmtPID >> 8)),
                                   static_cast<std::uint8_t>(pmtPID & 0xFF)});
    // Five header bytes after the length field, the entries and the CRC: 13 for one program, 17
    // with the network entry.
    std::size_t length = 5 + entries.size() + 4;
    Bytes section{0x00,
                  static_cast<std::uint8_t>(0xB0 | (length >> 8)),
                  static_cast<std::uint8_t>(length & 0xFF),
                  0x00,
                  0x01,
                  0xC1,
                  0x00,
                  0x00};
    section.insert(section.end(), entries.begin(), entries.end());
    return sectionPacket(0, section);
}

Bytes pmtPacket(std::uint16_t pmtPID,
                const std::vector<std::pair<std::uint8_t, std::uint16_t>>& streams) {
    Bytes entries;
    for (auto [type, pid] : streams) {
        entries.insert(entries.end(), {type, static_cast<std::uint8_t>(0xE0 | (pid >> 8)),
                                       static_cast<std::uint8_t>(pid & 0xFF), 0xF0, 0x00});
    }
    // Nine header bytes after the length field, five per stream and the CRC, so 18 for one stream.
    // The PCR PID is 0x100 whatever streams are listed.
    std::size_t length = 9 + entries.size() + 4;
    Bytes section{0x02,
                  static_cast<std::uint8_t>(0xB0 | (length >> 8)),
                  static_cast<std::uint8_t>(length & 0xFF),
                  0x00,
                  0x01,
                  0xC1,
                  0x00,
                  0x00,
                  0xE1,
                  0x00,
                  0xF0,
                  0x00};
    section.insert(section.end(), entries.begin(), entries.end());
    return sectionPacket(pmtPID, section);
}

Bytes pattern(std::size_t count, std::uint8_t seed) {
    Bytes out(count);
    // Seeds up to 156 stay within a byte; higher ones wrap round and bring in 0x00.
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>(seed + i % 100);
    return out;
}

}  // namespace sonorvale::testing
