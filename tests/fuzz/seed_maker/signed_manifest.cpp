/*
 * Fills a manifest, signs it last, and can turn one into JSON text that also names a public key.
 * Both functions take the key separately, so callers must pass the same one for that name to fit
 * the signatures.
 */
#include "tests/fuzz/seed_maker/signed_manifest.hpp"

#include "core/update/release_signature.hpp"

namespace sonorvale::fuzzseeds {

namespace {

// Called with '1' to '6', so each package has a digest of its own.
std::string digestOf(char digit) {
    return std::string(64, digit);
}

}  // namespace

UpdateManifest signedManifest(const TeacherKey::SigningKey& releaseKey, const std::string& version,
                              std::size_t notesRepeat) {
    // Ends in a slash, so file names are appended directly.
    const std::string base = "https://downloads.classroom.example/releases/" + version + "/";
    UpdateManifest manifest;
    manifest.LatestVersion = version;
    manifest.PublishedAt = "2031-03-01";
    manifest.WindowsUrl = base + "windows/";
    manifest.MacUrl = base + "mac/";
    // Each pass adds 96 bytes in UTF-8, so 300 repeats give 28,800; zero adds nothing.
    for (std::size_t i = 0; i < notesRepeat; ++i) {
        manifest.Notes +=
            "修复了投屏时偶尔黑屏的问题；改进了锁屏与文件接收。\n- Fixed reconnects.\n";
    }
    manifest.BaseGeneration = "net8-ffmpeg-media-d3d11-v4";
    manifest.WinStudentDeltaUrl = base + "win-student-delta.zip";
    manifest.WinStudentDeltaSha256 = digestOf('1');
    manifest.WinStudentDeltaSize = 12'345'678;
    manifest.WinTeacherDeltaUrl = base + "win-teacher-delta.zip";
    manifest.WinTeacherDeltaSha256 = digestOf('2');
    manifest.WinTeacherDeltaSize = 23'456'789;
    manifest.MacStudentZipUrl = base + "mac-student.zip";
    manifest.MacStudentZipSha256 = digestOf('3');
    manifest.MacStudentZipSize = 34'567'890;
    manifest.MacTeacherZipUrl = base + "mac-teacher.zip";
    manifest.MacTeacherZipSha256 = digestOf('4');
    manifest.MacTeacherZipSize = 45'678'901;
    manifest.WinStudentSetupUrl = base + "win-student-setup.exe";
    manifest.WinStudentSetupSha256 = digestOf('5');
    manifest.WinStudentSetupSize = 56'789'012;
    manifest.WinTeacherSetupUrl = base + "win-teacher-setup.exe";
    manifest.WinTeacherSetupSha256 = digestOf('6');
    manifest.WinTeacherSetupSize = 67'890'123;
    // Must stay after the assignments: a field changed later would no longer match what was
    // signed.
    ReleaseSignature::sign(manifest, releaseKey);
    return manifest;
}

std::string manifestTextWithKey(const TeacherKey::SigningKey& releaseKey,
                                const UpdateManifest& manifest) {
    Json json = manifest.toJson();
    // Added to the JSON copy only; the signatures were made without this member.
    json["FuzzReleaseKey"] = releaseKey.publicKeyBase64();
    return json.dump(2);
}

}  // namespace sonorvale::fuzzseeds
