/*
 * Creates a target's folder on construction and writes seeds into it as raw bytes, throwing on
 * failure.
 */
#include "tests/fuzz/seed_maker/seed_folder.hpp"

#include <fstream>
#include <stdexcept>

namespace sonorvale::fuzzseeds {

SeedFolder::SeedFolder(const std::filesystem::path& fuzzRoot, std::string_view area,
                       std::string_view target)
    : folder_(fuzzRoot / area / "seeds" / target) {
    std::filesystem::create_directories(folder_);
}

void SeedFolder::write(std::string_view name, ByteView contents) const {
    std::ofstream out(folder_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(contents.data()),
              static_cast<std::streamsize>(contents.size()));
    // A failed open already sets the fail state, so this one test catches it too.
    if (!out) throw std::runtime_error("cannot write seed " + (folder_ / name).string());
}

void SeedFolder::write(std::string_view name, std::string_view contents) const {
    // The conversion selects the byte overload; passing the text unchanged would recurse.
    write(name, asBytes(contents));
}

}  // namespace sonorvale::fuzzseeds
