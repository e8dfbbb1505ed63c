#pragma once
// The per-user profile: the student's name, seat number and own start-at-login choice. It also
// owns the cleaning rule used for every short text that comes from the network or from files.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace sonorvale {

struct StudentProfile {
    static constexpr std::size_t maxNameLength = 24;  // Unicode scalars
    static constexpr std::size_t maxSeatLength = 16;

    std::string StudentName;
    std::string SeatNumber;
    // Absent when the student never chose; the room's AutoStart applies then.
    std::optional<bool> AutoStartEnabled;

    StudentProfile() = default;
    // Cleans the name and the seat number.
    StudentProfile(std::string_view studentName, std::string_view seatNumber,
                   std::optional<bool> autoStartEnabled = std::nullopt);

    bool operator==(const StudentProfile&) const = default;

    // Trims spaces and line breaks, drops control and format characters (Cc, Cf), keeps at
    // most `max` Unicode scalars and trims again. Absent text gives the empty string.
    static std::string clean(std::optional<std::string_view> text, std::size_t max);

    void sanitize();

    // "SONORVALE_PROFILE" when set and not empty, else Sonorvale/student-profile.json in the
    // per-user folder.
    static std::filesystem::path defaultPath();

    // Never fails: a missing or unusable file gives the empty profile.
    static StudentProfile load(const std::filesystem::path& path);
    // The same rules over the file's text.
    static StudentProfile fromJsonText(std::string_view text);
    // Cleans the record in place and writes it; a failed write leaves the old file and is only
    // logged.
    void save(const std::filesystem::path& path);

    // The status menu's label: "{seat} · {name}（{machine}）", "{seat}号（{machine}）",
    // "{name}（{machine}）" or the machine name alone.
    static std::string formatDisplayName(std::string_view machineName,
                                         std::optional<std::string_view> studentName,
                                         std::optional<std::string_view> seatNumber);
};

}  // namespace sonorvale
