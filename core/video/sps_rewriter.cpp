#include "core/video/sps_rewriter.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "core/video/h264.hpp"

namespace sonorvale::SPSRewriter {
namespace {

// Bit positions the rewrite copies between, found while walking the SPS.
struct Layout {
    std::size_t vuiFlag = 0;  // vui_parameters_present_flag
    bool hasVUI = false;
    std::size_t vuiStart = 0;     // first bit of the VUI content
    std::size_t timingFlag = 0;   // timing_info_present_flag
    std::size_t hrdFlag = 0;      // nal_hrd_parameters_present_flag
    std::size_t restriction = 0;  // restriction flag, or past the restriction when present
    bool hasRestriction = false;
    std::uint32_t maxNumRefFrames = 0;
};

// Walks the SPS syntax over a reader. The first failed read is kept and every later read
// yields 0 without reading, so the walk reads straight through and is checked once at the
// end; loops also stop at a failure, so a garbage count cannot spin.
class Walker {
  public:
    explicit Walker(BitReader& reader) : reader_(reader) {}

    Expected<Layout> walk() {
        Layout layout;
        std::uint32_t profile = u(8);
        u(16);  // constraint flags, level_idc
        ue();   // seq_parameter_set_id
        if (hasChromaInfo(profile)) chromaInfo();
        ue();  // log2_max_frame_num_minus4
        picOrderCount();
        layout.maxNumRefFrames = ue();
        u(1);                   // gaps_in_frame_num_value_allowed_flag
        ue();                   // pic_width_in_mbs_minus1
        ue();                   // pic_height_in_map_units_minus1
        if (!u(1)) u(1);        // frame_mbs_only_flag, mb_adaptive_frame_field_flag
        u(1);                   // direct_8x8_inference_flag
        if (u(1)) repeatUE(4);  // frame cropping offsets
        layout.vuiFlag = reader_.position();
        layout.hasVUI = u(1) != 0;
        if (layout.hasVUI) vui(layout);
        if (error_) return std::unexpected(*error_);
        return layout;
    }

  private:
    static bool hasChromaInfo(std::uint32_t profile) {
        constexpr std::array<std::uint32_t, 13> profiles{100, 110, 122, 244, 44,  83, 86,
                                                         118, 128, 138, 139, 134, 135};
        return std::find(profiles.begin(), profiles.end(), profile) != profiles.end();
    }

    std::uint32_t u(unsigned bits) {
        return take(error_ ? Expected<std::uint32_t>(0) : reader_.u(bits));
    }
    std::uint32_t ue() { return take(error_ ? Expected<std::uint32_t>(0) : reader_.ue()); }
    std::int64_t se() {
        if (error_) return 0;
        auto value = reader_.se();
        if (!value) error_ = value.error();
        return value.value_or(0);
    }
    std::uint32_t take(Expected<std::uint32_t> value) {
        if (!value) error_ = value.error();
        return value.value_or(0);
    }
    void repeatUE(std::uint64_t count) {
        for (std::uint64_t i = 0; i < count && !error_; ++i) ue();
    }

    void chromaInfo() {
        std::uint32_t chromaFormat = ue();
        if (chromaFormat == 3) u(1);  // separate_colour_plane_flag
        ue();                         // bit_depth_luma_minus8
        ue();                         // bit_depth_chroma_minus8
        u(1);                         // qpprime_y_zero_transform_bypass_flag
        if (!u(1)) return;            // seq_scaling_matrix_present_flag
        unsigned lists = chromaFormat != 3 ? 8 : 12;
        for (unsigned i = 0; i < lists && !error_; ++i) {
            if (u(1)) scalingList(i < 6 ? 16 : 64);
        }
    }

    void scalingList(unsigned size) {
        std::int64_t last = 8;
        std::int64_t next = 8;
        for (unsigned j = 0; j < size && next != 0 && !error_; ++j) {
            next = (last + se() + 256) % 256;
            if (next != 0) last = next;
        }
    }

    void picOrderCount() {
        std::uint32_t type = ue();
        if (type == 0) {
            ue();  // log2_max_pic_order_cnt_lsb_minus4
        } else if (type == 1) {
            u(1);  // delta_pic_order_always_zero_flag
            se();  // offset_for_non_ref_pic
            se();  // offset_for_top_to_bottom_field
            std::uint32_t cycle = ue();
            for (std::uint64_t i = 0; i < cycle && !error_; ++i) se();  // offset_for_ref_frame
        }
    }

    void hrd() {
        std::uint64_t cpbCount = std::uint64_t{ue()} + 1;
        u(8);  // bit_rate_scale, cpb_size_scale
        for (std::uint64_t i = 0; i < cpbCount && !error_; ++i) {
            ue();  // bit_rate_value_minus1
            ue();  // cpb_size_value_minus1
            u(1);  // cbr_flag
        }
        u(20);  // four delay and offset lengths
    }

    void vui(Layout& layout) {
        layout.vuiStart = reader_.position();
        if (u(1) && u(8) == 255) u(32);  // aspect ratio idc, sar_width and sar_height
        if (u(1)) u(1);                  // overscan info
        if (u(1)) {                      // video signal type
            u(4);                        // video_format, video_full_range_flag
            if (u(1)) u(24);             // colour description
        }
        if (u(1)) repeatUE(2);  // chroma location info
        layout.timingFlag = reader_.position();
        if (u(1)) {
            u(32);  // num_units_in_tick
            u(32);  // time_scale
            u(1);   // fixed_frame_rate_flag
        }
        layout.hrdFlag = reader_.position();
        bool nalHRD = u(1) != 0;
        if (nalHRD) hrd();
        bool vclHRD = u(1) != 0;
        if (vclHRD) hrd();
        if (nalHRD || vclHRD) u(1);  // low_delay_hrd_flag
        u(1);                        // pic_struct_present_flag
        layout.restriction = reader_.position();
        if (u(1)) {
            u(1);  // motion_vectors_over_pic_boundaries_flag
            repeatUE(6);
            layout.hasRestriction = true;
            layout.restriction = reader_.position();
        }
    }

    BitReader& reader_;
    std::optional<UserError> error_;
};

}  // namespace

Bytes unescape(ByteView bytes) {
    Bytes out;
    out.reserve(bytes.size());
    unsigned zeros = 0;
    for (std::uint8_t byte : bytes) {
        if (zeros >= 2 && byte == 0x03) {
            zeros = 0;
            continue;
        }
        out.push_back(byte);
        zeros = byte == 0x00 ? zeros + 1 : 0;
    }
    return out;
}

Bytes escape(ByteView bytes) {
    Bytes out;
    out.reserve(bytes.size() + bytes.size() / 2 + 1);
    unsigned zeros = 0;
    for (std::uint8_t byte : bytes) {
        if (zeros >= 2 && byte <= 0x03) {
            out.push_back(0x03);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0x00 ? zeros + 1 : 0;
    }
    return out;
}

void appendRestriction(BitWriter& writer, std::uint32_t maxNumRefFrames) {
    writer.put(1, 1);  // bitstream_restriction_flag
    writer.put(1, 1);  // motion_vectors_over_pic_boundaries_flag
    writer.ue(2);      // max_bytes_per_pic_denom
    writer.ue(1);      // max_bits_per_mb_denom
    writer.ue(16);     // log2_max_mv_length_horizontal
    writer.ue(16);     // log2_max_mv_length_vertical
    writer.ue(0);      // max_num_reorder_frames
    writer.ue(std::max<std::uint32_t>(maxNumRefFrames, 1));  // max_dec_frame_buffering
}

Expected<Bytes> rewrite(ByteView sps, int fps) {
    if (sps.size() < 5 || H264::nalType(sps) != H264::sps) return Bytes(sps.begin(), sps.end());
    Bytes rbsp = unescape(sps.subspan(1));
    BitReader reader(rbsp);
    auto walked = Walker(reader).walk();
    if (!walked) return std::unexpected(walked.error());
    const Layout& layout = *walked;

    BitWriter writer;
    writer.copy(reader, 0, layout.vuiFlag);
    writer.put(1, 1);  // vui_parameters_present_flag
    if (layout.hasVUI) {
        writer.copy(reader, layout.vuiStart, layout.timingFlag);
    } else {
        writer.put(0, 4);  // no aspect ratio, overscan, video signal or chroma location info
    }
    writer.put(1, 1);                                     // timing_info_present_flag
    writer.put(1, 32);                                    // num_units_in_tick
    writer.put(static_cast<std::uint32_t>(fps) * 2, 32);  // time_scale
    writer.put(1, 1);                                     // fixed_frame_rate_flag
    if (layout.hasVUI) {
        writer.copy(reader, layout.hrdFlag, layout.restriction);
        if (!layout.hasRestriction) appendRestriction(writer, layout.maxNumRefFrames);
    } else {
        writer.put(0, 3);  // no NAL HRD, no VCL HRD, no pic_struct
        appendRestriction(writer, layout.maxNumRefFrames);
    }
    writer.put(1, 1);  // rbsp_stop_one_bit
    writer.put(0, (8 - writer.usedBits()) % 8);

    Bytes out{sps[0]};
    Bytes escaped = escape(writer.bytes());
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

Bytes addTiming(ByteView sps, int fps) {
    if (fps < 1) return Bytes(sps.begin(), sps.end());
    auto rewritten = rewrite(sps, fps);
    return rewritten ? std::move(*rewritten) : Bytes(sps.begin(), sps.end());
}

}  // namespace sonorvale::SPSRewriter
