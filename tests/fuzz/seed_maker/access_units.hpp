#pragma once
// Cuts an Annex-B H.264 stream with one slice per picture into access units: each picture's
// slice with the parameter sets and other units before it.

#include <vector>

#include "core/support/bytes.hpp"

namespace sonorvale::fuzzseeds {

std::vector<Bytes> accessUnitsOf(ByteView annexB);

}  // namespace sonorvale::fuzzseeds
