#include "core/support/json_fields.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

using namespace JsonFields;

TEST(JsonFields, StrictIntegersAreWholeSigned64BitNumbers) {
    auto object = Json::parse(R"({"a": 3, "b": 1.5, "c": "3", "d": 3.0, "e": 18446744073709551615,
                                  "f": -9223372036854775808, "g": null})");
    EXPECT_EQ(requireInt64(object, "a").value(), 3);
    EXPECT_FALSE(requireInt64(object, "b"));
    EXPECT_FALSE(requireInt64(object, "c"));
    EXPECT_EQ(requireInt64(object, "d").value(), 3);
    EXPECT_FALSE(requireInt64(object, "e"));
    EXPECT_EQ(requireInt64(object, "f").value(), INT64_MIN);
    EXPECT_FALSE(requireInt64(object, "g"));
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
    EXPECT_FALSE(requireStringArray(object, "m"));
    EXPECT_EQ(requireDouble(object, "n").value(), 1.0);
}

TEST(JsonFields, ParsingNeverThrows) {
    EXPECT_FALSE(parse("{"));
    EXPECT_FALSE(parseObject("[1]"));
    EXPECT_FALSE(parse("\"\xff\""));
    EXPECT_TRUE(parseObject("{}"));
}

TEST(JsonFields, LenientLookupIgnoresCaseAndType) {
    auto object = Json::parse(R"({"teacherip": "10.0.0.2", "TCPPORT": "47891", "Fps": 30})");
    EXPECT_EQ(lenientString(findCaseInsensitive(object, "TeacherIp")), "10.0.0.2");
    EXPECT_EQ(lenientInt64(findCaseInsensitive(object, "TcpPort")), std::nullopt);
    EXPECT_EQ(lenientInt64(findCaseInsensitive(object, "fps")), 30);
    EXPECT_EQ(findCaseInsensitive(object, "Missing"), nullptr);
}

}  // namespace
}  // namespace sonorvale
