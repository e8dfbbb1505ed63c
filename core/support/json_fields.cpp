/*
 * Parses JSON text without exceptions and reads typed values out of objects. Text passes a nesting
 * check before it reaches the parser. The strict accessors share one path: `member` finds the
 * value, a small reader converts it or returns nullopt, `readOptional` turns a failed conversion
 * into an error, and `required` also turns absence into one. The lenient functions use the same
 * readers, but their nullopt does not say whether the value was absent or of the wrong type.
 */
#include "core/support/json_fields.hpp"

#include <cmath>
#include <limits>

namespace sonorvale::JsonFields {

namespace {

std::string missing(std::string_view key) {
    return "缺少字段 " + std::string(key) + "。";
}

std::string wrongType(std::string_view key, std::string_view expected) {
    return "字段 " + std::string(key) + " 应为" + std::string(expected) + "。";
}

// The pointer refers into `object` and is valid only while that object lives unchanged. An
// `object` that is not a JSON object has no members here, so a required field is then reported as
// missing.
const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

// Keeps three outcomes apart: an absent or null member is a success holding an empty optional, a
// converted value is a success holding it, and a value `read` refuses is an error. For an integer
// field "n", {} gives the first, {"n":5} the second and {"n":"5"} the third.
template <class T, class Read>
Field<std::optional<T>> readOptional(const Json& object, std::string_view key,
                                     std::string_view typeName, Read read) {
    const Json* value = member(object, key);
    if (!value) return std::optional<T>{};
    std::optional<T> result = read(*value);
    if (!result) return std::unexpected(wrongType(key, typeName));
    return result;
}

template <class T>
Field<T> required(Field<std::optional<T>> field, std::string_view key) {
    if (!field) return std::unexpected(field.error());
    if (!*field) return std::unexpected(missing(key));
    // The first dereference opens the expected, the second the optional; both were checked above.
    return std::move(**field);
}

std::optional<std::string> readString(const Json& value) {
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::optional<bool> readBool(const Json& value) {
    if (!value.is_boolean()) return std::nullopt;
    return value.get<bool>();
}

// Integers count as numbers too: 3 is read as 3.0.
std::optional<double> readDouble(const Json& value) {
    if (!value.is_number()) return std::nullopt;
    return value.get<double>();
}

std::optional<std::vector<std::string>> readStringArray(const Json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::string> items;
    items.reserve(value.size());
    for (const Json& item : value) {
        // One item of another type refuses the whole list: ["a",1] gives nullopt, while [] gives
        // an empty list, which is not the same as absent.
        if (!item.is_string()) return std::nullopt;
        items.push_back(item.get<std::string>());
    }
    return items;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            // Only A to Z are shifted, 'A' (65) to 'a' (97); other bytes, those of non-ASCII
            // letters included, must match exactly.
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Whether arrays and objects in `text` nest more than `limit` deep, looked at before parsing
// so that a deep text costs one pass and no memory. Brackets inside strings do not count.
// The parser's own depth callback is not used for this: nlohmann 3.11's callback parser
// searches the enclosing array at the end of every object, which makes an array of many
// small objects take time quadratic in its length (25 s for 1 MB of "{},").
// For a text that is not JSON the answer does not matter; the parser refuses it anyway.
bool nestsDeeperThan(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Without this skip, the quote in "a\"[" would seem to end the string and the
                // bracket after it would be counted.
                ++i;  // an escaped character, possibly a quote
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 64, the 64th open bracket still passes and the 65th ends the scan.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // `depth` is unsigned, so a stray closing bracket at depth 0 is passed over instead of
            // wrapping the count.
            --depth;
        }
    }
    return false;
}

}  // namespace

Field<Json> parse(std::string_view text) {
    if (nestsDeeperThan(text, maxDepth)) {
        return std::unexpected("数据不是有效的 JSON（嵌套超过 " + std::to_string(maxDepth) +
                               " 层）。");
    }
    // The last argument turns exceptions off; a syntax error then yields a discarded value, which
    // must be checked for before use.
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded()) return std::unexpected(std::string("数据不是有效的 JSON。"));
    return value;
}

Field<Json> parseObject(std::string_view text) {
    auto value = parse(text);
    // A parse failure skips this check and is returned with its own message.
    if (value && !value->is_object()) return std::unexpected(std::string("数据不是 JSON 对象。"));
    return value;
}

std::optional<std::int64_t> asInt64(const Json& value) {
    // Tested first because is_number_integer is also true for unsigned values, and reading a large
    // one as signed would give a wrong number.
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<std::uint64_t>();
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) {
        // Whole floating-point values are accepted, so 5.0 and 1e3 give 5 and 1000 while 5.5 is
        // refused. Integers too long for 64 bits arrive here as doubles and fail the range test.
        // The tests must come before the cast, which is undefined for a value out of range.
        double d = value.get<double>();
        // 2^63 is exactly representable; anything at or above it does not fit.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

Field<std::optional<std::string>> optionalString(const Json& object, std::string_view key) {
    return readOptional<std::string>(object, key, "文本", readString);
}
Field<std::string> requireString(const Json& object, std::string_view key) {
    return required(optionalString(object, key), key);
}
Field<std::optional<std::int64_t>> optionalInt64(const Json& object, std::string_view key) {
    return readOptional<std::int64_t>(object, key, "整数", asInt64);
}
Field<std::int64_t> requireInt64(const Json& object, std::string_view key) {
    return required(optionalInt64(object, key), key);
}
Field<std::optional<bool>> optionalBool(const Json& object, std::string_view key) {
    return readOptional<bool>(object, key, "布尔值", readBool);
}
Field<bool> requireBool(const Json& object, std::string_view key) {
    return required(optionalBool(object, key), key);
}
Field<std::optional<double>> optionalDouble(const Json& object, std::string_view key) {
    return readOptional<double>(object, key, "数字", readDouble);
}
Field<double> requireDouble(const Json& object, std::string_view key) {
    return required(optionalDouble(object, key), key);
}
Field<std::optional<std::vector<std::string>>> optionalStringArray(const Json& object,
                                                                   std::string_view key) {
    return readOptional<std::vector<std::string>>(object, key, "文本列表", readStringArray);
}
Field<std::vector<std::string>> requireStringArray(const Json& object, std::string_view key) {
    return required(optionalStringArray(object, key), key);
}

// The result points into `object`, as with `member`, but a null member is returned as found; the
// lenient reads then turn it into nullopt.
const Json* findCaseInsensitive(const Json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    // An exact match wins over other spellings: in {"Port":1,"port":2}, "port" finds 2, while
    // "PORT" has no exact match and finds the first in order, 1.
    auto exact = object.find(name);
    if (exact != object.end()) return &*exact;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (equalsIgnoringAsciiCase(it.key(), name)) return &*it;
    }
    return nullptr;
}

// Takes a pointer so that the result of `findCaseInsensitive` can be passed straight in, nullptr
// included. Numbers follow the rules of `asInt64`, so 5.0 is accepted here too.
std::optional<std::int64_t> lenientInt64(const Json* value) {
    return value ? asInt64(*value) : std::nullopt;
}
std::optional<bool> lenientBool(const Json* value) {
    return value ? readBool(*value) : std::nullopt;
}
std::optional<std::string> lenientString(const Json* value) {
    return value ? readString(*value) : std::nullopt;
}
std::optional<std::vector<std::string>> lenientStringArray(const Json* value) {
    return value ? readStringArray(*value) : std::nullopt;
}

}  // namespace sonorvale::JsonFields
