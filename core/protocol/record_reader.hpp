#pragma once
// Strict reading of one wire record: each accessor reads a field by its exact key and JSON
// type; the first failure is kept and `finish` turns it into the record's decoding error.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/json_fields.hpp"

namespace sonorvale {

class RecordReader {
  public:
    // `recordName` prefixes the error, e.g. "无法读取 WelcomeMessage：缺少字段 Auth。".
    RecordReader(const Json& object, std::string_view recordName);

    std::string requireString(std::string_view key);
    std::optional<std::string> optionalString(std::string_view key);
    std::int64_t requireInt64(std::string_view key);
    std::optional<std::int64_t> optionalInt64(std::string_view key);
    bool requireBool(std::string_view key);
    std::optional<bool> optionalBool(std::string_view key);
    double requireDouble(std::string_view key);
    std::optional<std::vector<std::string>> optionalStringArray(std::string_view key);

    // The record built from the values read, or the first failure.
    template <class Record>
    std::expected<Record, std::string> finish(Record record) const {
        if (error_) return std::unexpected(*error_);
        return record;
    }

  private:
    template <class T>
    T keep(JsonFields::Field<T> field);

    const Json& object_;
    std::string recordName_;
    std::optional<std::string> error_;
};

}  // namespace sonorvale
