/*
 * Converts between whole seconds in UTC and text such as 2024-05-01T08:30:00+08:00. Parsing reads
 * numbers at fixed offsets, then checks separators, clock ranges, zone and calendar in turn, and
 * gives nullopt at the first failure; fractions of a second and a missing zone are refused.
 * Formatting writes UTC with a Z, so the offset of a parsed text is not kept.
 */
#include "core/config/internet_date.hpp"

#include <cstdio>

namespace sonorvale::InternetDate {

namespace {

// Exactly `width` decimal digits at `offset`.
std::optional<int> digits(std::string_view text, std::size_t offset, std::size_t width) {
    // Checked first, so that the loop cannot read past the end of a short text.
    if (offset + width > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = offset; i < offset + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

bool separatorAt(std::string_view text, std::size_t offset, char separator) {
    return offset < text.size() && text[offset] == separator;
}

// "Z" or "+hh:mm"/"-hh:mm" making up the rest of the text; the offset east of UTC.
std::optional<std::chrono::minutes> zone(std::string_view text) {
    if (text == "Z") return std::chrono::minutes(0);
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') {
        return std::nullopt;
    }
    auto hours = digits(text, 1, 2);
    auto minutes = digits(text, 4, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    std::chrono::minutes offset(*hours * 60 + *minutes);
    // "-05:30" gives 330 minutes and returns -330.
    return text[0] == '+' ? offset : -offset;
}

}  // namespace

std::optional<Seconds> parse(std::string_view text) {
    auto year = digits(text, 0, 4);
    auto month = digits(text, 5, 2);
    auto day = digits(text, 8, 2);
    auto hour = digits(text, 11, 2);
    auto minute = digits(text, 14, 2);
    auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (!separatorAt(text, 4, '-') || !separatorAt(text, 7, '-') || !separatorAt(text, 10, 'T') ||
        !separatorAt(text, 13, ':') || !separatorAt(text, 16, ':')) {
        return std::nullopt;
    }
    if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    // The seconds digits end just before offset 19, so having read them proves the text is at
    // least that long; substr would throw on a shorter one.
    auto offset = zone(text.substr(19));
    if (!offset) return std::nullopt;
    std::chrono::year_month_day date{std::chrono::year(*year),
                                     std::chrono::month(static_cast<unsigned>(*month)),
                                     std::chrono::day(static_cast<unsigned>(*day))};
    // Catches what the digit checks let through, such as month 13 or 30 February.
    if (!date.ok()) return std::nullopt;
    // Subtracting the offset leads to UTC: 08:30 at +08:00 becomes 00:30.
    return std::chrono::sys_days(date) + std::chrono::hours(*hour) + std::chrono::minutes(*minute) +
           std::chrono::seconds(*second) - *offset;
}

std::string format(Seconds time) {
    // floor rounds towards the past, so the clock part is never negative: one second before 1970
    // becomes 1969-12-31 at 23:59:59.
    auto days = std::chrono::floor<std::chrono::days>(time);
    std::chrono::year_month_day date(days);
    std::chrono::hh_mm_ss clock(time - days);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace sonorvale::InternetDate
