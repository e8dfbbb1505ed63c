// File and update pushes in StudentConnection: a signed offer is validated, its chunks are
// streamed into a private temporary file while hashed, and the finished file is saved to
// the class-files folder or kept as a verified update package.

#include "core/config/file_transfer_validator.hpp"
#include "core/protocol/file_chunk_codec.hpp"
#include "core/protocol/file_transfer_modes.hpp"
#include "core/protocol/protocol_info.hpp"
#include "core/support/json_fields.hpp"
#include "core/support/private_temporary_folder.hpp"
#include "core/support/unicode_case.hpp"
#include "core/update/update_checker.hpp"
#include "student/connection/student_connection_state.hpp"

namespace sonorvale {

namespace {

// The platform of this client in release manifests, which rely on it whatever the OS.
constexpr std::string_view updatePlatform = "macos";

// A missing payload, text that is not a JSON object and an object that is no valid offer all give
// nullopt; the caller treats them alike.
std::optional<FileOfferMessage> decodeOffer(const std::optional<std::string>& payload) {
    if (!payload) return std::nullopt;
    auto object = JsonFields::parseObject(*payload);
    if (!object) return std::nullopt;
    auto offer = FileOfferMessage::fromJson(*object);
    if (!offer) return std::nullopt;
    return std::move(*offer);
}

}  // namespace

// Returns a manifest only if it verifies against the release key, describes an update for this
// version and platform, and names the very package being offered. The teacher's signature on the
// command does not replace any of this.
std::optional<UpdateManifest> StudentConnection::State::verifiedUpdateManifest(
    const FileOfferMessage& offer) const {
    if (!offer.ManifestJson) return std::nullopt;
    auto checked =
        UpdateChecker::verifyAndCompare(asBytes(*offer.ManifestJson), config_.ReleasePublicKey,
                                        ProtocolInfo::appVersion, updatePlatform);
    if (!checked || !checked->hasUpdate) return std::nullopt;
    const UpdateManifest& manifest = checked->manifest;
    // Passing verifyAndCompare is not enough here: a manifest without this signature field is
    // refused as well.
    if (!manifest.SignatureV2 || manifest.SignatureV2->empty()) return std::nullopt;
    // Ties the offer to the manifest, ignoring letter case, so "AB12" matches "ab12". Since
    // completeReceive compares the file with the offer's digest, the bytes that arrive are then
    // the ones the manifest names.
    if (!manifest.MacStudentZipSha256 || manifest.MacStudentZipSha256->empty() ||
        UnicodeCase::lowercased(*manifest.MacStudentZipSha256) !=
            UnicodeCase::lowercased(offer.Sha256)) {
        return std::nullopt;
    }
    return manifest;
}

// Checks run from the signature through the update manifest to the file name, and only then is
// anything created on disk. The sequence number is accepted last.
void StudentConnection::State::handleFileOffer(const CommandMessage& command, bool isSigned) {
    auto offer = decodeOffer(command.Payload);
    if (!offer) {
        logDropped("undecodable file offer", Log::Level::info,
                   "dropped command " + named(command) + ": its file offer cannot be read");
        return;
    }
    // An offer without a mode is an ordinary file to save; only updateDelta takes the update path.
    std::string mode = command.Mode.value_or(std::string(FileTransferModes::save));
    bool isUpdate = mode == FileTransferModes::updateDelta;

    if (!isSigned) {
        if (pairingOfferPossible()) {
            raise(ConnectionEvents::TrustRequired{
                isUpdate ? "收到教师推送的软件更新，但尚未信任这台教师机。完成验证码配对后请老"
                           "师重新推送。"
                         : "收到课堂资料，但还没信任这台教师机。完成验证码配对后请老师重新发送。"});
        } else {
            raise(ConnectionEvents::Note{"收到未经可信教师公钥签名的文件或更新请求，已拒绝。"});
        }
        return;
    }

    std::optional<UpdateManifest> manifest;
    if (isUpdate) {
        manifest = verifiedUpdateManifest(*offer);
        if (!manifest) {
            raise(ConnectionEvents::Note{"已忽略未通过发布签名校验或无需更新的内网升级包。"});
            return;
        }
    }

    auto cleanName = FileTransferValidator::validateOffer(*offer, isUpdate);
    if (!cleanName) {
        raise(ConnectionEvents::Note{"已拒绝接收文件：" + cleanName.error().message});
        return;
    }

    // Done only after the offer has passed its checks, so a refused one leaves the running
    // transfer alone. A failure to create the new buffer, however, comes too late to keep the old
    // transfer.
    activeReceive_.reset();  // a new offer replaces the running transfer
    auto folder = PrivateTemporaryFolder::get();
    if (!folder) {
        raise(ConnectionEvents::Note{"创建接收缓存失败：" + folder.error()});
        return;
    }
    auto receive = ActiveFileReceive::create(
        ActiveFileReceive::Offer{
            .transferId = offer->TransferId,
            .cleanName = *cleanName,
            .totalSize = offer->Size,
            .expectedSha256 = offer->Sha256,
            .mode = mode,
            .manifest = std::move(manifest),
        },
        *folder);
    if (!receive) {
        raise(ConnectionEvents::Note{"创建接收缓存失败：" + receive.error()});
        return;
    }
    activeReceive_ = std::move(*receive);
    // Accepted only now that the buffer exists: if creating it failed, the command's number is
    // still unused.
    accept(command);
    raise(ConnectionEvents::Note{isUpdate ? "正在接收教师推送的更新包 " + *cleanName + "…"
                                          : "正在接收课堂资料：" + *cleanName + "…"});
}

// Chunks have no signature of their own. They count only for the transfer opened by a signed
// offer, whose digest the whole file must match at the end.
void StudentConnection::State::handleFileChunk(const Packet& packet) {
    if (!activeReceive_) {
        logDropped("file chunk without transfer", Log::Level::debug,
                   "dropped a file chunk: no file is being received");
        return;
    }
    auto chunk = FileChunkCodec::decode(packet.payload);
    if (!chunk) {
        logDropped("undecodable file chunk", Log::Level::info,
                   "dropped a file chunk that cannot be read");
        return;
    }
    // Chunks of a replaced transfer may still arrive; they are dropped without disturbing the
    // current one.
    if (chunk->transferId != activeReceive_->transferId()) {
        logDropped("file chunk of another transfer", Log::Level::debug,
                   "dropped a file chunk of another transfer than the one being received");
        return;
    }

    auto dataSize = static_cast<std::int64_t>(chunk->data.size());
    // A chunk must start exactly where the last one ended and must fit in what remains. With 90 of
    // 100 bytes received, 10 more pass (90 is not above 90) and 20 abort (90 is above 80).
    // Subtracting from the total avoids the overflow that adding the size to a huge offset could
    // cause.
    if (chunk->offset != activeReceive_->received() ||
        chunk->offset > activeReceive_->totalSize() - dataSize) {
        activeReceive_.reset();
        raise(ConnectionEvents::Note{"文件分块顺序异常，已中止接收。"});
        return;
    }
    if (auto written = activeReceive_->append(chunk->data); !written) {
        // Going on would save a file with a gap that still matches the offered digest.
        const bool isUpdate = activeReceive_->mode() == FileTransferModes::updateDelta;
        activeReceive_.reset();
        raise(ConnectionEvents::Note{(isUpdate ? "更新包保存失败：" : "保存课堂文件失败：") +
                                     written.error()});
        return;
    }
    if (activeReceive_->received() < activeReceive_->totalSize()) return;
    // Moving the pointer out leaves activeReceive_ null, so the transfer is over whatever happens
    // next and stray chunks find nothing to write to.
    completeReceive(std::move(activeReceive_));
}

// Owns the transfer, so every early return also lets go of it. The digest is checked before the
// file gets a lasting name, for updates and class files alike.
void StudentConnection::State::completeReceive(std::unique_ptr<ActiveFileReceive> receive) {
    if (receive->finishWriting() != receive->expectedSha256()) {
        raise(ConnectionEvents::Note{"接收文件 SHA-256 校验不一致，已丢弃。"});
        return;  // the temporary file goes with `receive`
    }

    if (receive->mode() == FileTransferModes::updateDelta && receive->manifest()) {
        const UpdateManifest& manifest = *receive->manifest();
        // The version names the package file; it must not lead out of the folder.
        if (manifest.LatestVersion.find_first_of(std::string_view("/\0", 2)) != std::string::npos ||
            manifest.LatestVersion == "..") {
            logDropped("update version naming no file", Log::Level::info,
                       "dropped the received update package: its version " +
                           fromTeacher(manifest.LatestVersion) + " cannot name a file");
            return;
        }
        // The buffer's own private folder keeps the package.
        auto target = receive->tempPath().parent_path() /
                      ("Sonorvale-Student-Update-" + manifest.LatestVersion + ".zip");
        std::error_code ignored;
        // Clears a package left by an earlier push of the same version. The error is ignored
        // because a move that then fails is reported just below.
        std::filesystem::remove(target, ignored);
        if (auto moved = receive->moveTo(target); !moved) {
            raise(ConnectionEvents::Note{"更新包保存失败：" + moved.error()});
            return;
        }
        raise(ConnectionEvents::UpdateReceived{manifest, target});
        return;
    }

    // The saved path is chosen only now, when the complete file has matched its digest.
    auto target =
        FileTransferValidator::allocateClassroomSavePath(receive->cleanName(), std::nullopt);
    if (!target) {
        raise(ConnectionEvents::Note{"保存课堂文件失败：" + target.error().message});
        return;
    }
    if (auto moved = receive->moveTo(*target); !moved) {
        raise(ConnectionEvents::Note{"保存课堂文件失败：" + moved.error()});
        return;
    }
    // Both the mode and the file name must say image; a reference image whose name fails the check
    // is reported as an ordinary file.
    bool isImage = receive->mode() == FileTransferModes::referenceImage &&
                   FileTransferValidator::isImageFileName(receive->cleanName());
    // The name comes from the path chosen for saving, not from the offer, so it matches the file
    // on disk.
    raise(ConnectionEvents::FileReceived{*target, target->filename().string(), isImage});
}

}  // namespace sonorvale
