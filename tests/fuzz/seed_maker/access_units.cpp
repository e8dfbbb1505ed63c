/*
 * Gathers NAL units, each with a start code put in front, until a slice closes the access unit and
 * empties the buffer for the next; units after the last slice are dropped.
 */
#include "tests/fuzz/seed_maker/access_units.hpp"

#include <utility>

#include "core/video/h264.hpp"

namespace sonorvale::fuzzseeds {

std::vector<Bytes> accessUnitsOf(ByteView annexB) {
    std::vector<Bytes> units;
    Bytes current;
    for (ByteView nal : H264::splitAnnexB(annexB)) {
        current.insert(current.end(), H264::startCode.begin(), H264::startCode.end());
        current.insert(current.end(), nal.begin(), nal.end());
        const auto type = H264::nalType(nal);
        if (type == H264::nonIDRSlice || type == H264::idrSlice)
            units.push_back(std::exchange(current, {}));
    }
    return units;
}

}  // namespace sonorvale::fuzzseeds
