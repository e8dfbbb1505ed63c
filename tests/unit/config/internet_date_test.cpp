/*
 * Checks the conversion between time points and internet date text in both directions. Parsing
 * accepts one strict form with whole seconds and an explicit zone, and gives no value for anything
 * else; formatting writes UTC.
 */
#include "core/config/internet_date.hpp"

#include <gtest/gtest.h>

namespace sonorvale {
namespace {

using namespace std::chrono;

// The one instant, 08:00 UTC, that the rows with different offsets must all reach.
const sys_seconds march1 = sys_days(2025y / March / 1) + 8h;

struct DateCase {
    const char* name;
    const char* text;
    // No value means that the text has to be refused.
    std::optional<sys_seconds> time;
};

class InternetDateParse : public ::testing::TestWithParam<DateCase> {};

TEST_P(InternetDateParse, AcceptsWholeSecondInternetDates) {
    EXPECT_EQ(InternetDate::parse(GetParam().text), GetParam().time);
}

// The offset is subtracted to get UTC: 16:00 at +08:00 is 08:00, and 03:30 at -04:30 is also
// 08:00. The year 2024 has a 29 February and 2025 does not, so the day is checked against the
// calendar.
INSTANTIATE_TEST_SUITE_P(
    Cases, InternetDateParse,
    ::testing::Values(DateCase{"Utc", "2025-03-01T08:00:00Z", march1},
                      DateCase{"EastOffset", "2025-03-01T16:00:00+08:00", march1},
                      DateCase{"WestOffset", "2025-03-01T03:30:00-04:30", march1},
                      DateCase{"LeapDay", "2024-02-29T00:00:00Z", sys_days(2024y / February / 29)},
                      DateCase{"FractionalSeconds", "2025-03-01T08:00:00.5Z", std::nullopt},
                      DateCase{"NoZone", "2025-03-01T08:00:00", std::nullopt},
                      DateCase{"LowerCaseZone", "2025-03-01T08:00:00z", std::nullopt},
                      DateCase{"SpaceForT", "2025-03-01 08:00:00Z", std::nullopt},
                      DateCase{"ImpossibleDay", "2025-02-29T08:00:00Z", std::nullopt},
                      DateCase{"HourTooLarge", "2025-03-01T24:00:00Z", std::nullopt},
                      DateCase{"TrailingText", "2025-03-01T08:00:00Zx", std::nullopt},
                      DateCase{"DateOnly", "2025-03-01", std::nullopt},
                      DateCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InternetDate, FormatsUtcWithWholeSeconds) {
    EXPECT_EQ(InternetDate::format(march1 + 59s), "2025-03-01T08:00:59Z");
    EXPECT_EQ(InternetDate::format(sys_seconds{}), "1970-01-01T00:00:00Z");
    // The text holds no fractions, so the clock is rounded down first; otherwise the value read
    // back could not equal it.
    auto now = floor<seconds>(system_clock::now());
    EXPECT_EQ(InternetDate::parse(InternetDate::format(now)), now);
}

}  // namespace
}  // namespace sonorvale
