/*
 * Puts the offending byte or length into the message; with two alternatives, a reason that is not
 * UnknownType must be BadLength.
 */
#include "core/protocol/packet_error.hpp"

namespace sonorvale {

std::string PacketError::description() const {
    if (const auto* unknown = std::get_if<UnknownType>(&reason)) {
        return "未知的数据包类型 " + std::to_string(unknown->byte) + "。";
    }
    return "数据包长度无效（" + std::to_string(std::get<BadLength>(reason).length) + "）。";
}

}  // namespace sonorvale
