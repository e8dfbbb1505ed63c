#pragma once
// Ready-made links and reminders a presenter can push with one click, and the rules that keep
// the presenter's "recently sent" lists short and readable.

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sonorvale::ClassroomPresets {

struct Preset {
    std::string_view label;  // shown on the button
    std::string_view value;  // what is sent
};

inline constexpr std::size_t maxRecentItems = 6;

inline constexpr std::array<Preset, 4> defaultReminders{{
    {"请看黑板", "请看黑板"},
    {"先停一下", "先停一下手头操作"},
    {"保存代码", "请保存当前代码"},
    {"整理器材", "准备整理器材"},
}};

// Placeholders for the room's own web services; a room replaces the host with its own.
inline constexpr std::array<Preset, 4> defaultUrls{{
    {"课堂主页", "https://classroom.sonorvale.example/"},
    {"课程资料", "https://classroom.sonorvale.example/materials"},
    {"在线练习", "https://classroom.sonorvale.example/practice"},
    {"作业提交", "https://classroom.sonorvale.example/homework"},
}};

// The `value` of each preset, in order.
std::vector<std::string> valuesOf(std::span<const Preset> presets);

// The recent list after sending `item`: the trimmed item first unless it is one of the
// presets, then the earlier entries (trimmed) without blanks, presets and repeats, all
// compared ignoring case; at most `maxRecentItems` entries. A blank item leaves the list as
// it was, cut to `maxRecentItems`.
std::vector<std::string> pushRecent(const std::vector<std::string>& recent, std::string_view item,
                                    const std::vector<std::string>& builtIn);

// A short button label for a link: its path (without surrounding "/") plus "#fragment",
// shortened from the front with "…" at 23 characters or more; the host when the path is
// empty. Text that is not a URL keeps its first 20 characters followed by "…".
std::string shortUrlLabel(std::string_view text);

}  // namespace sonorvale::ClassroomPresets
