#include "tools/teacher/access_units.hpp"

#include "core/video/h264.hpp"

namespace sonorvale::AccessUnits {

namespace {

bool isSlice(std::uint8_t type) {
    return type >= 1 && type <= 5;
}

// NAL units that may only come before the first slice of an access unit.
bool opensAccessUnit(std::uint8_t type) {
    return type == H264::accessUnitDelimiter || type == H264::sps || type == H264::pps ||
           type == H264::sei || (type >= 14 && type <= 18);
}

// first_mb_in_slice is the slice header's first Exp-Golomb number; 0 is the single bit 1.
bool startsPicture(ByteView nal) {
    return nal.size() > 1 && (nal[1] & 0x80) != 0;
}

}  // namespace

std::vector<AccessUnit> split(ByteView annexB) {
    std::vector<AccessUnit> units;
    AccessUnit current;
    bool currentHasSlice = false;
    for (ByteView nal : H264::splitAnnexB(annexB)) {
        std::uint8_t type = H264::nalType(nal);
        bool boundary =
            currentHasSlice && (opensAccessUnit(type) || (isSlice(type) && startsPicture(nal)));
        if (boundary) {
            units.push_back(std::move(current));
            current = AccessUnit{};
            currentHasSlice = false;
        }
        current.data.insert(current.data.end(), H264::startCode.begin(), H264::startCode.end());
        current.data.insert(current.data.end(), nal.begin(), nal.end());
        if (isSlice(type)) currentHasSlice = true;
        if (type == H264::idrSlice) current.keyframe = true;
    }
    if (!current.data.empty()) units.push_back(std::move(current));
    return units;
}

}  // namespace sonorvale::AccessUnits
