#pragma once
// Decoding of a wire record through its field table, with the record's name in front of what
// was wrong, e.g. "无法读取 WelcomeMessage：缺少字段 Auth。".

#include <expected>
#include <string>
#include <string_view>

#include "core/support/json_record.hpp"

namespace sonorvale {

template <class Record, class... T>
std::expected<Record, std::string> readWireRecord(const JsonRecord<Record, T...>& fields,
                                                  std::string_view recordName, const Json& json) {
    auto record = fields.read(json);
    if (!record) {
        return std::unexpected("无法读取 " + std::string(recordName) + "：" + record.error());
    }
    return record;
}

}  // namespace sonorvale
