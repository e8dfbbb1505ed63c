/*
 * Turns a small JSON file into a cleaned record and back, and builds a display label from the same
 * kind of values. Reading runs from the file text through the field checks to the constructor,
 * which cleans both texts; a failure on that path ends in the default record. Saving cleans the
 * record again before one atomic write.
 */
#include "core/config/student_profile.hpp"

#include <cstdlib>

#include "core/support/files.hpp"
#include "core/support/json_fields.hpp"
#include "core/support/log.hpp"
#include "core/support/text.hpp"
#include "core/support/user_dirs.hpp"

namespace sonorvale {

StudentProfile::StudentProfile(std::string_view studentName, std::string_view seatNumber,
                               std::optional<bool> autoStartEnabled)
    : StudentName(clean(studentName, maxNameLength)),
      SeatNumber(clean(seatNumber, maxSeatLength)),
      AutoStartEnabled(autoStartEnabled) {}

std::string StudentProfile::clean(std::optional<std::string_view> text, std::size_t max) {
    return Text::clean(text, max);
}

// The fields are public and may have changed since construction, so the limits are applied again
// before a save.
void StudentProfile::sanitize() {
    StudentName = clean(StudentName, maxNameLength);
    SeatNumber = clean(SeatNumber, maxSeatLength);
}

std::filesystem::path StudentProfile::defaultPath() {
    const char* fromEnvironment = std::getenv("SONORVALE_PROFILE");
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;
    return UserDirs::sonorvaleFolder() / "student-profile.json";
}

StudentProfile StudentProfile::load(const std::filesystem::path& path) {
    auto text = Files::readAll(path);
    return text ? fromJsonText(*text) : StudentProfile();
}

StudentProfile StudentProfile::fromJsonText(std::string_view text) {
    auto object = JsonFields::parseObject(text);
    if (!object) return {};
    auto name = JsonFields::requireString(*object, "StudentName");
    auto seat = JsonFields::requireString(*object, "SeatNumber");
    auto autoStart = JsonFields::optionalBool(*object, "AutoStartEnabled");
    // One field that cannot be read discards the others too, so a good name is not kept beside an
    // unusable seat number.
    if (!name || !seat || !autoStart) return {};
    return StudentProfile(*name, *seat, *autoStart);
}

void StudentProfile::save(const std::filesystem::path& path) {
    sanitize();
    // The result is dropped because the write below decides the outcome and logs a failure.
    if (path.has_parent_path()) (void)Files::createDirectories(path.parent_path());
    Json object{{"StudentName", StudentName}, {"SeatNumber", SeatNumber}};
    JsonFields::putOptional(object, "AutoStartEnabled", AutoStartEnabled);
    // With `replace`, bytes that are not valid UTF-8 become U+FFFD; the default handler would
    // throw here.
    auto written = Files::writeAtomically(
        path, object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
    if (!written) {
        Log::info(Log::Area::config,
                  "student profile not saved to " + path.string() + ": " + written.error());
    }
}

std::string StudentProfile::formatDisplayName(std::string_view machineName,
                                              std::optional<std::string_view> studentName,
                                              std::optional<std::string_view> seatNumber) {
    auto name = clean(studentName, maxNameLength);
    auto seat = clean(seatNumber, maxSeatLength);
    auto machine = "（" + std::string(machineName) + "）";
    // Text that is blank after cleaning counts as absent. Seat 12 alone on PC-07 gives
    // "12号（PC-07）"; with a name the suffix is left out.
    if (!seat.empty() && !name.empty()) return seat + " · " + name + machine;
    if (!seat.empty()) return seat + "号" + machine;
    if (!name.empty()) return name + machine;
    return std::string(machineName);
}

}  // namespace sonorvale
