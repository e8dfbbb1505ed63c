#pragma once
// Starting the program when the student logs in: an XDG autostart entry
// (~/.config/autostart/sonorvale-student.desktop). A package may install a system entry of
// the same name (/etc/xdg/autostart); the user's entry overrides it, so "off" is then a user
// entry with Hidden=true. Behind an interface for tests.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonorvale::student {

class LoginItem {
  public:
    virtual ~LoginItem() = default;
    // Whether the desktop starts the program at the next login.
    virtual bool isEnabled() const = 0;
    // Both return the system's error text on failure.
    virtual std::expected<void, std::string> enable() = 0;
    virtual std::expected<void, std::string> disable() = 0;
};

class XdgAutostartLoginItem : public LoginItem {
  public:
    static constexpr std::string_view entryName = "sonorvale-student.desktop";

    // `autostartFolder` is normally $XDG_CONFIG_HOME/autostart; `executable` is what the
    // user's entry starts; `systemFolders` are searched in order for the system entry.
    XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable,
                          std::vector<std::filesystem::path> systemFolders = {});

    static std::filesystem::path defaultFolder();
    // "autostart" in each folder of $XDG_CONFIG_DIRS (default /etc/xdg).
    static std::vector<std::filesystem::path> defaultSystemFolders();
    std::filesystem::path entryPath() const;

    // The user's entry when there is one, else the system's; neither: off.
    bool isEnabled() const override;
    // With a system entry that starts the program: removes the user's override; otherwise
    // writes the user's entry.
    std::expected<void, std::string> enable() override;
    // With a system entry that starts the program: a user entry with Hidden=true (removing
    // the user's file would switch the system entry back on); otherwise removes the file.
    std::expected<void, std::string> disable() override;

    // The user's entry; the executable is quoted as desktop entries require.
    std::string entryText(bool hidden = false) const;
    // Whether an entry's text lets the desktop start it (neither Hidden=true nor
    // X-GNOME-Autostart-enabled=false in its [Desktop Entry] group).
    static bool entryStarts(std::string_view text);

  private:
    // Whether the entry at `path` starts the program (an unreadable one does not); nullopt
    // when there is no entry there.
    static std::optional<bool> entryAtStarts(const std::filesystem::path& path);
    // Whether the first system entry found starts the program; nullopt when there is none.
    std::optional<bool> systemEntryStarts() const;
    std::expected<void, std::string> removeUserEntry() const;

    std::filesystem::path folder_;
    std::filesystem::path executable_;
    std::vector<std::filesystem::path> systemFolders_;
};

}  // namespace sonorvale::student
