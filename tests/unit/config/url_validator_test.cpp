#include "core/config/url_validator.hpp"

#include <gtest/gtest.h>

#include "tests/support/text_pieces.hpp"
#include "tests/unit/config/expected_printer.hpp"

namespace sonorvale {
namespace {

using testing::repeated;

const char* const emptyMessage = "网址不能为空。";
const char* const invalidCharactersMessage = "网址长度或包含的字符无效。";
const char* const schemeMessage = "只允许推送 http 或 https 网页链接。";
const char* const hostMessage = "网址主机名无效。";

// "https://school.example/" is 23 characters; the path fills the rest.
std::string urlOfCharacters(std::size_t characters, std::string_view pathCharacter = "a") {
    return "https://school.example/" + repeated(pathCharacter, characters - 23);
}

struct UrlCase {
    const char* name;
    std::optional<std::string> text;
    std::vector<std::string> allowedDomains;
    Expected<std::string> expected;
};

class UrlValidatorValidate : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlValidatorValidate, AcceptsOnlyAllowedWebPages) {
    const auto& c = GetParam();
    auto text = c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
    EXPECT_EQ(UrlValidator::validate(text, c.allowedDomains), c.expected);
}

const std::vector<std::string> school{"school.example"};

INSTANTIATE_TEST_SUITE_P(
    Table, UrlValidatorValidate,
    ::testing::Values(
        UrlCase{"SpacesCaseAndTrailingDotsAreNormalised",
                " \n HTTPS://WWW.School.EXAMPLE./Path?Q=1#Top \t",
                {"  .School.Example  "},
                "https://WWW.School.EXAMPLE./Path?Q=1#Top"},
        UrlCase{"PlainHttpWithPort", "http://school.example:8080/a", school,
                "http://school.example:8080/a"},
        UrlCase{"Absent", std::nullopt, school, userError(emptyMessage)},
        UrlCase{"OnlyBlanks", " \r\n\t ", school, userError(emptyMessage)},
        UrlCase{"Ftp", "ftp://school.example/file.txt", school, userError(schemeMessage)},
        UrlCase{"NoScheme", "school.example/page", school, userError(schemeMessage)},
        UrlCase{"Script", "javascript:alert(1)", school, userError(schemeMessage)},
        UrlCase{"SpaceInside", "https://school.example/a b", school, userError(schemeMessage)},
        UrlCase{"UserAndPassword", "https://teacher:secret@school.example/", school,
                userError(hostMessage)},
        UrlCase{"EmptyUserName", "https://@school.example/", school, userError(hostMessage)},
        UrlCase{"BackslashBeforeAt", "https://evil.test\\@school.example/", school,
                userError(hostMessage)},
        UrlCase{"HostOfDotsOnly", "https://.../", {"*"}, userError(hostMessage)},
        UrlCase{"PercentEncodedHostIsCheckedDecoded", "https://schoo%6c.example/x", school,
                "https://school.example/x"},
        UrlCase{"EscapedHostNotUtf8", "https://school%bb.example/", {"*"}, userError(hostMessage)},
        // Read again, the rebuilt "http://54/" would name 0.0.0.54.
        UrlCase{"EscapedHostThatReadsAsAnotherHost", "http:/%354/", {"*"}, userError(hostMessage)},
        UrlCase{"EscapedHostWithZeroWidthSpace",
                "https://school%e2%80%8b.example/",
                {"*"},
                userError(hostMessage)},
        UrlCase{"Exactly2048Characters", urlOfCharacters(2048), school, urlOfCharacters(2048)},
        UrlCase{"Characters2049", urlOfCharacters(2049), school,
                userError(invalidCharactersMessage)},
        // 2048 user-perceived characters, but over 4000 scalars and bytes.
        UrlCase{"LengthCountsCombinedLettersOnce", urlOfCharacters(2048, "e\u0301"), school,
                urlOfCharacters(2048, "e\u0301")},
        UrlCase{"ZeroWidthJoiner", "https://school.example/a\u200Db", school,
                userError(invalidCharactersMessage)},
        UrlCase{"ControlCharacter", "https://school.example/\x01", school,
                userError(invalidCharactersMessage)},
        UrlCase{"MalformedUtf8", "https://school.example/\xC3", school,
                userError(invalidCharactersMessage)},
        UrlCase{"BlankListMeansDefaultList",
                "https://other.example/",
                {" ", " . ", "..", "\n"},
                userError(
                    "域名 other.example 不在允许推送的白名单（classroom.sonorvale.example）中。")},
        UrlCase{"EmptyListAdmitsDefaultDomain",
                "https://classroom.sonorvale.example/a",
                {},
                "https://classroom.sonorvale.example/a"},
        UrlCase{"StarAdmitsEveryHost",
                "http://anything.test/",
                {"school.example", " * "},
                "http://anything.test/"},
        UrlCase{"SubdomainOfEntry", "https://a.b.school.example/", school,
                "https://a.b.school.example/"},
        UrlCase{"LookAlikeSuffix", "https://myschool.example/", school,
                userError("域名 myschool.example 不在允许推送的白名单（school.example）中。")},
        UrlCase{
            "MessageNamesNormalisedHostAndList",
            "https://Evil.Test./",
            {"Example.ORG", " .school.example. ", ""},
            userError("域名 evil.test 不在允许推送的白名单（example.org、school.example）中。")},
        UrlCase{"NonAsciiHostComparedInLowerCase",
                "https://ÉCOLE.example/",
                {"école.example"},
                "https://ÉCOLE.example/"}),
    [](const auto& info) { return std::string(info.param.name); });

struct TeacherInputCase {
    const char* name;
    const char* text;
    const char* expected;
};

class UrlValidatorTeacherInput : public ::testing::TestWithParam<TeacherInputCase> {};

TEST_P(UrlValidatorTeacherInput, AddsHttpsUnlessASchemeIsGiven) {
    EXPECT_EQ(UrlValidator::normalizeTeacherInput(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlValidatorTeacherInput,
    ::testing::Values(
        TeacherInputCase{"Empty", "", ""}, TeacherInputCase{"Blank", " \n ", ""},
        TeacherInputCase{"BareAddress", "  192.168.1.5:47891\n", "https://192.168.1.5:47891"},
        TeacherInputCase{"WithScheme", " http://teacher.local ", "http://teacher.local"},
        TeacherInputCase{"OtherScheme", "wss://teacher.local", "wss://teacher.local"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sonorvale
