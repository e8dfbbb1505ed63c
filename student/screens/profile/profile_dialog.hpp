#pragma once
// The seat-and-name dialog: "设置座位号与姓名" with the seat number and name fields and
// "保存" / "取消". Main thread only.

#include <optional>
#include <string>

namespace sonorvale::student {

struct ProfileEntry {
    std::string seatNumber;
    std::string studentName;
};

namespace ProfileDialog {

// Runs the dialog with the current values; the typed values on "保存", nullopt on "取消".
std::optional<ProfileEntry> ask(const ProfileEntry& current);

}  // namespace ProfileDialog
}  // namespace sonorvale::student
