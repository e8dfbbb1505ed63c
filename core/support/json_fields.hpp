#pragma once
// Reading JSON records two ways: strictly (wire records: exact keys and JSON types, null read
// as absent, integers as whole signed 64-bit numbers) and leniently (the room configuration:
// keys in any letter case, wrong types fall back to a default).

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonorvale {

using Json = nlohmann::json;

namespace JsonFields {

// A description of what was wrong, used as a disconnect reason or diagnostic.
template <class T>
using Field = std::expected<T, std::string>;

// Containers nested deeper than this are refused. No record or file of the suite comes near
// it, and a text of nothing but nested brackets would otherwise cost dozens of times its
// size in memory while it is parsed.
inline constexpr std::size_t maxDepth = 64;

// Parses text into a JSON value without throwing; the error describes the parse failure.
// Every JSON text from the network or from files is read through here (or parseObject).
Field<Json> parse(std::string_view text);
// The same, but also requires an object at the top.
Field<Json> parseObject(std::string_view text);

// Strict accessors on an object. "Optional" treats an absent key and null alike.
Field<std::string> requireString(const Json& object, std::string_view key);
Field<std::optional<std::string>> optionalString(const Json& object, std::string_view key);
Field<std::int64_t> requireInt64(const Json& object, std::string_view key);
Field<std::optional<std::int64_t>> optionalInt64(const Json& object, std::string_view key);
Field<bool> requireBool(const Json& object, std::string_view key);
Field<std::optional<bool>> optionalBool(const Json& object, std::string_view key);
Field<double> requireDouble(const Json& object, std::string_view key);
Field<std::optional<double>> optionalDouble(const Json& object, std::string_view key);
Field<std::vector<std::string>> requireStringArray(const Json& object, std::string_view key);
Field<std::optional<std::vector<std::string>>> optionalStringArray(const Json& object,
                                                                   std::string_view key);

// A JSON number that is a whole value representable as a signed 64-bit integer.
std::optional<std::int64_t> asInt64(const Json& value);

// Lenient lookup: the member whose name equals `name` regardless of ASCII letter case
// (the first such member in the object's order), or nullptr.
const Json* findCaseInsensitive(const Json& object, std::string_view name);

// Lenient typed reads of a found member; nullopt when absent or of another type.
std::optional<std::int64_t> lenientInt64(const Json* value);
std::optional<bool> lenientBool(const Json* value);
std::optional<std::string> lenientString(const Json* value);
std::optional<std::vector<std::string>> lenientStringArray(const Json* value);

// Writes `value` under `key` only when present.
template <class T>
void putOptional(Json& object, const char* key, const std::optional<T>& value) {
    if (value) object[key] = *value;
}

}  // namespace JsonFields
}  // namespace sonorvale
