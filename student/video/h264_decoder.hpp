#pragma once
// A libavcodec H.264 decoder for length-prefixed access units of one stream format: the
// display layer's and the debug decoder's way from a compressed sample to a picture.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "core/support/bytes.hpp"
#include "student/video/video_format.hpp"

// FFmpeg's types stay opaque here, so that users of the video pipeline need none of its headers.
struct AVBufferPool;
struct AVBufferRef;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace sonorvale::student {

struct AVFrameDeleter {
    void operator()(AVFrame* frame) const;
};
using AVFramePtr = std::unique_ptr<AVFrame, AVFrameDeleter>;

// Decodes on the calling thread; with several slices per picture the slices are decoded in
// parallel. Frame threading, which holds back every picture by one sample per extra thread,
// is used only when asked for. Not thread-safe: one owner on one thread.
class H264Decoder {
  public:
    struct Error {
        std::string message;
        bool fatal = false;  // the decoder cannot go on; a bitstream error is not fatal
    };
    struct Options {
        // Hands out each picture as soon as it is decoded instead of in display order, so
        // that one sample yields one picture; right for streams without frame reordering.
        bool lowDelay = false;
        // Pictures decoded at once on threads of the decoder's own; with more than one, a
        // picture comes out that many samples minus one after its own. Not with `lowDelay`.
        int frameThreads = 1;
    };

    static std::expected<H264Decoder, Error> open(std::shared_ptr<const VideoFormat> format,
                                                  Options options);

    H264Decoder(H264Decoder&&) noexcept = default;
    H264Decoder& operator=(H264Decoder&&) noexcept = default;
    ~H264Decoder() = default;

    // Decodes one access unit (4-byte length-prefixed NAL units) presented at `pts` (90 kHz);
    // returns the newest picture it completed, or null when it completed none.
    std::expected<AVFramePtr, Error> decode(ByteView sample, std::optional<std::uint64_t> pts);

    // Whether samples of `format` can go to this decoder without opening a new one.
    bool accepts(const std::shared_ptr<const VideoFormat>& format) const;

  private:
    struct ContextDeleter {
        void operator()(AVCodecContext* context) const;
    };
    struct PacketDeleter {
        void operator()(AVPacket* packet) const;
    };
    struct PoolDeleter {
        void operator()(AVBufferPool* pool) const;
    };

    // A packet buffer for `size` bytes of sample from the pool, which is made larger first
    // when the sample does not fit.
    AVBufferRef* packetBuffer(std::size_t size);

    H264Decoder() = default;

    std::shared_ptr<const VideoFormat> format_;
    std::unique_ptr<AVCodecContext, ContextDeleter> context_;
    std::unique_ptr<AVPacket, PacketDeleter> packet_;
    // Buffers for the samples handed to the decoder, reused once it lets go of them.
    std::unique_ptr<AVBufferPool, PoolDeleter> packetPool_;
    std::size_t packetPoolBufferSize_ = 0;
};

}  // namespace sonorvale::student
