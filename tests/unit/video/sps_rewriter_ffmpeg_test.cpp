// The SPS rewriter against ffmpeg's own SPS parser (the trace_headers filter) and decoder:
// a rewritten SPS put back into a stream must parse with the new timing and restriction,
// keep every other field, and decode to the same pictures.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "core/video/h264.hpp"
#include "core/video/sps_rewriter.hpp"
#include "tests/unit/video/ffmpeg_peer.hpp"

namespace sonorvale {
namespace {

using SPSRewriter::BitReader;
using SPSRewriter::BitWriter;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The SPS fields in ffmpeg's trace of the first SPS of a stream, in order.
Fields traceSPS(const std::filesystem::path& file) {
    std::string output;
    testing::run("ffmpeg -nostdin -hide_banner -i '" + file.string() +
                     "' -c:v copy -bsf:v trace_headers -f null -",
                 &output);
    Fields fields;
    std::istringstream lines(output);
    // Matches a trace line of bit position, field name, the bits themselves and "= value". Only
    // the name and the decimal value are captured, so fields can be compared even after their
    // positions have shifted.
    std::regex field(R"(\[trace_headers @ [^\]]*\] +\d+ +(\S+) +[01]+ = (-?\d+))");
    bool inSPS = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Sequence Parameter Set") != std::string::npos) {
            // A second SPS header ends the list, so a stream that repeats its SPS does not yield
            // the fields twice.
            if (!fields.empty()) break;
            inSPS = true;
            continue;
        }
        // SPS header lines never get this far, so "Parameter Set" here means another kind, such as
        // a PPS. Its fields must not be added to those of the SPS.
        if (line.find("Parameter Set") != std::string::npos ||
            line.find("Slice") != std::string::npos) {
            if (inSPS && !fields.empty()) break;
        }
        std::smatch match;
        if (inSPS && std::regex_search(line, match, field)) fields.emplace_back(match[1], match[2]);
    }
    return fields;
}

// Returns the first field of that name. "absent" can't be mistaken for a number, so a missing
// field fails a comparison with one, but the result must not go to std::stoi unless the field is
// known to be there.
std::string value(const Fields& fields, const std::string& name) {
    for (const auto& [key, v] : fields) {
        if (key == name) return v;
    }
    return "absent";
}

// The fields up to and including vui_parameters_present_flag's predecessor.
Fields beforeVUI(const Fields& fields) {
    Fields head;
    // Without the flag in the trace, the loop runs to the end and the result is the full list.
    for (const auto& entry : fields) {
        if (entry.first == "vui_parameters_present_flag") break;
        head.push_back(entry);
    }
    return head;
}

// The stream with every SPS replaced by `transform` of it.
Bytes withSPS(const Bytes& stream, const std::function<Bytes(ByteView)>& transform) {
    Bytes out;
    for (ByteView unit : H264::splitAnnexB(stream)) {
        // The units come without their start codes, so one is written before each unit, the same
        // for all of them whatever the input used.
        out.insert(out.end(), H264::startCode.begin(), H264::startCode.end());
        Bytes replaced =
            H264::nalType(unit) == H264::sps ? transform(unit) : Bytes(unit.begin(), unit.end());
        out.insert(out.end(), replaced.begin(), replaced.end());
    }
    return out;
}

std::string decodedMD5(const std::filesystem::path& file) {
    std::string output;
    // With only errors logged, the output is the single MD5 line. Anything ffmpeg complains about
    // comes before or after it and makes the text differ, or fails the check for the prefix.
    int code =
        testing::run("ffmpeg -nostdin -v error -i '" + file.string() + "' -f md5 -", &output);
    EXPECT_EQ(code, 0) << output;
    EXPECT_TRUE(output.starts_with("MD5=")) << output;
    return output;
}

// The RBSP bit position of a field as ffmpeg's trace counts it (from the NAL header byte).
std::size_t rbspBitOf(const std::filesystem::path& file, const std::string& name) {
    std::string output;
    testing::run("ffmpeg -nostdin -hide_banner -i '" + file.string() +
                     "' -c:v copy -bsf:v trace_headers -f null -",
                 &output);
    std::smatch match;
    // The spaces around the name keep it from matching inside a longer field name. The first match
    // in the output is used, which is the first SPS for the fields asked for here.
    std::regex field(R"(\] +(\d+) +)" + name + " ");
    EXPECT_TRUE(std::regex_search(output, match, field)) << name;
    // The NAL header takes the first 8 bits of ffmpeg's count, while spliceSPS counts from the
    // byte after it: profile_idc, at 8 in the trace, is at 0 here.
    return std::stoul(match[1]) - 8;
}

// Rebuilds an SPS RBSP from its bits before `at`, the `insert` callback's bits, and the
// original bits from `resume` up to its stop bit.
Bytes spliceSPS(ByteView sps, std::size_t at, std::size_t resume,
                const std::function<void(BitWriter&)>& insert) {
    // Positions refer to the data without emulation-prevention bytes and without the NAL header,
    // so both are taken off before any bit is counted.
    Bytes rbsp = SPSRewriter::unescape(sps.subspan(1));
    // Starts at the last bit and walks back to the last 1, the stop bit. The zeros after it are
    // only alignment and must not be copied as fields.
    std::size_t stop = rbsp.size() * 8 - 1;
    while (stop > 0 && !((rbsp[stop / 8] >> (7 - stop % 8)) & 1)) --stop;
    BitReader reader(rbsp);
    BitWriter writer;
    writer.copy(reader, 0, at);
    insert(writer);
    // A resume at or past the stop bit, such as SIZE_MAX, drops the rest of the original SPS.
    if (resume < stop) writer.copy(reader, resume, stop);
    writer.put(1, 1);
    // The inserted bits may have moved the end, so the stop bit is followed by new alignment: 3
    // used bits need 5 zeros, and the outer remainder makes 0 used bits need none instead of 8.
    writer.put(0, (8 - writer.usedBits()) % 8);
    // The header byte goes back as it was. Only the body is escaped, since the splice can create
    // zero runs that were not there before.
    Bytes out{sps[0]};
    Bytes escaped = SPSRewriter::escape(writer.bytes());
    out.insert(out.end(), escaped.begin(), escaped.end());
    return out;
}

// Each value is sent as its signed difference from the one before, starting from 8. The decoder
// adds modulo 256, so differences are wrapped into -128 to 127. The signed code for d is 2d - 1
// when positive and -2d otherwise: a list starting 6, 13, 13 has differences -2, 7, 0 and writes
// 4, 13, 0. A value of 0 would mean the default list, so the lists must not contain one.
void writeScalingList(BitWriter& writer, const std::vector<int>& values) {
    int last = 8;
    for (int v : values) {
        int delta = v - last;
        if (delta > 127) delta -= 256;
        if (delta < -128) delta += 256;
        writer.ue(delta > 0 ? 2 * delta - 1 : -2 * delta);
        last = v;
    }
}

// The scaling lists a cqm=jvt stream uses, written in the SPS instead of taken by default:
// 4×4 lists explicitly with the default values (some left to fall back), 8×8 lists through
// the use-default code. Decoding must not change.
void writeDefaultMatrices(BitWriter& writer, unsigned lists) {
    const std::vector<int> intra{6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42};
    const std::vector<int> inter{10, 14, 14, 20, 20, 20, 24, 24, 24, 24, 27, 27, 27, 30, 30, 34};
    writer.put(1, 1);  // seq_scaling_matrix_present_flag
    for (unsigned i = 0; i < lists; ++i) {
        // The absent lists follow the fall-back rule: list 1 repeats list 0, list 4 repeats list
        // 3, and list 7 takes the default. Since lists 0 and 3 carry default values, the result is
        // the same as defaults throughout.
        bool present = i == 0 || i == 2 || i == 3 || i == 5 || i == 6;
        writer.put(present, 1);
        if (!present) continue;
        if (i < 6) {
            writeScalingList(writer, i < 3 ? intra : inter);
        } else {
            writer.ue(16);  // delta −8: next scale 0, the default list
        }
    }
}

struct SPSCase {
    const char* name;
    // Placed after "-bf 0" on the encoder's command line. The name also forms the names of the
    // files, so it must differ between cases.
    const char* options;
    // Turns the encoder's SPS into the one under test; empty for none.
    std::function<Bytes(ByteView, const std::filesystem::path&)> prepare;
};

Bytes withoutVUI(ByteView sps, const std::filesystem::path& file) {
    // The VUI is the last part of an SPS, so writing a 0 for its flag and dropping everything
    // after it loses no other field.
    std::size_t flag = rbspBitOf(file, "vui_parameters_present_flag");
    return spliceSPS(sps, flag, SIZE_MAX, [](BitWriter& w) { w.put(0, 1); });
}

std::function<Bytes(ByteView, const std::filesystem::path&)> withMatrices(unsigned lists) {
    // lists is captured by value because the returned function outlives this call.
    return [lists](ByteView sps, const std::filesystem::path& file) {
        std::size_t flag = rbspBitOf(file, "seq_scaling_matrix_present_flag");
        // Only the flag's single bit is replaced. The encoder must have written 0 there, as lists
        // following a 1 would be kept and read as the next fields.
        return spliceSPS(sps, flag, flag + 1,
                         [lists](BitWriter& w) { writeDefaultMatrices(w, lists); });
    };
}

class SPSRewriterAgainstFFmpeg : public ::testing::TestWithParam<SPSCase> {};

// Encodes a stream, optionally prepares its SPS, rewrites it for 60 frames a second, and compares
// ffmpeg's reading of the SPS and its decoded pictures from before and after.
TEST_P(SPSRewriterAgainstFFmpeg, AddsTimingThatFFmpegParsesAndDecodes) {
    const SPSCase& c = GetParam();
    std::string name = c.name;
    const auto& source =
        testing::encodedStream(name + ".h264", std::string("-bf 0 ") + c.options + " -f h264", 0.3);
    Bytes stream = testing::readBytes(source);
    std::filesystem::path input = source;
    if (c.prepare) {
        stream = withSPS(stream, [&](ByteView sps) { return c.prepare(sps, source); });
        input = testing::scratchPath(name + "-prepared.h264");
        testing::writeBytes(input, stream);
        // Checked before the rewrite, so that a mismatch at the end of the test comes from the
        // rewriter and not from the splice.
        ASSERT_EQ(decodedMD5(input), decodedMD5(source)) << "prepared SPS changes the pictures";
    }
    Fields before = traceSPS(input);
    ASSERT_FALSE(before.empty());

    Bytes rewrittenStream = withSPS(stream, [](ByteView sps) {
        Bytes rewritten = SPSRewriter::addTiming(sps, 60);
        // addTiming hands back its input when it cannot rewrite it, so an unchanged SPS here means
        // a failed rewrite.
        EXPECT_NE(rewritten, Bytes(sps.begin(), sps.end()));
        return rewritten;
    });
    auto output = testing::scratchPath(name + "-rewritten.h264");
    testing::writeBytes(output, rewrittenStream);
    Fields after = traceSPS(output);

    EXPECT_EQ(value(after, "vui_parameters_present_flag"), "1");
    EXPECT_EQ(value(after, "timing_info_present_flag"), "1");
    EXPECT_EQ(value(after, "num_units_in_tick"), "1");
    // H.264 counts two ticks a frame: 60 frames a second with 1 unit in a tick need a time_scale
    // of 120.
    EXPECT_EQ(value(after, "time_scale"), "120");
    EXPECT_EQ(value(after, "fixed_frame_rate_flag"), "1");
    EXPECT_EQ(value(after, "bitstream_restriction_flag"), "1");
    // Zero is right for these streams because they are encoded with "-bf 0": without B-frames,
    // pictures are output in decoding order.
    EXPECT_EQ(value(after, "max_num_reorder_frames"), "0");
    EXPECT_EQ(beforeVUI(after), beforeVUI(before));
    for (const char* kept : {"aspect_ratio_idc", "video_format", "colour_primaries",
                             "nal_hrd_parameters_present_flag", "pic_struct_present_flag"}) {
        // A field that was not there before has nothing to be kept, as with a stream whose VUI was
        // removed.
        if (value(before, kept) != "absent") {
            EXPECT_EQ(value(after, kept), value(before, kept)) << kept;
        }
    }
    if (value(before, "bitstream_restriction_flag") == "1") {
        for (const char* kept : {"max_dec_frame_buffering", "log2_max_mv_length_horizontal"}) {
            EXPECT_EQ(value(after, kept), value(before, kept)) << kept;
        }
    } else {
        // A restriction that the rewriter adds itself must leave room for the reference frames,
        // and for at least one frame: 3 reference frames expect 3, and 0 expect 1.
        EXPECT_EQ(value(after, "max_dec_frame_buffering"),
                  std::to_string(std::max(1, std::stoi(value(before, "max_num_ref_frames")))));
    }
    EXPECT_EQ(decodedMD5(output), decodedMD5(source));
}

// The matrix cases pass 8 lists for 4:2:0, six 4×4 and two 8×8, and 12 for 4:4:4, where the colour
// planes have 8×8 lists of their own. The wrong count would shift the fields after the lists.
INSTANTIATE_TEST_SUITE_P(
    Profiles, SPSRewriterAgainstFFmpeg,
    ::testing::Values(
        SPSCase{"Baseline", "-profile:v baseline", {}}, SPSCase{"Main", "-profile:v main", {}},
        SPSCase{"High", "-profile:v high", {}},
        SPSCase{"High444", "-profile:v high444 -pix_fmt yuv444p", {}},
        SPSCase{"High444IntraWithoutRestriction", "-profile:v high444 -pix_fmt yuv444p -g 1", {}},
        SPSCase{"HighWithFullRangeColour",
                "-profile:v high -color_range pc -colorspace bt709 -color_primaries bt709 "
                "-color_trc bt709",
                {}},
        SPSCase{"MainWithoutVUI", "-profile:v main", withoutVUI},
        SPSCase{"HighWithScalingMatrix", "-profile:v high -x264-params cqm=jvt", withMatrices(8)},
        SPSCase{"High444WithScalingMatrix",
                "-profile:v high444 -pix_fmt yuv444p -x264-params cqm=jvt", withMatrices(12)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale
