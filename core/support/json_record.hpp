/*
 * Maps a struct to and from a JSON object through one table of key names and member pointers, so
 * both directions use the same keys. Writing walks the table and puts each member into a new
 * object; reading fills a value-initialised record through an accessor chosen at compile time from
 * the member's exact type. The table holds no record data, so one instance can serve many records.
 */
#pragma once
// A JSON record described by a table of its fields, each key with the member it fills: read
// strictly (exact keys and JSON types, null read as absent) and written with absent optional
// members left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/support/json_fields.hpp"

namespace sonorvale {

template <class Record, class T>
struct JsonKey {
    // Only the pointer is kept, so the text must live as long as the table does; a string literal
    // meets that.
    const char* name;
    T Record::*member;
};

// Takes both types from the member pointer, so a table entry need not name them.
template <class Record, class T>
JsonKey(const char*, T Record::*) -> JsonKey<Record, T>;

template <class Record, class... T>
class JsonRecord {
  public:
    constexpr explicit JsonRecord(JsonKey<Record, T>... keys) : keys_(keys...) {}

    Json write(const Record& record) const {
        Json object = Json::object();
        std::apply([&](const auto&... key) { (put(object, key.name, record.*key.member), ...); },
                   keys_);
        return object;
    }

    // The record, or what is wrong with the first field in table order that is missing or of
    // another type. Keys not in the table are ignored.
    JsonFields::Field<Record> read(const Json& object) const {
        if (!object.is_object()) return std::unexpected(std::string("数据不是 JSON 对象。"));
        // Record must be default-constructible. The record is local, so a failed read never hands
        // out a half-filled one.
        Record record{};
        std::string error;
        const auto fill = [&]<class Member>(const JsonKey<Record, Member>& key) {
            auto value = strict<Member>(object, key.name);
            // Tests whether the accessor failed, not whether an optional member is set: for such a
            // member the optional is wrapped inside this result.
            if (!value) {
                error = std::move(value.error());
                return false;
            }
            record.*key.member = std::move(*value);
            return true;
        };
        // The fold over && runs from left to right and stops at the first false, so error holds
        // that field's message and the later keys are not looked up.
        const bool complete =
            std::apply([&](const auto&... key) { return (fill(key) && ...); }, keys_);
        if (!complete) return std::unexpected(std::move(error));
        return record;
    }

  private:
    template <class Member>
    static void put(Json& object, const char* key, const Member& value) {
        object[key] = value;
    }
    // More specialised than the overload above, so overload resolution picks it for std::optional
    // members.
    template <class Value>
    static void put(Json& object, const char* key, const std::optional<Value>& value) {
        JsonFields::putOptional(object, key, value);
    }

    template <class Member>
    static JsonFields::Field<Member> strict(const Json& object, std::string_view key) {
        using namespace JsonFields;
        if constexpr (std::is_same_v<Member, std::string>) {
            return requireString(object, key);
        } else if constexpr (std::is_same_v<Member, std::optional<std::string>>) {
            return optionalString(object, key);
        } else if constexpr (std::is_same_v<Member, std::int64_t>) {
            return requireInt64(object, key);
        } else if constexpr (std::is_same_v<Member, std::optional<std::int64_t>>) {
            return optionalInt64(object, key);
        } else if constexpr (std::is_same_v<Member, bool>) {
            return requireBool(object, key);
        } else if constexpr (std::is_same_v<Member, std::optional<bool>>) {
            return optionalBool(object, key);
        } else if constexpr (std::is_same_v<Member, double>) {
            return requireDouble(object, key);
        } else if constexpr (std::is_same_v<Member, std::optional<double>>) {
            return optionalDouble(object, key);
        } else if constexpr (std::is_same_v<Member, std::vector<std::string>>) {
            return requireStringArray(object, key);
        } else {
            // Types are matched exactly, so an int or float member stops the build here instead of
            // being converted.
            static_assert(std::is_same_v<Member, std::optional<std::vector<std::string>>>,
                          "a member type the strict accessors do not read");
            return optionalStringArray(object, key);
        }
    }

    std::tuple<JsonKey<Record, T>...> keys_;
};

}  // namespace sonorvale
