#pragma once
// A copy destination larger than every cache, written through in turn, so that a memcpy
// reference measures the memory rather than a cache: the copies of one run land on memory
// the caches have long let go of.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/support/bytes.hpp"

namespace sonorvale::bench {

class DramDestination {
  public:
    static constexpr std::size_t size = 64 * 1024 * 1024;

    // Copies `bytes` (at most `size`) to the next place, going back to the start when the
    // end is reached.
    void copy(const std::uint8_t* from, std::size_t bytes) {
        if (next_ + bytes > memory_.size()) next_ = 0;
        std::memcpy(memory_.data() + next_, from, bytes);
        next_ += bytes;
    }
    const std::uint8_t* data() const { return memory_.data(); }

  private:
    Bytes memory_ = Bytes(size);
    std::size_t next_ = 0;
};

}  // namespace sonorvale::bench
