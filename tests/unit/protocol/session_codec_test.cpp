/*
 * Pins the byte layout of a file chunk and the limits its reader and writer share, then the
 * fallback rule for display modes. A chunk is one length byte, the transfer id, an eight-byte
 * big-endian offset and the data, with no data length since the data runs to the end. Encoding and
 * decoding are checked against hand-written hex as well as against each other, so a matching
 * mistake in both would still show.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/protocol/display_modes.hpp"
#include "core/protocol/file_chunk_codec.hpp"
#include "core/support/hex.hpp"

namespace sonorvale {
namespace {

// The decoded result is dereferenced without a check, so the text must be valid hex with an even
// number of digits.
Bytes hex(std::string_view text) {
    return *Hex::decode(text);
}

TEST(FileChunkCodec, WireLayout) {
    const auto chunk = FileChunkCodec::encode("ab", 0x0102030405, toBytes("xyz"));
    ASSERT_TRUE(chunk);
    EXPECT_EQ(Hex::encode(*chunk),
              "02"
              "6162"
              "0000000102030405"
              "78797a");
    EXPECT_EQ(FileChunkCodec::decode(*chunk),
              (FileChunkCodec::Chunk{"ab", 0x0102030405, toBytes("xyz")}));
}

TEST(FileChunkCodec, DecodeTable) {
    struct Case {
        const char* name;
        const char* hex;
        std::optional<FileChunkCodec::Chunk> expected;
    };
    const std::string id32(32, 'i');
    const std::string id32Hex = Hex::encode(asBytes(id32));
    // The smallest chunk is 1 + 1 + 8 = 10 bytes, a one-byte id with no data. Offsets are signed,
    // so 8000000000000000 is negative and refused while 7fffffffffffffff is the largest accepted.
    // In c328 the lead byte c3 lacks its continuation byte, which makes the id invalid UTF-8.
    const Case cases[] = {
        {"TenBytesIsAnEmptyChunk",
         "01"
         "41"
         "0000000000000007",
         FileChunkCodec::Chunk{"A", 7, {}}},
        {"NineBytesIsTooShort",
         "01"
         "41"
         "00000000000000",
         std::nullopt},
        {"IdLengthZero",
         "00"
         "0000000000000000"
         "41",
         std::nullopt},
        {"IdLengthThirtyThree",
         "21"
         "0000000000000000"
         "41",
         std::nullopt},
        {"IdLongerThanThePayload",
         "05"
         "4141"
         "0000000000000000",
         std::nullopt},
        {"NegativeOffset",
         "01"
         "41"
         "8000000000000000"
         "ff",
         std::nullopt},
        {"LargestOffset",
         "01"
         "41"
         "7fffffffffffffff"
         "ff",
         FileChunkCodec::Chunk{"A", INT64_MAX, {0xff}}},
        {"IdNotUtf8",
         "02"
         "c328"
         "0000000000000000",
         std::nullopt},
        {"IdOfUtf8Text",
         "03"
         "e8afbe"
         "0000000000000001"
         "00",
         FileChunkCodec::Chunk{"课", 1, {0}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileChunkCodec::decode(hex(c.hex)), c.expected) << c.name;
    }
    // 0x20 is 32, the longest id a reader accepts. The hex is joined at run time, so it stays
    // outside the table of literals.
    const auto longest = FileChunkCodec::decode(hex("20" + id32Hex + "0000000000000000"));
    ASSERT_TRUE(longest);
    EXPECT_EQ(longest->transferId, id32);
}

TEST(FileChunkCodec, LongIdsAreCutToWholeCharactersThatStillDecode) {
    struct Case {
        std::string transferId;
        std::string written;
    };
    const std::string ascii40 = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    const std::string chinese = "课堂资料课堂资料课堂资料";  // 12 characters, 36 bytes
    // Ids are cut at 32 bytes without splitting a character. An eleventh three-byte character
    // would end at byte 33, so 30 bytes remain; 31 letters plus a four-byte emoji would reach 35,
    // so the emoji is dropped whole.
    const Case cases[] = {
        {ascii40, ascii40.substr(0, 32)},
        {chinese, chinese.substr(0, 30)},              // 10 whole characters
        {"a" + chinese, "a" + chinese.substr(0, 30)},  // 31 bytes: the next one does not fit
        {std::string(31, 'x') + "😀", std::string(31, 'x')},
    };
    for (const Case& c : cases) {
        const auto chunk = FileChunkCodec::encode(c.transferId, 5, toBytes("d"));
        ASSERT_TRUE(chunk) << c.transferId;
        const auto decoded = FileChunkCodec::decode(*chunk);
        ASSERT_TRUE(decoded) << c.transferId;
        EXPECT_EQ(decoded->transferId, c.written);
        EXPECT_EQ(decoded->offset, 5);
    }
}

// An empty id, invalid UTF-8 and a negative offset are refused on writing too, matching what
// decode rejects.
TEST(FileChunkCodec, RefusesToWriteChunksNoReaderAccepts) {
    EXPECT_FALSE(FileChunkCodec::encode("", 0, {}));
    EXPECT_FALSE(FileChunkCodec::encode("\xff\xfe", 0, {}));
    EXPECT_FALSE(FileChunkCodec::encode("t", -1, {}));
}

// Letter case is ignored but nothing is trimmed: a leading space or trailing line break already
// falls back to fullscreen, as does an absent mode.
TEST(DisplayModes, OnlyWindowInAnyCaseIsWindow) {
    const std::pair<std::optional<std::string_view>, std::string_view> cases[] = {
        {"window", "window"},         {"WINDOW", "window"},         {"Window", "window"},
        {" window", "fullscreen"},    {"window\n", "fullscreen"},   {"", "fullscreen"},
        {"fullscreen", "fullscreen"}, {std::nullopt, "fullscreen"}, {"windowed", "fullscreen"},
    };
    for (const auto& [mode, expected] : cases) {
        EXPECT_EQ(DisplayModes::normalize(mode), expected) << mode.value_or("(absent)");
    }
}

}  // namespace
}  // namespace sonorvale
