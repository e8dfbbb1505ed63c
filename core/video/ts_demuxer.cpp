#include "core/video/ts_demuxer.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "core/video/mpegts.hpp"

namespace sonorvale {
namespace {

using MPEGTS::packetSize;
// A sync byte is trusted without looking further only in the last whole packet of the input.
constexpr std::size_t confirmSpan = 2 * packetSize;
// PES header bytes up to and including both time stamps.
constexpr std::size_t timestampsEnd = 19;
// The header bits that tell a continuation without adaptation field on a given PID: the sync
// byte, payload_unit_start_indicator and PID, and adaptation_field_control.
constexpr std::uint32_t continuationMask =
    std::bit_cast<std::uint32_t>(std::array<std::uint8_t, 4>{0xFF, 0x5F, 0xFF, 0x30});

bool isStartCode(const std::uint8_t* bytes) {
    return bytes[0] == 0x00 && bytes[1] == 0x00 && bytes[2] == 0x01;
}

std::uint16_t readPID(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(((bytes[0] & 0x1F) << 8) | bytes[1]);
}

std::int64_t sectionEnd(const std::uint8_t* packet, std::int64_t table, std::int64_t to) {
    std::int64_t sectionLength = ((packet[table + 1] & 0x0F) << 8) | packet[table + 2];
    return std::min(to, table + 3 + sectionLength - 4);  // the CRC_32 is not an entry
}

}  // namespace

std::vector<TSDemuxer::Frame> TSDemuxer::feed(ByteView data) {
    std::vector<Frame> frames;
    if (buffer_.empty()) {
        std::size_t used = consume(data.data(), data.size(), data.size(), 0, frames);
        buffer_.assign(data.begin() + static_cast<std::ptrdiff_t>(used), data.end());
    } else if (data.size() <= confirmSpan) {
        buffer_.insert(buffer_.end(), data.begin(), data.end());
        std::size_t used = consume(buffer_.data(), buffer_.size(), buffer_.size(), 0, frames);
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(used));
    } else {
        // Joins the buffered tail with just enough of the new chunk to handle every packet
        // that starts in the tail, then reads the rest of the chunk where it lies.
        std::size_t tail = buffer_.size();
        buffer_.insert(buffer_.end(), data.begin(), data.begin() + confirmSpan);
        std::size_t used =
            consume(buffer_.data(), buffer_.size(), tail, data.size() - confirmSpan, frames);
        std::size_t at = used - tail;
        at += consume(data.data() + at, data.size() - at, data.size() - at, 0, frames);
        buffer_.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
    }
    return frames;
}

// Handles the packets that start before `limit` in bytes[0, size); `more` counts input bytes
// that follow `size` elsewhere, so that the confirmation rule sees the whole input.
std::size_t TSDemuxer::consume(const std::uint8_t* bytes, std::size_t size, std::size_t limit,
                               std::size_t more, std::vector<Frame>& frames) {
    std::size_t i = 0;
    while (i < limit && size - i >= packetSize) {
        if (bytes[i] != MPEGTS::syncByte) {
            std::size_t end = std::min(limit, size - packetSize + 1);
            const void* sync = std::memchr(bytes + i, MPEGTS::syncByte, end - i);
            i = sync ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(sync) - bytes)
                     : end;
            continue;
        }
        if (size - i + more < confirmSpan || bytes[i + packetSize] == MPEGTS::syncByte) {
            handlePacket(bytes + i, frames);
            i += packetSize;
        } else {
            ++i;
        }
    }
    return i;
}

void TSDemuxer::reset() {
    buffer_.clear();
    pmtPID_.reset();
    videoPID_.reset();
    updateContinuationHeader();
    clearPES();
    payload_.shrink_to_fit();
    pesExpected_ = 0;
    lastUnboundedSize_ = 0;
    largestUnboundedSize_ = 0;
}

std::uint64_t TSDemuxer::readTS(const std::uint8_t* bytes, std::size_t at) {
    const std::uint8_t* b = bytes + at;
    return (static_cast<std::uint64_t>((b[0] >> 1) & 0x07) << 30) |
           (static_cast<std::uint64_t>(b[1]) << 22) |
           (static_cast<std::uint64_t>(b[2] >> 1) << 15) | (static_cast<std::uint64_t>(b[3]) << 7) |
           static_cast<std::uint64_t>(b[4] >> 1);
}

// The common packet, a continuation on the video PID without adaptation field in the middle
// of a payload, is recognised by its header word and appended at once.
inline void TSDemuxer::handlePacket(const std::uint8_t* packet, std::vector<Frame>& frames) {
    std::uint32_t header = 0;
    std::memcpy(&header, packet, sizeof header);
    constexpr std::size_t wholePayload = packetSize - 4;
    if ((header & continuationMask) == continuationHeader_ && inBody_ &&
        pesHeld_ + wholePayload <= bodyLimit_) {
        pesHeld_ += wholePayload;
        appendPayload(packet + 4, wholePayload);
    } else {
        routePacket(packet, frames);
    }
}

void TSDemuxer::routePacket(const std::uint8_t* packet, std::vector<Frame>& frames) {
    unsigned adaptationFieldControl = (packet[3] >> 4) & 3;
    if (adaptationFieldControl == 0 || adaptationFieldControl == 2) return;  // no payload
    std::size_t start = adaptationFieldControl == 1 ? 4 : 5 + std::size_t{packet[4]};
    if (start > packetSize) return;

    std::uint16_t pid = readPID(packet + 1);
    bool unitStart = (packet[1] & 0x40) != 0;
    const std::uint8_t* payload = packet + start;
    std::size_t size = packetSize - start;

    if (pid == 0) {
        if (unitStart && size > 0) parsePAT(packet, start, packetSize);
        return;
    }
    if (pmtPID_ && pid == *pmtPID_) {
        if (unitStart && size > 0) parsePMT(packet, start, packetSize);
        return;
    }
    if (!videoPID_) {
        bool videoStart =
            unitStart && size >= 4 && isStartCode(payload) && (payload[3] & 0xF0) == 0xE0;
        if (!videoStart) return;
        videoPID_ = pid;
        updateContinuationHeader();
    } else if (pid != *videoPID_) {
        return;
    }
    if (unitStart) {
        startPES(payload, size, frames);
    } else {
        continuePES(payload, size, frames);
    }
}

void TSDemuxer::parsePAT(const std::uint8_t* packet, std::size_t from, std::size_t to) {
    std::int64_t end = static_cast<std::int64_t>(to);
    std::int64_t table = static_cast<std::int64_t>(from) + 1 + packet[from];
    if (end < table + 8 || packet[table] != 0x00) return;
    std::int64_t entriesEnd = sectionEnd(packet, table, end);
    for (std::int64_t entry = table + 8; entry + 4 <= entriesEnd; entry += 4) {
        bool networkPID = packet[entry] == 0 && packet[entry + 1] == 0;
        if (!networkPID) {
            pmtPID_ = readPID(packet + entry + 2);
            updateContinuationHeader();
            return;
        }
    }
}

void TSDemuxer::parsePMT(const std::uint8_t* packet, std::size_t from, std::size_t to) {
    std::int64_t end = static_cast<std::int64_t>(to);
    std::int64_t table = static_cast<std::int64_t>(from) + 1 + packet[from];
    if (end < table + 12 || packet[table] != 0x02) return;
    std::int64_t programInfoLength = ((packet[table + 10] & 0x0F) << 8) | packet[table + 11];
    std::int64_t entriesEnd = sectionEnd(packet, table, end);
    for (std::int64_t entry = table + 12 + programInfoLength; entry + 5 <= entriesEnd;) {
        if (packet[entry] == 0x1B) {  // H.264
            videoPID_ = readPID(packet + entry + 1);
            updateContinuationHeader();
            return;
        }
        entry += 5 + (((packet[entry + 3] & 0x0F) << 8) | packet[entry + 4]);
    }
}

void TSDemuxer::updateContinuationHeader() {
    bool onlyVideo = videoPID_ && *videoPID_ != 0 && pmtPID_ != videoPID_;
    continuationHeader_ = 0;  // matches no packet: its first byte is the sync byte
    if (!onlyVideo) return;
    continuationHeader_ = std::bit_cast<std::uint32_t>(
        std::array<std::uint8_t, 4>{MPEGTS::syncByte, static_cast<std::uint8_t>(*videoPID_ >> 8),
                                    static_cast<std::uint8_t>(*videoPID_ & 0xFF), 0x10});
}

void TSDemuxer::startPES(const std::uint8_t* payload, std::size_t size,
                         std::vector<Frame>& frames) {
    // The next start closes the previous PES, whether unbounded or short of its length.
    if (inPES_) finishPES(frames);
    if (size == 0) return;
    clearPES();
    inPES_ = true;
    std::int64_t length = size >= 6 ? (payload[4] << 8) | payload[5] : 0;
    pesExpected_ = length != 0 ? length + 6 : 0;
    bodyLimit_ = pesExpected_ > 0 ? static_cast<std::size_t>(pesExpected_) - 1 : maxPESSize;
    appendPES(payload, size);
    if (pesExpected_ > 0 && pesHeld_ >= static_cast<std::size_t>(pesExpected_)) finishPES(frames);
}

void TSDemuxer::continuePES(const std::uint8_t* payload, std::size_t size,
                            std::vector<Frame>& frames) {
    if (!inPES_) return;
    appendPES(payload, size);
    if (pesHeld_ > maxPESSize) {
        clearPES();
        payload_.shrink_to_fit();  // do not keep 8 MiB for a broken stream
        return;
    }
    if (pesExpected_ > 0 && pesHeld_ >= static_cast<std::size_t>(pesExpected_)) finishPES(frames);
}

void TSDemuxer::appendPES(const std::uint8_t* bytes, std::size_t size) {
    std::size_t first = pesHeld_;  // position of bytes[0] within the PES
    pesHeld_ += size;
    if (!headDone_) {
        fillHead(bytes, size);
        if (!headDone_ && pesHead_.size() < 9) return;
    }
    if (headerEnd_ == 0) return;  // no start code: this PES yields no frame

    std::size_t from = std::max(first, headerEnd_);
    std::size_t to =
        pesExpected_ > 0 ? std::min(pesHeld_, static_cast<std::size_t>(pesExpected_)) : pesHeld_;
    if (from >= to) return;
    appendPayload(bytes + (from - first), to - from);
    inBody_ = headDone_;
}

inline void TSDemuxer::appendPayload(const std::uint8_t* bytes, std::size_t size) {
    std::size_t needed = payloadSize_ + size;
    if (needed > payload_.size()) growPayload(needed);
    std::memcpy(payload_.data() + payloadSize_, bytes, size);
    payloadSize_ = needed;
}

// Room is allocated for a bounded payload's whole size at once; for an unbounded one half as
// much again as the last, and when that is not enough, for the largest so far, so that a key
// frame after smaller frames is moved once rather than at every doubling. Within the
// allocation, the zero-filled length grows a block at a time.
void TSDemuxer::growPayload(std::size_t needed) {
    if (needed > payload_.capacity()) {
        std::size_t room = 0;
        if (pesExpected_ > 0) {
            room = static_cast<std::size_t>(pesExpected_) - headerEnd_;
        } else if (payload_.capacity() == 0) {
            room = lastUnboundedSize_ + lastUnboundedSize_ / 2;
        } else {
            room = std::max(2 * payload_.capacity(),
                            largestUnboundedSize_ + largestUnboundedSize_ / 4);
        }
        payload_.reserve(std::max(needed, std::min(room, maxPESSize)));
    }
    constexpr std::size_t fillBlock = 4096;
    payload_.resize(std::max(needed, std::min(payload_.size() + fillBlock, payload_.capacity())));
}

// Copies the PES's first bytes into `pesHead_`: the whole header once its length is known,
// and never fewer than the 19 bytes that can hold both time stamps.
void TSDemuxer::fillHead(const std::uint8_t* bytes, std::size_t size) {
    std::size_t taken = 0;
    while (taken < size) {
        std::size_t target = pesHead_.size() < 9
                                 ? timestampsEnd
                                 : std::max(timestampsEnd, 9 + std::size_t{pesHead_[8]});
        if (pesHead_.size() >= target) break;
        std::size_t take = std::min(size - taken, target - pesHead_.size());
        pesHead_.insert(pesHead_.end(), bytes + taken, bytes + taken + take);
        taken += take;
    }
    if (pesHead_.size() < 9) return;
    headerEnd_ = isStartCode(pesHead_.data()) ? 9 + std::size_t{pesHead_[8]} : 0;
    headDone_ = pesHead_.size() >= std::max(timestampsEnd, 9 + std::size_t{pesHead_[8]});
}

void TSDemuxer::finishPES(std::vector<Frame>& frames) {
    bool headerComplete = headerEnd_ != 0 && headerEnd_ <= pesHeld_;
    if (headerComplete && payloadSize_ != 0) {
        payload_.resize(payloadSize_);
        Frame frame;
        std::uint8_t flags = pesHead_[7];
        if ((flags & 0x80) && pesHeld_ >= 14) frame.pts = readTS(pesHead_.data(), 9);
        if ((flags & 0x40) && pesHeld_ >= 19) frame.dts = readTS(pesHead_.data(), 14);
        if (pesExpected_ == 0) {
            lastUnboundedSize_ = payload_.size();
            largestUnboundedSize_ = std::max(largestUnboundedSize_, lastUnboundedSize_);
        }
        frame.data = std::move(payload_);
        frames.push_back(std::move(frame));
    }
    clearPES();
}

void TSDemuxer::clearPES() {
    pesHead_.clear();
    headDone_ = false;
    headerEnd_ = 0;
    payload_.clear();
    payloadSize_ = 0;
    pesHeld_ = 0;
    inPES_ = false;
    inBody_ = false;
}

}  // namespace sonorvale
