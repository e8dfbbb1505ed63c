/*
 * Cuts a client's byte stream into WebSocket frames, unmasks them and joins fragments into
 * messages. feed calls readFrame until a frame is incomplete, fails or closes the connection;
 * readFrame checks the header and sizes, then handleFrame acts on the opcode and passes
 * continuations to handleContinuation. Two kinds of state last between calls: unparsed bytes in
 * buf_, and the message in progress in fragments_ with fragmentOpcode_. Control frames leave the
 * second untouched, so they may arrive between fragments.
 */
#include "core/phonecam/web_socket_parser.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>

#include "core/support/text.hpp"

namespace sonorvale {

namespace {

constexpr std::uint8_t opContinuation = 0;
constexpr std::uint8_t opText = 1;
constexpr std::uint8_t opBinary = 2;
constexpr std::uint8_t opClose = 8;
constexpr std::uint8_t opPing = 9;
constexpr std::uint8_t opPong = 10;

// finBit belongs to the first header byte and maskBit to the second, which is why two constants
// share a value.
constexpr std::uint8_t finBit = 0x80;
constexpr std::uint8_t reservedBits = 0x70;
constexpr std::uint8_t maskBit = 0x80;
constexpr std::size_t maskBytes = 4;
constexpr std::size_t maxControlPayload = 125;

// The largest limit honoured: a frame of that size plus its header, or two such payloads
// added together, still fit in a size_t and a uint64_t.
constexpr std::int64_t largestLimit = static_cast<std::int64_t>(std::min<std::uint64_t>(
    std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::size_t>::max() / 2));

// Status codes a peer may send: the defined ones apart from 1004-1006, which are reserved
// or only for local use, plus the registered and private ranges.
bool isValidCloseCode(unsigned code) {
    return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
           (code >= 3000 && code <= 4999);
}

// Takes at most 8 bytes, the width of the result; 0x01 0x00 gives 256.
std::uint64_t bigEndian(ByteView bytes) {
    std::uint64_t value = 0;
    for (std::uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

// Unmasks into a zero-filled buffer rather than copying and unmasking in place, so the frame
// is read once (the fill only writes).
Bytes unmasked(ByteView masked, const WSFrameFormat::MaskKey& mask) {
    Bytes bytes(masked.size());
    WSFrameFormat::applyMask(masked, bytes, mask);
    return bytes;
}

}  // namespace

WebSocketParser::WebSocketParser(std::int64_t maxMessage)
    : maxMessage_(std::clamp<std::int64_t>(maxMessage, 0, largestLimit)) {}

std::expected<std::vector<WSMessage>, WebSocketParser::ParseError> WebSocketParser::feed(
    ByteView bytes) {
    // With nothing waiting, frames are read straight from the caller's bytes, so the payload
    // of a whole frame is copied only into its message.
    const bool buffered = !buf_.empty();
    // Must happen before `data` is made, since growing buf_ can move its storage. Nothing in the
    // loop may change buf_ either, because `data` and the payload views point into it.
    if (buffered) buf_.insert(buf_.end(), bytes.begin(), bytes.end());
    const ByteView data = buffered ? ByteView(buf_) : bytes;

    std::vector<WSMessage> messages;
    std::size_t used = 0;
    std::expected<Step, ParseError> step;
    do {
        std::size_t frameBytes = 0;
        step = readFrame(data.subspan(used), frameBytes, messages);
        // A waiting or failing frame is not counted, so its bytes stay in buf_ from its first
        // header byte. A close frame is counted, although it ends the loop.
        if (step && *step != Step::wait) used += frameBytes;
    } while (step && *step == Step::frameDone);

    if (buffered) {
        buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(used));
    } else {
        // Keeps only the unread tail, which the next call completes; this is empty when the input
        // ended on a frame boundary.
        buf_.assign(data.begin() + static_cast<std::ptrdiff_t>(used), data.end());
    }
    // On an error the messages already completed in this call are not returned.
    if (!step) return std::unexpected(step.error());
    return messages;
}

std::expected<WebSocketParser::Step, WebSocketParser::ParseError> WebSocketParser::readFrame(
    ByteView data, std::size_t& frameBytes, std::vector<WSMessage>& messages) {
    if (data.size() < 2) return Step::wait;
    const std::uint8_t first = data[0];
    const std::uint8_t second = data[1];
    if (first & reservedBits) return std::unexpected(ParseError::badOpcode);
    if (!(second & maskBit)) return std::unexpected(ParseError::unmasked);

    std::uint64_t length = second & 0x7F;
    // Length values 126 and 127 are markers for a 2-byte or 8-byte length that follows. For
    // example, 0x82 0xFE 0x01 0x00 has marker 126, a 4-byte header and length 256, so the whole
    // frame takes 4 + 4 + 256 = 264 bytes.
    const std::size_t headerBytes = length == 126 ? 4 : length == 127 ? 10 : 2;
    if (data.size() < headerBytes) return Step::wait;
    if (headerBytes > 2) length = bigEndian(data.subspan(2, headerBytes - 2));
    // Every length of 2^63 or more is above the limit as well, so no sum below overflows.
    const auto limit = static_cast<std::uint64_t>(maxMessage_);
    if (length > limit) return std::unexpected(ParseError::tooLarge);
    // Also keeps the unsigned subtraction below from wrapping around.
    if (data.size() < headerBytes + maskBytes) return Step::wait;

    const std::size_t available = data.size() - headerBytes - maskBytes;
    if (available < length) {
        // A continuation that will take its message past the limit fails before it is
        // buffered. Other frames do not add to the message in progress (a control frame may
        // sit between fragments), so they wait.
        if ((first & 0x0F) == opContinuation && fragments_.size() + length > limit) {
            return std::unexpected(ParseError::tooLarge);
        }
        return Step::wait;
    }
    WSFrameFormat::MaskKey mask{};
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(headerBytes), maskBytes, mask.begin());
    const auto payloadBytes = static_cast<std::size_t>(length);
    frameBytes = headerBytes + maskBytes + payloadBytes;
    return handleFrame(first, mask, data.subspan(headerBytes + maskBytes, payloadBytes), messages);
}

std::expected<WebSocketParser::Step, WebSocketParser::ParseError> WebSocketParser::handleFrame(
    std::uint8_t firstByte, const WSFrameFormat::MaskKey& mask, ByteView maskedPayload,
    std::vector<WSMessage>& messages) {
    const bool fin = firstByte & finBit;
    const std::uint8_t opcode = firstByte & 0x0F;
    switch (opcode) {
        case opContinuation:
            return handleContinuation(fin, mask, maskedPayload, messages);
        case opText:
        case opBinary:
            // A new data frame may not begin while a fragmented message is unfinished; only
            // continuations and control frames may follow.
            if (fragmentOpcode_) return std::unexpected(ParseError::badOpcode);
            if (!fin) {
                // No UTF-8 check yet, because a character may be split between fragments;
                // handleContinuation checks the joined text. fragmentOpcode_, not the size of
                // fragments_, marks a message as in progress, since the first fragment may be
                // empty.
                fragments_.resize(maskedPayload.size());
                WSFrameFormat::applyMask(maskedPayload, fragments_, mask);
                fragmentOpcode_ = opcode;
            } else if (opcode == opText) {
                std::string text(maskedPayload.size(), '\0');
                WSFrameFormat::applyMask(
                    maskedPayload, {reinterpret_cast<std::uint8_t*>(text.data()), text.size()},
                    mask);
                // Invalid UTF-8 is reported as badOpcode, here and for fragmented text; ParseError
                // has no value of its own for it.
                if (!Text::isValidUtf8(text)) return std::unexpected(ParseError::badOpcode);
                messages.push_back({WSMessage::Text{std::move(text)}});
            } else {
                messages.push_back({WSMessage::Binary{unmasked(maskedPayload, mask)}});
            }
            return Step::frameDone;
        case opClose: {
            // A close payload is either empty or starts with a 2-byte status code, so a single
            // byte is malformed. Control frames may not be fragmented either.
            if (!fin || maskedPayload.size() == 1 || maskedPayload.size() > maxControlPayload) {
                return std::unexpected(ParseError::badControl);
            }
            if (!maskedPayload.empty()) {
                const Bytes payload = unmasked(maskedPayload, mask);
                // The code is big-endian: 0x03 0xE8 gives 1000. The size check above guarantees
                // that both bytes exist.
                const unsigned code = (unsigned{payload[0]} << 8) | payload[1];
                if (!isValidCloseCode(code) ||
                    !Text::isValidUtf8(asText(ByteView(payload).subspan(2)))) {
                    return std::unexpected(ParseError::badControl);
                }
            }
            messages.push_back({WSMessage::Close{}});
            // Differs from frameDone so that feed stops here and does not parse the bytes behind
            // the close.
            return Step::closed;
        }
        case opPing:
        case opPong:
            if (!fin || maskedPayload.size() > maxControlPayload) {
                return std::unexpected(ParseError::badControl);
            }
            if (opcode == opPing) {
                // The payload is kept because a pong has to echo it; the payload of a received
                // pong is dropped.
                messages.push_back({WSMessage::Ping{unmasked(maskedPayload, mask)}});
            } else {
                messages.push_back({WSMessage::Pong{}});
            }
            return Step::frameDone;
        default:
            return std::unexpected(ParseError::badOpcode);
    }
}

std::expected<WebSocketParser::Step, WebSocketParser::ParseError>
WebSocketParser::handleContinuation(bool fin, const WSFrameFormat::MaskKey& mask,
                                    ByteView maskedPayload, std::vector<WSMessage>& messages) {
    if (!fragmentOpcode_) return std::unexpected(ParseError::badOpcode);
    // Neither size exceeds largestLimit, so the sum cannot overflow.
    if (fragments_.size() + maskedPayload.size() > static_cast<std::uint64_t>(maxMessage_)) {
        return std::unexpected(ParseError::tooLarge);
    }
    const std::size_t before = fragments_.size();
    fragments_.resize(before + maskedPayload.size());
    // The key starts again at its first byte for each frame, so the mask is applied to the new
    // part alone and not from the start of the message.
    WSFrameFormat::applyMask(maskedPayload, std::span(fragments_).subspan(before), mask);
    if (!fin) return Step::frameDone;

    if (*fragmentOpcode_ == opText) {
        if (!Text::isValidUtf8(asText(fragments_))) {
            // Takes the failing frame's payload off again, which keeps the promise that an error
            // leaves the buffers as they were.
            fragments_.resize(before);
            return std::unexpected(ParseError::badOpcode);
        }
        messages.push_back({WSMessage::Text{std::string(asText(fragments_))}});
    } else {
        messages.push_back({WSMessage::Binary{std::move(fragments_)}});
    }
    // A moved-from vector has unspecified contents, so it is cleared explicitly; the next message
    // relies on starting from empty.
    fragments_.clear();
    fragmentOpcode_.reset();
    return Step::frameDone;
}

Bytes WebSocketParser::clientFrame(std::uint8_t opcode, ByteView payload, bool fin,
                                   const WSFrameFormat::MaskKey& mask) {
    Bytes frame;
    // 14 is the longest masked header: 2 bytes, an 8-byte length and the 4-byte key.
    frame.reserve(14 + payload.size());
    WSFrameFormat::appendHeader(frame,
                                static_cast<std::uint8_t>((fin ? finBit : 0) | (opcode & 0x0F)),
                                payload.size(), true);
    frame.insert(frame.end(), mask.begin(), mask.end());
    const std::size_t payloadStart = frame.size();
    frame.resize(payloadStart + payload.size());
    // XOR is its own inverse, so the same applyMask that masks here unmasks in the reader.
    WSFrameFormat::applyMask(payload, std::span(frame).subspan(payloadStart), mask);
    return frame;
}

}  // namespace sonorvale
