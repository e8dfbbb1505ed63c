#pragma once
// The H.264 stream format that every sample of a stretch of the stream shares: its sequence
// and picture parameter sets, and the decoder configuration record built from them.

#include <optional>

#include "core/support/bytes.hpp"
#include "core/video/h264.hpp"

namespace sonorvale::student {

// Built once per parameter-set change and shared by every sample made while it holds.
class VideoFormat {
  public:
    // Length of the big-endian size field in front of every NAL unit of a sample.
    static constexpr std::size_t nalLengthSize = H264::lengthPrefixSize;

    // The format for one SPS and one PPS NAL unit (each without start code); none when they
    // cannot describe a stream (too short to carry the profile and level, or too long for
    // the record's 16-bit sizes).
    static std::optional<VideoFormat> make(ByteView sps, ByteView pps);

    const Bytes& sps() const { return sps_; }
    const Bytes& pps() const { return pps_; }
    // The avcC decoder configuration record (version 1, 4-byte NAL lengths, one SPS, one
    // PPS): what a decoder expects as extradata for length-prefixed input.
    const Bytes& decoderConfiguration() const { return avcC_; }

    bool operator==(const VideoFormat& other) const {
        return sps_ == other.sps_ && pps_ == other.pps_;
    }

  private:
    VideoFormat(Bytes sps, Bytes pps, Bytes avcC)
        : sps_(std::move(sps)), pps_(std::move(pps)), avcC_(std::move(avcC)) {}

    Bytes sps_;
    Bytes pps_;
    Bytes avcC_;
};

}  // namespace sonorvale::student
