// File and update pushes through StudentConnection over loopback TLS: offers, chunks, the
// saved files, every refusal, and the temporary files left behind (none).

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <future>

#include "core/config/file_transfer_validator.hpp"
#include "core/protocol/file_chunk_codec.hpp"
#include "core/support/crypto.hpp"
#include "core/support/hex.hpp"
#include "core/update/update_manifest.hpp"
#include "tests/integration/connection/support/session_fixture.hpp"

namespace sonorvale {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedTeacher;
using testing::SessionFixture;
namespace Events = ConnectionEvents;

Bytes contentOf(std::size_t size, std::uint8_t seed = 7) {
    Bytes bytes(size);
    // The value wraps at 256, so with seed 7 the bytes run 7, 38, 69 and byte 9 is 286 - 256 = 30.
    // As 31 is odd, 256 neighbouring bytes all differ, and another seed changes every position.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + seed);
    return bytes;
}

std::string sha256Of(ByteView bytes) {
    return Crypto::sha256Hex(bytes);
}

Bytes readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string today() {
    std::time_t now = std::time(nullptr);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", std::localtime(&now));
    return text;
}

// The room's release key, made for these tests.
const TeacherKey::SigningKey& releaseKey() {
    // The folder must be declared before the key: it has to exist when the key file is written,
    // and statics are destroyed in reverse order. Both are made once, so the public key given to
    // the student and the signatures in the manifests belong to the same pair.
    static const testing::TempDir folder;
    static const TeacherKey::SigningKey key = *TeacherKey::loadOrCreate(folder / "release.der");
    return key;
}

// A manifest for the student package with the digest `zipSha256`, signed with the release key.
UpdateManifest signedManifest(const std::string& version, const std::string& zipSha256,
                              bool withSignatureV2 = true) {
    UpdateManifest m;
    m.LatestVersion = version;
    m.PublishedAt = "2031-03-01T08:00:00Z";
    m.WindowsUrl = "";
    m.MacUrl = "https://classroom.sonorvale.example/download";
    m.Notes = "课堂更新";
    m.MacStudentZipSha256 = zipSha256;
    // Signing has to follow the last assignment to a field, since the payload is taken from the
    // manifest as it stands at this moment.
    m.Signature = releaseKey().sign(m.signedPayload());
    // Left out on request, for the case that expects a package without SignatureV2 to be refused.
    if (withSignatureV2) m.SignatureV2 = releaseKey().sign(m.signedPayloadV2());
    return m;
}

// How a table case sends chunks: through the fixture's teacher.
struct ChunkSender {
    // The rows of a table are built before a fixture exists and cannot reach its protected
    // helpers, so they get them through these functions. Offset and data are passed on as given,
    // even when they do not fit the offer.
    std::function<void(const std::string& id, std::int64_t offset, ByteView data)> chunk;
    std::function<void(const std::string& id, const Bytes& content, std::size_t from)> chunks;
    std::function<void(const Packet&)> raw;
};

class FileReceive : public SessionFixture {
  protected:
    void connect(AppConfig config = testing::roomConfig({}), Trust trust = Trust::adminKey) {
        // Replaces whatever key the given config holds, because the manifests below are signed
        // with this one.
        config.ReleasePublicKey = releaseKey().publicKeyBase64();
        session = establish(trust, {}, config);
    }

    FileOfferMessage offerFor(const std::string& name, const Bytes& content,
                              std::string id = "transfer-1") {
        return {.TransferId = std::move(id),
                .FileName = name,
                .Size = static_cast<std::int64_t>(content.size()),
                .Sha256 = sha256Of(content)};
    }

    void offer(const FileOfferMessage& message, std::optional<std::string> mode, bool sign = true) {
        // The number is raised before each use, so the first offer has 1 and no later one repeats
        // a number, which the student would drop as a replay. The offer itself travels as JSON
        // text in the command's payload.
        auto command =
            teacher.command(session, ++seq, "file_offer", std::move(mode), message.toJson().dump());
        if (!sign) command.Signature.clear();
        teacher.send(Packet::json(PacketType::command, command));
    }

    void chunk(const std::string& id, std::int64_t offset, ByteView data) {
        teacher.send(Packet{PacketType::fileChunk, *FileChunkCodec::encode(id, offset, data)});
    }

    void chunks(const std::string& id, const Bytes& content, std::size_t from = 0) {
        // The last piece may be shorter: 2 chunks and 1000 bytes go out as three packets, the
        // third at offset 2 * chunkSize with 1000 bytes. Nothing is sent when from is at or past
        // the end.
        for (std::size_t at = from; at < content.size(); at += FileChunkCodec::chunkSize) {
            auto size = std::min(FileChunkCodec::chunkSize, content.size() - at);
            chunk(id, static_cast<std::int64_t>(at), ByteView(content).subspan(at, size));
        }
    }

    // Events after "connected" once everything sent has been handled.
    std::vector<std::string> eventsSoFar() {
        // Without the round trip the log could be read while packets are still on their way.
        roundTrip();
        auto events = student.log.described();
        // The first event is taken to be the one from connect(), so connect() has to come first;
        // on an empty log there would be nothing to erase.
        events.erase(events.begin());
        return events;
    }

    std::filesystem::path classFolder() const {
        return student.desktopFolder() / "课堂资料" / today();
    }

    ChunkSender sender() {
        return {[this](const std::string& id, std::int64_t offset, ByteView data) {
                    chunk(id, offset, data);
                },
                [this](const std::string& id, const Bytes& content, std::size_t from) {
                    chunks(id, content, from);
                },
                [this](const Packet& packet) {
                    teacher.send(packet);
                }};
    }

    ScriptedTeacher::Session session;
    std::int64_t seq = 0;
};

TEST_F(FileReceive, FileOfOddSizeCompletesAndIsSavedWithItsDigest) {
    connect();
    Bytes content = contentOf(2 * FileChunkCodec::chunkSize + 1000);
    offer(offerFor("lesson.pdf", content), std::nullopt);
    chunks("transfer-1", content);
    EXPECT_EQ(eventsSoFar(), (std::vector<std::string>{"note: 正在接收课堂资料：lesson.pdf…",
                                                       "fileReceived: lesson.pdf"}));
    auto received = student.log.waitFor<Events::FileReceived>();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->url, classFolder() / "lesson.pdf");
    EXPECT_FALSE(received->isImage);
    EXPECT_EQ(readBytes(received->url), content);
    EXPECT_TRUE(student.receiveBuffersLeft().empty());
}

TEST_F(FileReceive, ClassFileReachesADesktopOnAnotherFileSystem) {
    struct stat shm {
    }, desktop{};
    ASSERT_EQ(::stat(student.desktopFolder().c_str(), &desktop), 0);
    // Different device numbers mean different file systems, across which a rename fails and the
    // data has to be copied. On the same one the test would prove nothing new.
    if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == desktop.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    auto temporary = std::filesystem::path("/dev/shm") / ("sonorvale-test-" + Crypto::randomUuid());
    std::filesystem::create_directories(temporary);
    // Set before connect(), so that the receive buffer goes to /dev/shm while the desktop stays
    // where it was.
    testing::ScopedEnv elsewhere("TMPDIR", temporary.string());
    connect();
    Bytes content = contentOf(FileChunkCodec::chunkSize + 3);
    offer(offerFor("lesson.pdf", content), std::nullopt);
    chunks("transfer-1", content);
    auto received = student.log.waitFor<Events::FileReceived>();
    ASSERT_TRUE(received);
    EXPECT_EQ(readBytes(received->url), content);
    // After a copy the source has to be removed as well; the search goes through subfolders, since
    // a buffer need not lie at the top level.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temporary)) {
        EXPECT_FALSE(entry.path().filename().string().starts_with("sonorvale-rx-"));
    }
    std::filesystem::remove_all(temporary);
}

// The student reads why in Chinese, whatever language the system speaks.
TEST_F(FileReceive, FailuresOfThisMachineAreNotedInChinese) {
    const auto missing = student.desktopFolder() / "no-such-folder";
    const auto notAFolder = student.desktopFolder().parent_path() / "cache-is-a-file";
    std::filesystem::create_directories(notAFolder.parent_path());
    testing::writeFile(notAFolder, "a file where the cache folder belongs");
    connect();
    {
        // Neither the temporary folder nor the fallback in the cache folder can be made.
        testing::ScopedEnv nowhere("TMPDIR", missing.string());
        testing::ScopedEnv noCache("XDG_CACHE_HOME", notAFolder.string());
        Bytes content = contentOf(10);
        offer(offerFor("lesson.pdf", content), std::nullopt);
        auto events = eventsSoFar();
        ASSERT_EQ(events.size(), 1u);
        // The path goes on after the slash with a name that the test does not know, so only the
        // beginning and the end of the note are compared. It names the TMPDIR path, not the
        // fallback in the cache folder.
        EXPECT_TRUE(events[0].starts_with("note: 创建接收缓存失败：" + missing.string() + "/"))
            << events[0];
        EXPECT_TRUE(events[0].ends_with("：文件或文件夹不存在")) << events[0];
    }
    std::filesystem::create_directories(student.desktopFolder());
    // An ordinary file takes the name of the class folder, so the dated folder below it cannot be
    // made. The chunks still arrive as usual, and the failure comes when the finished file is to
    // be saved.
    testing::writeFile(student.desktopFolder() / "课堂资料", "a file where the folder belongs");
    Bytes content = contentOf(10);
    offer(offerFor("lesson.pdf", content, "transfer-2"), std::nullopt);
    chunks("transfer-2", content);
    auto events = eventsSoFar();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), "note: 保存课堂文件失败：无法创建文件夹 " + classFolder().string() +
                                 "：路径中有一项不是文件夹");
}

TEST_F(FileReceive, ReceiveBufferIsPrivateWhileTheFileArrives) {
    connect();
    Bytes content = contentOf(3 * FileChunkCodec::chunkSize);
    offer(offerFor("data.csv", content), "save");
    // One of three chunks keeps the transfer open, as the buffer can be looked at only while it
    // runs.
    chunk("transfer-1", 0, ByteView(content).first(FileChunkCodec::chunkSize));
    roundTrip();
    auto left = student.receiveBuffersLeft();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].extension(), ".part");
    EXPECT_EQ(left[0].parent_path(), student.receiveFolder());
    struct stat status {};
    ASSERT_EQ(::stat(left[0].c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(FileReceive, ImagesAreMarkedOnlyWhenSentAsReferenceImages) {
    struct Case {
        const char* name;
        std::optional<std::string> mode;
        bool isImage;
    };
    connect();
    int n = 0;
    // Both conditions are needed: notes.pdf has the mode but is no picture, photo.JPG is a picture
    // sent with another mode.
    for (const Case& c :
         {Case{"diagram.png", "reference_image", true}, Case{"notes.pdf", "reference_image", false},
          Case{"photo.JPG", "save", false}}) {
        SCOPED_TRACE(c.name);
        Bytes content = contentOf(5000, static_cast<std::uint8_t>(n));
        std::string id = "image-" + std::to_string(n++);
        offer(offerFor(c.name, content, id), c.mode);
        chunks(id, content);
        // n was already raised for the id, so n - 1 is this round's index, counted from 0; events
        // of earlier rounds stay in the log.
        auto received = student.log.nth<Events::FileReceived>(n - 1, 5s);
        ASSERT_TRUE(received);
        EXPECT_EQ(received->fileName, c.name);
        EXPECT_EQ(received->isImage, c.isImage);
    }
}

TEST_F(FileReceive, TakenNamesAreNumbered) {
    connect();
    Bytes content = contentOf(100);
    for (int copy = 0; copy < 2; ++copy) {
        // A new id each round makes these two separate transfers that clash in the file name.
        std::string id = "same-" + std::to_string(copy);
        offer(offerFor("lesson.pdf", content, id), std::nullopt);
        chunks(id, content);
    }
    eventsSoFar();
    EXPECT_EQ(student.log.nth<Events::FileReceived>(1, 1s)->fileName, "lesson (1).pdf");
}

struct BrokenCase {
    const char* name;
    // Sends chunks for an offer of `content` under id "transfer-1".
    std::function<void(const ChunkSender&, const Bytes&)> send;
    std::vector<std::string> events;  // after the progress note
};

void PrintTo(const BrokenCase& c, std::ostream* out) {
    *out << c.name;
}

class BrokenTransfer : public FileReceive, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenTransfer, EndsWithTheNoteAndLeavesNoBuffer) {
    const BrokenCase& c = GetParam();
    connect();
    Bytes content = contentOf(3 * FileChunkCodec::chunkSize + 10);
    offer(offerFor("lesson.pdf", content), std::nullopt);
    c.send(sender(), content);
    auto events = eventsSoFar();
    ASSERT_FALSE(events.empty());
    // The progress note shows that the offer itself was accepted, so what follows is due to the
    // chunks. It is removed, as the rows list only later events.
    EXPECT_EQ(events.front(), "note: 正在接收课堂资料：lesson.pdf…");
    events.erase(events.begin());
    EXPECT_EQ(events, c.events);
    EXPECT_TRUE(student.receiveBuffersLeft().empty());
}

const std::string outOfOrder = "note: 文件分块顺序异常，已中止接收。";

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenTransfer,
    ::testing::Values(BrokenCase{"repeated_chunk",
                                 [](const ChunkSender& send, const Bytes& content) {
                                     auto first =
                                         ByteView(content).first(FileChunkCodec::chunkSize);
                                     // After the first chunk the student expects offset chunkSize,
                                     // so offset 0 again ends the transfer. The chunks sent
                                     // afterwards belong to no running transfer and must not add a
                                     // second note.
                                     send.chunk("transfer-1", 0, first);
                                     send.chunk("transfer-1", 0, first);
                                     send.chunks("transfer-1", content, FileChunkCodec::chunkSize);
                                 },
                                 {outOfOrder}},
                      BrokenCase{"chunk_beyond_the_size",
                                 [](const ChunkSender& send, const Bytes& content) {
                                     Bytes longer = content;
                                     // One byte more than offered: the first three chunks fit, the
                                     // last carries 11 bytes where 10 are left.
                                     longer.push_back(0);
                                     send.chunks("transfer-1", longer, 0);
                                 },
                                 {outOfOrder}},
                      BrokenCase{"wrong_digest",
                                 [](const ChunkSender& send, const Bytes& content) {
                                     Bytes changed = content;
                                     // One flipped bit leaves size and offsets right, so it shows
                                     // only in the digest of the finished file.
                                     changed[70'000] ^= 1;
                                     send.chunks("transfer-1", changed, 0);
                                 },
                                 {"note: 接收文件 SHA-256 校验不一致，已丢弃。"}},
                      BrokenCase{"foreign_transfer_id_is_ignored",
                                 [](const ChunkSender& send, const Bytes& content) {
                                     send.chunk("transfer-1", 0,
                                                ByteView(content).first(FileChunkCodec::chunkSize));
                                     // The offset is the one due next, so the id is what tells
                                     // this chunk apart. If it were taken, the following chunk at
                                     // the same offset would be out of order.
                                     send.chunk("other-transfer", FileChunkCodec::chunkSize,
                                                ByteView(content).first(10));
                                     send.chunks("transfer-1", content, FileChunkCodec::chunkSize);
                                 },
                                 {"fileReceived: lesson.pdf"}},
                      BrokenCase{"undecodable_chunk_is_ignored",
                                 [](const ChunkSender& send, const Bytes& content) {
                                     // Three bytes that do not decode as a chunk; unlike a wrong
                                     // offset, they leave the running transfer alone.
                                     send.raw(Packet{PacketType::fileChunk, {0, 1, 2}});
                                     send.chunks("transfer-1", content, 0);
                                 },
                                 {"fileReceived: lesson.pdf"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileReceive, SecondOfferReplacesTheRunningTransfer) {
    connect();
    Bytes first = contentOf(3 * FileChunkCodec::chunkSize, 1);
    Bytes second = contentOf(FileChunkCodec::chunkSize + 5, 2);
    offer(offerFor("first.pdf", first, "first-a"), std::nullopt);
    chunk("first-a", 0, ByteView(first).first(FileChunkCodec::chunkSize));
    offer(offerFor("second.txt", second, "second-b"), std::nullopt);
    roundTrip();
    // Two offers, one buffer: starting the second transfer has already deleted what the first had
    // stored.
    EXPECT_EQ(student.receiveBuffersLeft().size(), 1u);
    // The first transfer's next chunk arrives late; it must neither raise a note nor disturb the
    // second one.
    chunk("first-a", FileChunkCodec::chunkSize,
          ByteView(first).subspan(FileChunkCodec::chunkSize, 10));
    chunks("second-b", second);
    EXPECT_EQ(eventsSoFar(), (std::vector<std::string>{"note: 正在接收课堂资料：first.pdf…",
                                                       "note: 正在接收课堂资料：second.txt…",
                                                       "fileReceived: second.txt"}));
    EXPECT_TRUE(student.receiveBuffersLeft().empty());
    EXPECT_FALSE(std::filesystem::exists(classFolder() / "first.pdf"));
}

TEST_F(FileReceive, ConnectionEndingMidTransferRaisesOnlyDisconnected) {
    connect();
    Bytes content = contentOf(3 * FileChunkCodec::chunkSize);
    offer(offerFor("lesson.pdf", content), std::nullopt);
    chunk("transfer-1", 0, ByteView(content).first(FileChunkCodec::chunkSize));
    roundTrip();
    ASSERT_EQ(student.receiveBuffersLeft().size(), 1u);
    teacher.disconnect();
    ASSERT_TRUE(student.waitForEnd());
    EXPECT_EQ(
        student.log.described(),
        (std::vector<std::string>{"connected: 127.0.0.1", "note: 正在接收课堂资料：lesson.pdf…",
                                  "disconnected: 教师机已断开连接。"}));
    EXPECT_TRUE(student.receiveBuffersLeft().empty());
}

TEST_F(FileReceive, DroppingTheConnectionMidTransferDeletesTheBuffer) {
    connect();
    // One chunk goes out now, six more later and the eighth never, so the file cannot be completed
    // and the buffer can go only because the session closes.
    Bytes content = contentOf(8 * FileChunkCodec::chunkSize);
    offer(offerFor("lesson.pdf", content), std::nullopt);
    chunk("transfer-1", 0, ByteView(content).first(FileChunkCodec::chunkSize));
    roundTrip();
    ASSERT_EQ(student.receiveBuffersLeft().size(), 1u);
    // All but the last chunk, still arriving while the owner lets go: the session closes on
    // its queue after the handler that is running, so the buffer is gone once that has run.
    chunks("transfer-1",
           Bytes(content.begin(),
                 content.end() - static_cast<std::ptrdiff_t>(FileChunkCodec::chunkSize)),
           FileChunkCodec::chunkSize);
    student.connection.reset();
    // The queue works in order, so this empty task returns after the close that the destructor
    // left there.
    student.queue.sync([] {});
    EXPECT_TRUE(student.receiveBuffersLeft().empty());
    // An owner that lets go by itself gets no event about the end.
    EXPECT_EQ(student.log.count<Events::Disconnected>(), 0u);
}

TEST_F(FileReceive, DroppingTheConnectionWhileItsQueueIsBusyReturnsAtOnce) {
    connect();
    Bytes content = contentOf(2 * FileChunkCodec::chunkSize);
    offer(offerFor("lesson.pdf", content), std::nullopt);
    chunk("transfer-1", 0, ByteView(content).first(FileChunkCodec::chunkSize));
    roundTrip();
    ASSERT_EQ(student.receiveBuffersLeft().size(), 1u);

    // Long work on the connection's queue, as a received file's copy across file systems is,
    // that ends when the test lets it. A destructor that waited for it would keep it from
    // ever being let go; the minute's limit only turns that hang into a failure.
    std::promise<void> release;
    std::promise<void> busy;
    std::atomic<bool> letGoByTheTest = false;
    // A shared future can be copied together with the lambda. The two references need busy and
    // letGoByTheTest to outlive the task, which the sync below makes sure of.
    student.queue.post([released = release.get_future().share(), &busy, &letGoByTheTest] {
        busy.set_value();
        letGoByTheTest = released.wait_for(60s) == std::future_status::ready;
    });
    // Waits until the task is really running; otherwise the connection could be dropped before the
    // queue is busy.
    busy.get_future().wait();
    student.connection.reset();
    EXPECT_EQ(student.receiveBuffersLeft().size(), 1u) << "the close waits behind the work";
    release.set_value();

    // Returns after both the released work and the close queued behind it, so the flag and the
    // buffer folder can be checked without a race.
    student.queue.sync([] {});
    EXPECT_TRUE(letGoByTheTest) << "the destructor returned while the work was running";
    EXPECT_TRUE(student.receiveBuffersLeft().empty());
    EXPECT_TRUE(teacher.waitForStudentClose());
    EXPECT_EQ(student.log.count<Events::Disconnected>(), 0u);
}

struct RefusedOfferCase {
    const char* name;
    // Decides whether pairing is still open to the student. With configured keys it is not, so the
    // refusal is a plain note instead of trustRequired.
    bool adminKey;
    bool sign;
    std::string fileName;
    std::optional<std::string> mode;
    std::string event;
};

void PrintTo(const RefusedOfferCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedOffer : public FileReceive, public ::testing::WithParamInterface<RefusedOfferCase> {};

TEST_P(RefusedOffer, StartsNoTransfer) {
    const RefusedOfferCase& c = GetParam();
    connect(testing::roomConfig({}), c.adminKey ? Trust::adminKey : Trust::pairedCapable);
    Bytes content = contentOf(100);
    offer(offerFor(c.fileName, content), c.mode, c.sign);
    chunks("transfer-1", content);
    EXPECT_EQ(eventsSoFar(), std::vector<std::string>{c.event});
    EXPECT_TRUE(student.receiveBuffersLeft().empty());
}

// The first three rows ask for pairing, and the wording follows the mode: an update is to be
// pushed again, a file to be sent again. The last two are signed with a trusted key, which does
// not get them past the checks on file type and manifest.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedOffer,
    ::testing::Values(
        RefusedOfferCase{"unsigned_file_pairing_possible", false, false, "a.pdf", std::nullopt,
                         "trustRequired: "
                         "收到课堂资料，但还没信任这台教师机。完成验证码配对后请老师重新发送。"},
        RefusedOfferCase{"signed_file_from_unverified_teacher", false, true, "a.pdf", "save",
                         "trustRequired: "
                         "收到课堂资料，但还没信任这台教师机。完成验证码配对后请老师重新发送。"},
        RefusedOfferCase{"unsigned_update_pairing_possible", false, false, "u.zip", "update_delta",
                         "trustRequired: "
                         "收到教师推送的软件更新，但尚未信任这台教师机。完成验证码配对后请老师重"
                         "新推送。"},
        RefusedOfferCase{"unsigned_file_admin_locked", true, false, "a.pdf", std::nullopt,
                         "note: 收到未经可信教师公钥签名的文件或更新请求，已拒绝。"},
        RefusedOfferCase{"forbidden_extension", true, true, "setup.exe", std::nullopt,
                         "note: 已拒绝接收文件：出于课堂安全保护，不允许下发 .exe 格式文件。"},
        RefusedOfferCase{"update_without_manifest", true, true, "u.zip", "update_delta",
                         "note: 已忽略未通过发布签名校验或无需更新的内网升级包。"}),
    [](const auto& info) { return std::string(info.param.name); });

// Update packages: the manifest travels in the offer, signed with the room's release key.
class UpdateReceive : public FileReceive {
  protected:
    void pushUpdate(const UpdateManifest& m, const Bytes& content) {
        FileOfferMessage message = offerFor("Sonorvale-Student.zip", content, "update-1");
        message.ManifestJson = m.toJson().dump();
        offer(message, "update_delta");
        chunks("update-1", content);
    }
};

TEST_F(UpdateReceive, NewerSignedPackageIsKeptUnderItsVersionName) {
    connect();
    Bytes content = contentOf(70'000);
    std::string upper = sha256Of(content);
    // The offer's digest stays in lower case while the manifest's is upper case, so the package is
    // accepted only if the two are compared without regard to case.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto target = student.receiveFolder() / "Sonorvale-Student-Update-2.9.0.zip";
    // Unlike a class file, which gets a number when its name is taken, the update replaces what is
    // there. The name comes from the manifest's version and not from the offered file name.
    testing::writeFile(target, "an older download");
    pushUpdate(signedManifest("2.9.0", upper), content);
    EXPECT_EQ(eventsSoFar(),
              (std::vector<std::string>{"note: 正在接收教师推送的更新包 Sonorvale-Student.zip…",
                                        "updateReceived: 2.9.0"}));
    auto received = student.log.waitFor<Events::UpdateReceived>();
    EXPECT_EQ(received->url, target);
    EXPECT_EQ(readBytes(target), content);
    EXPECT_TRUE(student.receiveBuffersLeft().empty());
}

TEST_F(UpdateReceive, PackagesThatDoNotQualifyAreIgnored) {
    struct Case {
        const char* name;
        std::function<UpdateManifest(const std::string& sha)> manifest;
    };
    connect();
    Bytes content = contentOf(1000);
    const std::string ignored = "note: 已忽略未通过发布签名校验或无需更新的内网升级包。";
    std::size_t expectedNotes = 0;
    for (const Case& c : {
             Case{"same version",
                  [](const std::string& sha) {
                      return signedManifest("2.8.6", sha);
                  }},
             Case{"without SignatureV2",
                  [](const std::string& sha) {
                      return signedManifest("2.9.0", sha, false);
                  }},
             Case{"for another package",
                  [](const std::string&) {
                      return signedManifest("2.9.0", std::string(64, 'a'));
                  }},
             Case{"notes changed after signing",
                  [](const std::string& sha) {
                      auto m = signedManifest("2.9.0", sha);
                      m.Notes += "!";
                      return m;
                  }},
         }) {
        SCOPED_TRACE(c.name);
        pushUpdate(c.manifest(sha256Of(content)), content);
        auto events = eventsSoFar();
        // The log is not cleared between cases, so the count grows from 1 to 4. A progress note
        // would make it too high, so this also shows that no transfer was started.
        EXPECT_EQ(events.size(), ++expectedNotes);
        EXPECT_EQ(events.back(), ignored);
        EXPECT_TRUE(student.receiveBuffersLeft().empty());
    }
}

// Residents set size of this process, from the kernel's accounting.
std::int64_t residentBytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // substr(6) skips the label, stoll skips the blanks after it and stops at the unit. The
        // kernel counts in units of 1024 bytes: 2048 kB becomes 2097152.
        if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6)) * 1024;
    }
    return -1;
}

// GCC names AddressSanitizer with a macro, clang 16 as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define SONORVALE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature check stands in an #if of its own because a compiler without __has_feature could not
// parse it in the #elif line.
#define SONORVALE_ADDRESS_SANITIZER 1
#endif
#endif

TEST_F(FileReceive, FiftyMegabytesStreamThroughWithoutBeingHeldInMemory) {
#if defined(SONORVALE_ADDRESS_SANITIZER)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so residency says nothing";
#endif
    connect();
    constexpr std::size_t size = FileTransferValidator::maxFileSize;
    Crypto::Sha256Hasher hasher;
    Bytes block = contentOf(FileChunkCodec::chunkSize);
    // Whole blocks only, so maxFileSize has to be a multiple of chunkSize; otherwise the last
    // block would go beyond the size offered.
    for (std::size_t at = 0; at < size; at += block.size()) hasher.update(block);
    FileOfferMessage message{.TransferId = "big-file",
                             .FileName = "video.bin",
                             .Size = static_cast<std::int64_t>(size),
                             .Sha256 = Hex::encode(hasher.finish())};
    offer(message, std::nullopt);
    roundTrip();
    // Measured after the offer has been handled, so the setup of session and transfer does not
    // count as growth.
    auto before = residentBytes();
    std::int64_t peak = before;
    for (std::size_t at = 0; at < size; at += block.size()) {
        chunk("big-file", static_cast<std::int64_t>(at), block);
        // True at blocks 15, 31, 47 and so on, after every sixteenth chunk. The teacher runs in
        // this same process, so its unsent packets would count as growth unless they are sent
        // first.
        if ((at / block.size()) % 16 == 15) {
            ASSERT_TRUE(teacher.waitUntilSent());
            peak = std::max(peak, residentBytes());
        }
    }
    auto received = student.log.waitFor<Events::FileReceived>(30s);
    ASSERT_TRUE(received);
    EXPECT_EQ(std::filesystem::file_size(received->url), size);
    peak = std::max(peak, residentBytes());
    RecordProperty("residentGrowthBytes", std::to_string(peak - before));
    // 16 MiB leaves room for buffers in use but is far below the file's size, so holding the whole
    // file in memory would fail here.
    EXPECT_LT(peak - before, 16 * 1024 * 1024) << "resident growth while receiving 50 MB";
}

}  // namespace
}  // namespace sonorvale
