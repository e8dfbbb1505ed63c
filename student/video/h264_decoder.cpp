/*
 * Turns compressed H.264 samples into pictures through libavcodec. Opening builds a context from
 * the stream's configuration bytes and keeps the format, so that later formats can be compared
 * with it. Each decode then copies its sample into a pooled, padded buffer, sends it and drains
 * the decoder, handing on the last picture that came out. Errors carry a fatal flag, which is
 * clear only for invalid data in the bitstream.
 */
#include "student/video/h264_decoder.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

namespace sonorvale::student {
namespace {

std::string avErrorText(int code) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(code, text.data(), text.size());
    return text.data();
}

std::unexpected<H264Decoder::Error> failure(std::string what, int code, bool fatal) {
    return std::unexpected(H264Decoder::Error{what + avErrorText(code), fatal});
}

}  // namespace

void AVFrameDeleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

void H264Decoder::ContextDeleter::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}

void H264Decoder::PacketDeleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

void H264Decoder::PoolDeleter::operator()(AVBufferPool* pool) const {
    av_buffer_pool_uninit(&pool);
}

std::expected<H264Decoder, H264Decoder::Error> H264Decoder::open(
    std::shared_ptr<const VideoFormat> format, Options options) {
    // Decoding problems reach the user through the layer's status and the self-check's error
    // count; the library's own messages would only flood standard error with a bad stream.
    static std::once_flag quiet;
    // The log level belongs to the whole process, so this also quiets other users of libavutil.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_FATAL); });
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (codec == nullptr) {
        return std::unexpected(Error{"没有可用的 H.264 解码器", true});
    }
    H264Decoder decoder;
    decoder.context_.reset(avcodec_alloc_context3(codec));
    decoder.packet_.reset(av_packet_alloc());
    if (!decoder.context_ || !decoder.packet_) {
        return failure("H.264 解码器无法创建：", AVERROR(ENOMEM), true);
    }
    AVCodecContext& context = *decoder.context_;
    const Bytes& configuration = format->decoderConfiguration();
    // The context owns this block and frees it with itself, so it has to come from libavutil's
    // allocator. The zeroed tail is the padding that bitstream readers may run into.
    context.extradata =
        static_cast<std::uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (context.extradata == nullptr) {
        return failure("H.264 解码器无法创建：", AVERROR(ENOMEM), true);
    }
    std::memcpy(context.extradata, configuration.data(), configuration.size());
    context.extradata_size = static_cast<int>(configuration.size());
    context.pkt_timebase = AVRational{1, 90000};
    // Low delay wins over frame threads: `frameThreads` of 4 with `lowDelay` set still ends in
    // slice threading.
    if (options.frameThreads > 1 && !options.lowDelay) {
        context.thread_type = FF_THREAD_FRAME;
        context.thread_count = options.frameThreads;
    } else {
        context.thread_type = FF_THREAD_SLICE;
        context.thread_count = 0;  // one per core, used only when a picture has several slices
    }
    if (options.lowDelay) context.flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Extradata, threading and flags are read while opening, so they have to be set before this
    // call.
    if (int status = avcodec_open2(&context, codec, nullptr); status < 0) {
        return failure("H.264 解码器无法打开：", status, true);
    }
    decoder.format_ = std::move(format);
    return decoder;
}

// The pointer comparison spares the comparison by value when the same format object comes again; a
// null format matches only a null one.
bool H264Decoder::accepts(const std::shared_ptr<const VideoFormat>& format) const {
    return format == format_ || (format && format_ && *format == *format_);
}

std::expected<AVFramePtr, H264Decoder::Error> H264Decoder::decode(
    ByteView sample, std::optional<std::uint64_t> pts) {
    AVBufferRef* buffer = packetBuffer(sample.size());
    if (buffer == nullptr) return failure("H.264 解码失败：", AVERROR(ENOMEM), true);
    // The packet takes over the buffer reference, so unreferencing the packet also releases it.
    packet_->buf = buffer;
    packet_->data = buffer->data;
    packet_->size = static_cast<int>(sample.size());
    std::memcpy(packet_->data, sample.data(), sample.size());
    // Pooled buffers come back with bytes of earlier samples, so the padding is cleared every
    // time.
    std::memset(packet_->data + sample.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    packet_->pts = pts ? static_cast<std::int64_t>(*pts) : AV_NOPTS_VALUE;
    int sent = avcodec_send_packet(context_.get(), packet_.get());
    // The decoder holds its own reference to what it accepted; dropping ours on success and
    // failure alike leaves the packet blank for the next sample.
    av_packet_unref(packet_.get());
    if (sent < 0 && sent != AVERROR(EAGAIN)) {
        return failure("H.264 解码失败：", sent, sent != AVERROR_INVALIDDATA);
    }

    AVFramePtr newest;
    while (true) {
        // A new frame each time: the pictures handed out are the decoder's pooled buffers,
        // only the small frame description is made here.
        AVFramePtr picture(av_frame_alloc());
        if (!picture) return failure("H.264 解码失败：", AVERROR(ENOMEM), true);
        int received = avcodec_receive_frame(context_.get(), picture.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
        if (received < 0) {
            return failure("H.264 解码失败：", received, received != AVERROR_INVALIDDATA);
        }
        // If two pictures come out, the first is freed here and the second returned.
        newest = std::move(picture);
    }
    return newest;
}

AVBufferRef* H264Decoder::packetBuffer(std::size_t size) {
    const std::size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!packetPool_ || needed > packetPoolBufferSize_) {
        // Room to spare, so that the next slightly larger key frame does not need a new pool;
        // buffers still with the decoder keep the old pool alive until they come back.
        packetPoolBufferSize_ = std::max<std::size_t>(needed * 2, 65'536);
        // With 64 bytes of padding, a 40,000-byte sample needs 40,064 and makes a pool of
        // 80,128-byte buffers, while a 100-byte one gets the minimum of 65,536. After a failure
        // the pool is null, so the next call tries again.
        packetPool_.reset(av_buffer_pool_init(packetPoolBufferSize_, nullptr));
        if (!packetPool_) return nullptr;
    }
    return av_buffer_pool_get(packetPool_.get());
}

}  // namespace sonorvale::student
