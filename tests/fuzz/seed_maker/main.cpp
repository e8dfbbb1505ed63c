// Writes the fuzz targets' seed inputs into the source tree:
//   make_fuzz_seeds <tests/fuzz folder> <H.264 Annex-B stream>
// scripts/fuzz-seeds.sh makes the stream with ffmpeg and runs this. The teacher and release
// keys are made afresh in a temporary folder, so signatures differ from run to run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/seed_maker/seed_sets.hpp"

namespace {

using namespace sonorvale;

TeacherKey::SigningKey freshKey(const std::filesystem::path& folder, const char* name) {
    auto key = TeacherKey::loadOrCreate(folder / name);
    if (!key) {
        std::fprintf(stderr, "cannot make a key: %s\n", key.error().message.c_str());
        std::exit(1);
    }
    return *key;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <tests/fuzz folder> <annex-b.h264>\n", argv[0]);
        return 2;
    }
    std::ifstream video(argv[2], std::ios::binary);
    Bytes annexB{std::istreambuf_iterator<char>(video), std::istreambuf_iterator<char>()};
    if (annexB.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    char keyFolder[] = "/tmp/sonorvale-seed-keys-XXXXXX";
    if (!mkdtemp(keyFolder)) return 1;
    std::vector<std::string> otherTeacherKeys;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "other-" + std::to_string(i) + ".der";
        otherTeacherKeys.push_back(freshKey(keyFolder, name.c_str()).publicKeyBase64());
    }
    const fuzzseeds::Sources sources{
        .fuzzRoot = argv[1],
        .teacherKey = freshKey(keyFolder, "teacher.der"),
        .releaseKey = freshKey(keyFolder, "release.der"),
        .otherTeacherKeys = std::move(otherTeacherKeys),
        .annexB = std::move(annexB),
    };
    std::filesystem::remove_all(keyFolder);
    fuzzseeds::writeProtocolSeeds(sources);
    fuzzseeds::writeUpdateSeeds(sources);
    fuzzseeds::writeVideoSeeds(sources);
    fuzzseeds::writeConnectionSeeds(sources);
    fuzzseeds::writeConfigSeeds(sources);
    fuzzseeds::writeTextFileSeeds(sources);
    return 0;
}
