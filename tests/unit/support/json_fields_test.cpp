/*
 * Checks the two ways of reading JSON members and the parser in front of them. The strict readers
 * return a result that fails on a wrong type, while the lenient ones take the pointer from a
 * case-insensitive lookup and give a fallback value instead of an error. The parser reports
 * malformed or too deeply nested text as a failed result, without throwing.
 */
#include "core/support/json_fields.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

using namespace JsonFields;

TEST(JsonFields, StrictIntegersAreWholeSigned64BitNumbers) {
    auto object = Json::parse(R"({"a": 3, "b": 1.5, "c": "3", "d": 3.0, "e": 18446744073709551615,
                                  "f": -9223372036854775808, "g": null})");
    // A number counts as an integer when it has no fraction, so 3.0 passes and 1.5 does not.
    // Member "e" is 2^64 - 1, above the signed maximum, and must fail rather than wrap to -1; "f"
    // is the lowest value that still fits.
    EXPECT_EQ(requireInt64(object, "a").value(), 3);
    EXPECT_FALSE(requireInt64(object, "b"));
    EXPECT_FALSE(requireInt64(object, "c"));
    EXPECT_EQ(requireInt64(object, "d").value(), 3);
    EXPECT_FALSE(requireInt64(object, "e"));
    EXPECT_EQ(requireInt64(object, "f").value(), INT64_MIN);
    EXPECT_FALSE(requireInt64(object, "g"));
    // Null and a missing member both succeed with no value, while a present member of the wrong
    // type is still an error.
    EXPECT_EQ(optionalInt64(object, "g").value(), std::nullopt);
    EXPECT_EQ(optionalInt64(object, "missing").value(), std::nullopt);
    EXPECT_FALSE(optionalInt64(object, "c"));
}

TEST(JsonFields, StrictStringsBoolsAndLists) {
    auto object = Json::parse(R"({"s": "x", "n": 1, "b": true, "l": ["a", "b"], "m": ["a", 1]})");
    EXPECT_EQ(requireString(object, "s").value(), "x");
    EXPECT_FALSE(requireString(object, "n"));
    EXPECT_FALSE(requireString(object, "S"));  // keys are exact
    EXPECT_TRUE(requireBool(object, "b").value());
    EXPECT_FALSE(requireBool(object, "n"));
    EXPECT_EQ(requireStringArray(object, "l").value(), (std::vector<std::string>{"a", "b"}));
    // One element of the wrong type fails the whole list; it is not dropped from it.
    EXPECT_FALSE(requireStringArray(object, "m"));
    EXPECT_EQ(requireDouble(object, "n").value(), 1.0);
}

TEST(JsonFields, ParsingNeverThrows) {
    EXPECT_FALSE(parse("{"));
    EXPECT_FALSE(parseObject("[1]"));
    // The byte 0xFF cannot occur in UTF-8, so the text is refused although its quotes match.
    EXPECT_FALSE(parse("\"\xff\""));
    EXPECT_TRUE(parseObject("{}"));
}

// `levels` arrays around `inner`.
std::string nestedArrays(std::size_t levels, const std::string& inner = "") {
    return std::string(levels, '[') + inner + std::string(levels, ']');
}

// `levels` objects, each the member "a" of the one around it.
std::string nestedObjects(std::size_t levels) {
    std::string text;
    // Three levels give {"a":{"a":{}}}: two openings, the innermost pair, then two closing braces.
    // `levels` must be at least 1, because levels - 1 would wrap around at 0.
    for (std::size_t i = 0; i < levels; ++i) text += i + 1 < levels ? R"({"a":)" : "{}";
    return text + std::string(levels - 1, '}');
}

TEST(JsonFields, RefusesNestingDeeperThan64Levels) {
    struct Case {
        const char* name;
        std::string text;
        bool accepted;
    };
    const std::vector<Case> cases{
        {"64 arrays", nestedArrays(64, "1"), true},
        {"65 arrays", nestedArrays(65, "1"), false},
        {"65 empty arrays", nestedArrays(65), false},
        {"64 objects", nestedObjects(64), true},
        {"65 objects", nestedObjects(65), false},
        {"objects and arrays, 64", R"({"k":)" + nestedArrays(63) + "}", true},
        {"objects and arrays, 65", R"({"k":)" + nestedArrays(64) + "}", false},
        {"deep after a long flat start",
         "[" + std::string(10'000, '1') + "," + nestedArrays(64) + "]", false},
        {"siblings at 64 do not add up", "[" + nestedArrays(63) + "," + nestedArrays(63) + "]",
         true},
        {"brackets inside a string", "\"" + std::string(100'000, '[') + "\"", true},
        {"brackets after an escaped quote", R"(["\")" + std::string(100, '{') + R"("])", true},
        {"brackets after an escaped backslash", R"(["\\",)" + nestedArrays(64) + "]", false},
        {"8 MB of open brackets", std::string(8 << 20, '['), false},
    };
    for (const auto& c : cases) {
        auto parsed = parse(c.text);
        EXPECT_EQ(parsed.has_value(), c.accepted) << c.name;
        // The depth limit must not change what accepted text means, so the result is compared with
        // the library's own parse.
        if (c.accepted && parsed) {
            EXPECT_EQ(*parsed, Json::parse(c.text)) << c.name << ": read like any other text";
        }
        // Only refused texts that begin with an array have their message checked, here for its
        // fixed Chinese beginning.
        if (!c.accepted && !parsed && c.text.front() == '[') {
            EXPECT_TRUE(parsed.error().starts_with("数据不是有效的 JSON")) << parsed.error();
        }
    }
    EXPECT_FALSE(parseObject(R"({"k":)" + nestedArrays(64) + "}"));
}

TEST(JsonFields, LenientLookupIgnoresCaseAndType) {
    auto object = Json::parse(R"({"teacherip": "10.0.0.2", "TCPPORT": "47891", "Fps": 30})");
    EXPECT_EQ(lenientString(findCaseInsensitive(object, "TeacherIp")), "10.0.0.2");
    // The key is found despite its case, but the value is a string, and lenient reading does not
    // convert "47891" to a number.
    EXPECT_EQ(lenientInt64(findCaseInsensitive(object, "TcpPort")), std::nullopt);
    EXPECT_EQ(lenientInt64(findCaseInsensitive(object, "fps")), 30);
    EXPECT_EQ(findCaseInsensitive(object, "Missing"), nullptr);
}

}  // namespace
}  // namespace sonorvale
