#pragma once
// Where the seed maker puts its inputs: one folder per fuzz target under the fuzz tests'
// source folder, each seed a file written whole (an existing one is replaced).

#include <filesystem>
#include <string_view>

#include "core/support/bytes.hpp"

namespace sonorvale::fuzzseeds {

class SeedFolder {
  public:
    // `area` and `target` as in tests/fuzz/<area>/seeds/<target>/.
    SeedFolder(const std::filesystem::path& fuzzRoot, std::string_view area,
               std::string_view target);

    void write(std::string_view name, ByteView contents) const;
    void write(std::string_view name, std::string_view contents) const;

  private:
    std::filesystem::path folder_;
};

}  // namespace sonorvale::fuzzseeds
