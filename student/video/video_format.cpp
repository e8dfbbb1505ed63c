/*
 * Checks the sizes of one SPS and one PPS, then packs both into an avcC record and returns it with
 * copies of the two.
 */
#include "student/video/video_format.hpp"

#include <cstdint>

namespace sonorvale::student {
namespace {

constexpr std::size_t maxParameterSetSize = 0xFFFF;
// The header byte plus profile_idc, the constraint flags and level_idc.
constexpr std::size_t minSPSSize = 4;

// Big-endian size first: 300 bytes give 0x01 0x2C. The cast would drop higher bits, so callers
// keep units within maxParameterSetSize.
void appendSized(Bytes& out, ByteView unit) {
    out.push_back(static_cast<std::uint8_t>(unit.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(unit.size() & 0xFF));
    out.insert(out.end(), unit.begin(), unit.end());
}

}  // namespace

std::optional<VideoFormat> VideoFormat::make(ByteView sps, ByteView pps) {
    if (sps.size() < minSPSSize || pps.empty() || sps.size() > maxParameterSetSize ||
        pps.size() > maxParameterSetSize) {
        return std::nullopt;
    }
    Bytes avcC;
    // 11 is six head bytes, two 2-byte sizes and the PPS count.
    avcC.reserve(11 + sps.size() + pps.size());
    avcC.push_back(1);       // configurationVersion
    avcC.push_back(sps[1]);  // AVCProfileIndication
    avcC.push_back(sps[2]);  // profile_compatibility
    avcC.push_back(sps[3]);  // AVCLevelIndication
    // Six reserved one bits, then the length size less one: 4 gives 0xFF.
    avcC.push_back(static_cast<std::uint8_t>(0xFC | (nalLengthSize - 1)));
    avcC.push_back(0xE1);  // one sequence parameter set
    appendSized(avcC, sps);
    avcC.push_back(1);  // one picture parameter set
    appendSized(avcC, pps);
    return VideoFormat(Bytes(sps.begin(), sps.end()), Bytes(pps.begin(), pps.end()),
                       std::move(avcC));
}

}  // namespace sonorvale::student
