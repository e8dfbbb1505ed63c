// File and update pushes: the offers, chunks and manifests a student receives, and each fault.

#include <gtest/gtest.h>

#include "core/protocol/file_chunk_codec.hpp"
#include "core/protocol/session_messages.hpp"
#include "core/protocol/teacher_key.hpp"
#include "core/support/crypto.hpp"
#include "core/update/update_checker.hpp"
#include "tests/integration/teacher/support/teacher_fixture.hpp"

namespace sonorvale::testing {
namespace {

// What arrived of one push, in order: offers and chunks.
struct Arrival {
    // A command packet fills command and offer, and a chunk packet fills only chunk, so testing
    // one of these optionals tells the two kinds apart.
    std::optional<CommandMessage> command;  // a file_offer
    std::optional<FileOfferMessage> offer;
    std::optional<FileChunkCodec::Chunk> chunk;
};

// Each test starts with a running teacher and one connected student. A test types a push line
// through perform, collects what the student received through arrivals, and then compares it with
// the file on disk.
class TeacherFiles : public TeacherFixture {
  protected:
    void SetUp() override {
        // The teacher must be running before the student can connect to it.
        startTeacher();
        student = connectStudent();
    }

    // A file of `size` bytes whose every byte depends on its offset.
    std::filesystem::path makeFile(const std::string& name, std::size_t size) {
        // With size 0 the loop below does not run and the file is written empty.
        std::string contents(size, '\0');
        for (std::size_t index = 0; index < size; ++index) {
            // The index * 7 term repeats every 256 bytes, so on its own it would make all full
            // 65,536-byte chunks identical. Adding the chunk number prevents that: byte 0 is 0,
            // while byte 65,536 is 0 + 1 = 1. Swapped or repeated chunks therefore change the
            // joined contents.
            contents[index] = static_cast<char>((index * 7 + index / 65'536) & 0xFF);
        }
        writeFile(work / name, contents);
        return work / name;
    }

    // Everything of the pushes so far, once `expected` offers and chunks have arrived.
    std::vector<Arrival> arrivals(std::size_t expected) {
        // The wait ends at the expected count or above it. A timeout is recorded as a failure but
        // does not stop the test, so the result can be shorter than expected, and tests that index
        // into it check its size first.
        EXPECT_TRUE(student->waitUntil([&] {
            return student->count(PacketType::command) + student->count(PacketType::fileChunk) >=
                   expected;
        })) << "expected "
            << expected << " packets";
        std::vector<Arrival> all;
        // Other packets the student received, such as pings and the handshake's, are passed over,
        // so indexes in the result count only offers and chunks.
        for (const auto& entry : student->received()) {
            if (entry.packet.type == PacketType::command) {
                auto command = entry.packet.decode<CommandMessage>();
                EXPECT_TRUE(command);
                // The offer travels as JSON text inside the command's Payload, so it takes a
                // second parse after the packet itself is decoded.
                auto json = JsonFields::parseObject(command->Payload.value_or(""));
                EXPECT_TRUE(json);
                all.push_back({*command, FileOfferMessage::fromJson(*json).value(), {}});
            } else if (entry.packet.type == PacketType::fileChunk) {
                auto chunk = FileChunkCodec::decode(entry.packet.payload);
                EXPECT_TRUE(chunk);
                all.push_back({{}, {}, *chunk});
            }
        }
        return all;
    }

    // Rebuilds the signed message from both nonces of this connection and the command's own
    // fields. A signature made for another connection, or for a different Seq, Name, Mode or
    // Payload, does not match it.
    bool signedForThisConnection(const CommandMessage& command) {
        return TeacherKey::verify(
            teacher->publicKey(),
            TeacherKey::commandMessage(student->challengeNonce(), student->studentNonce(),
                                       command.Seq, command.Name, command.Mode, command.Payload),
            command.Signature);
    }

    // As a member of the derived class, the student is destroyed before the members of the base
    // fixture.
    std::unique_ptr<TestStudent> student;
};

// Keeps the order of arrival and any repeats, so one comparison with a list of offsets checks
// count, order and duplicates together.
std::vector<std::int64_t> chunkOffsets(const std::vector<Arrival>& arrivals) {
    std::vector<std::int64_t> offsets;
    for (const auto& arrival : arrivals) {
        if (arrival.chunk) offsets.push_back(arrival.chunk->offset);
    }
    return offsets;
}

TEST_F(TeacherFiles, OffersTheFileSignedThenSendsItInOrderedChunks) {
    auto file = makeFile("讲义.pdf", 200'000);
    perform("push " + file.string());
    // One offer and four chunks: 200,000 bytes fill three chunks of 65,536 and leave a rest for
    // the fourth.
    auto got = arrivals(5);
    ASSERT_EQ(got.size(), 5u);

    ASSERT_TRUE(got[0].command);
    EXPECT_EQ(got[0].command->Name, "file_offer");
    EXPECT_FALSE(got[0].command->Mode);
    EXPECT_EQ(got[0].command->Seq, 1);
    EXPECT_TRUE(signedForThisConnection(*got[0].command));
    const auto& offer = *got[0].offer;
    EXPECT_EQ(offer.FileName, "讲义.pdf");
    EXPECT_EQ(offer.Size, 200'000);
    // The expected hash is computed from the file on disk, independently of the bytes the teacher
    // sent.
    EXPECT_EQ(offer.Sha256, Crypto::sha256Hex(asBytes(readFile(file))));
    EXPECT_EQ(offer.TransferId.size(), 32u);
    EXPECT_FALSE(offer.ManifestJson);

    EXPECT_EQ(chunkOffsets(got), (std::vector<std::int64_t>{0, 65'536, 131'072, 196'608}));
    // The chunks are joined as they arrived, without sorting by offset, so the final comparison
    // holds only if they came in file order.
    Bytes joined;
    for (const auto& arrival : got) {
        if (!arrival.chunk) continue;
        EXPECT_EQ(arrival.chunk->transferId, offer.TransferId);
        joined.insert(joined.end(), arrival.chunk->data.begin(), arrival.chunk->data.end());
    }
    // The last chunk carries just the remaining 3,392 bytes and is not padded to full size.
    EXPECT_EQ(got.back().chunk->data.size(), 200'000u - 196'608u);
    EXPECT_EQ(joined, toBytes(readFile(file)));
    EXPECT_TRUE(lines.waitFor("file-sent: #1 127.0.0.1 test-student 讲义.pdf " + offer.Sha256));
    // Read only after the file-sent line has been seen, so this relies on the teacher having
    // counted the file by the time it prints the line.
    EXPECT_EQ(teacher->sessions().at(0).filesSent, 1);
}

TEST_F(TeacherFiles, ModeNameAndSigningComeFromTheLine) {
    auto file = makeFile("photo.png", 10);
    // The options follow the path on the same line. The name option replaces photo.png in the
    // offer, and unsigned leaves the Signature empty while the command is still sent.
    perform("push " + file.string() + " mode=reference_image name=板书.png unsigned");
    auto got = arrivals(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].command->Mode, "reference_image");
    EXPECT_TRUE(got[0].command->Signature.empty());
    EXPECT_EQ(got[0].offer->FileName, "板书.png");
}

TEST_F(TeacherFiles, AnEmptyFileStillGetsOneChunk) {
    auto file = makeFile("empty.txt", 0);
    perform("push " + file.string());
    auto got = arrivals(2);
    ASSERT_EQ(got.size(), 2u);
    // Zero bytes still produce a chunk at offset 0 without data, so even the smallest push is two
    // packets long.
    EXPECT_EQ(got[1].chunk->offset, 0);
    EXPECT_TRUE(got[1].chunk->data.empty());
}

// One row per fault. The name is typed into the push line exactly as written here, hyphens
// included, and check receives the arrivals together with the true hash of the file.
struct FileFaultCase {
    const char* name;
    std::size_t packets;  // offers and chunks sent
    std::function<void(const std::vector<Arrival>& got, const std::string& sha256)> check;
};

// All rows push the same 200,000-byte file, which without a fault gives an offer and four chunks.
// The packet counts below are that five plus or minus what the fault adds or cuts off.
const FileFaultCase fileFaults[] = {
    {"out-of-order", 5,
     [](const auto& got, const auto&) {
         // The second and third chunks change places, and nothing is lost or added.
         EXPECT_EQ(chunkOffsets(got), (std::vector<std::int64_t>{0, 131'072, 65'536, 196'608}));
     }},
    {"repeated-chunk", 6,
     [](const auto& got, const auto&) {
         // The first chunk is sent twice, which makes five chunks after the offer.
         EXPECT_EQ(chunkOffsets(got), (std::vector<std::int64_t>{0, 0, 65'536, 131'072, 196'608}));
     }},
    {"foreign-id", 6,
     [](const auto& got, const auto&) {
         ASSERT_EQ(got.size(), 6u);
         // The extra chunk sits between the first and second real ones. It has the offset the next
         // real chunk will use, so only its transfer id tells it apart.
         EXPECT_NE(got[2].chunk->transferId, got[0].offer->TransferId);
         EXPECT_EQ(got[2].chunk->offset, 65'536);
         for (std::size_t index : {1u, 3u, 4u, 5u}) {
             EXPECT_EQ(got[index].chunk->transferId, got[0].offer->TransferId);
         }
     }},
    {"wrong-hash", 5,
     [](const auto& got, const auto& sha256) {
         EXPECT_NE(got[0].offer->Sha256, sha256);
         // The false hash keeps the length of a real one, so it can be told from the true one only
         // by comparing the values.
         EXPECT_EQ(got[0].offer->Sha256.size(), sha256.size());
     }},
    {"second-offer", 7,
     [](const auto& got, const auto&) {
         // The first transfer stops after one chunk. Then come a new offer at index 2 and its four
         // chunks at 3 to 6, seven packets in all.
         ASSERT_EQ(got.size(), 7u);
         ASSERT_TRUE(got[2].offer);
         EXPECT_NE(got[2].offer->TransferId, got[0].offer->TransferId);
         EXPECT_GT(got[2].command->Seq, got[0].command->Seq);
         EXPECT_EQ(got[1].chunk->transferId, got[0].offer->TransferId);
         for (std::size_t index = 3; index < 7; ++index) {
             EXPECT_EQ(got[index].chunk->transferId, got[2].offer->TransferId);
         }
     }},
    {"disconnect-halfway", 3,
     [](const auto& got, const auto&) {
         // The offer and two of the four chunks arrive before the connection ends.
         EXPECT_EQ(chunkOffsets(got), (std::vector<std::int64_t>{0, 65'536}));
     }},
};

class TeacherFileFault : public TeacherFiles,
                         public ::testing::WithParamInterface<FileFaultCase> {};

TEST_P(TeacherFileFault, SendsThePushWithThatFault) {
    auto file = makeFile("notes.bin", 200'000);
    perform("push " + file.string() + " fault=" + GetParam().name);
    GetParam().check(arrivals(GetParam().packets), Crypto::sha256Hex(asBytes(readFile(file))));
    // Only this fault closes the connection, and the student must see an orderly end of the stream
    // rather than an error.
    if (std::string(GetParam().name) == "disconnect-halfway") {
        EXPECT_EQ(student->waitUntilClosed(), "eof");
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, TeacherFileFault, ::testing::ValuesIn(fileFaults),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so out-of-order becomes out_of_order in the test's
                             // name.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

class TeacherUpdates : public TeacherFiles {
  protected:
    // The pushed offer's manifest as the student's check reads it.
    Expected<UpdateCheckResult> pushAndCheck(const std::string& words) {
        // 70,000 bytes is just over one chunk, so the push is an offer and two chunks.
        auto package = makeFile("update.zip", 70'000);
        perform("update " + package.string() + " " + words);
        auto got = arrivals(3);
        EXPECT_FALSE(got.empty());
        // The failed expectation above does not stop the function, so this return keeps got[0]
        // from being read on an empty list.
        if (got.empty()) return userError("nothing sent");
        EXPECT_EQ(got[0].command->Mode, "update_delta");
        EXPECT_EQ(chunkOffsets(got).size(), 2u);
        // Kept in the fixture so that a test can compare the manifest with the offer after this
        // function returns. Until then the field is default-constructed.
        offer = *got[0].offer;
        EXPECT_TRUE(offer.ManifestJson);
        // The manifest is checked with the release key, not the key that signs commands, as if
        // version 2.8.6 were installed on macOS. A missing manifest is passed on as empty text.
        return UpdateChecker::verifyAndCompare(asBytes(offer.ManifestJson.value_or("")),
                                               teacher->releasePublicKey(), "2.8.6", "macos");
    }
    FileOfferMessage offer;
};

TEST_F(TeacherUpdates, SignsAManifestThatNamesThePackageWithTheReleaseKey) {
    auto result = pushAndCheck("version=2.9.0");
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(result->hasUpdate);
    EXPECT_EQ(result->latestVersion, "2.9.0");
    EXPECT_EQ(result->manifest.MacStudentZipSha256, offer.Sha256);
    EXPECT_EQ(result->manifest.MacStudentZipSize, 70'000);
    ASSERT_TRUE(result->manifest.SignatureV2);
    EXPECT_FALSE(result->manifest.SignatureV2->empty());
    // Two separate keys are in play, so a manifest signed with the command key could not pass the
    // check made in pushAndCheck.
    EXPECT_NE(teacher->releasePublicKey(), teacher->publicKey());
}

TEST_F(TeacherUpdates, ManifestOptions) {
    struct Case {
        const char* words;
        // Receives the result of the check even when it is an error, because one row expects
        // exactly that.
        std::function<void(const Expected<UpdateCheckResult>&, const FileOfferMessage&)> check;
    };
    const Case cases[] = {
        {"version=2.8.6",
         [](const auto& result, const auto&) {
             ASSERT_TRUE(result);
             // The manifest verifies, but the offered version equals the installed 2.8.6 and so is
             // no update.
             EXPECT_FALSE(result->hasUpdate);
         }},
        {"version=2.9.0 upper-digest",
         [](const auto& result, const auto& offer) {
             ASSERT_TRUE(result);
             std::string upper = offer.Sha256;
             std::ranges::transform(upper, upper.begin(), ::toupper);
             EXPECT_EQ(result->manifest.MacStudentZipSha256, upper);
             // Guards the row itself: a digest without any letters would look the same in upper
             // case and prove nothing.
             EXPECT_NE(upper, offer.Sha256);
         }},
        {"version=2.9.0 no-v2",
         [](const auto& result, const auto&) {
             ASSERT_TRUE(result);
             // Leaving SignatureV2 out does not make the check fail, and the result shows the
             // field as absent.
             EXPECT_FALSE(result->manifest.SignatureV2);
         }},
        {"version=2.9.0 bad-release-signature",
         [](const auto& result, const auto&) {
             ASSERT_FALSE(result);
             EXPECT_EQ(result.error().message, "更新清单签名校验失败，已拒绝使用该清单。");
         }},
    };
    std::size_t pushes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        auto package = makeFile("update.zip", 70'000);
        // Positions count from 0, so the number of commands received so far is the position of the
        // next one. It has to be taken before the push.
        std::size_t before = student->count(PacketType::command);
        perform("update " + package.string() + " " + c.words);
        // Each round waits for its own file-sent line, the first at position 0. This also keeps
        // the next round from rewriting update.zip while it is still being sent.
        ASSERT_TRUE(lines.waitFor("file-sent:", pushes++));
        auto command = student->waitFor(PacketType::command, before)->decode<CommandMessage>();
        auto sent = FileOfferMessage::fromJson(*JsonFields::parseObject(*command->Payload));
        ASSERT_TRUE(sent && sent->ManifestJson);
        c.check(UpdateChecker::verifyAndCompare(asBytes(*sent->ManifestJson),
                                                teacher->releasePublicKey(), "2.8.6", "macos"),
                *sent);
    }
}

}  // namespace
}  // namespace sonorvale::testing
