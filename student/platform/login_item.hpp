#pragma once
// Starting the program when the student logs in: an XDG autostart entry
// (~/.config/autostart/sonorvale-student.desktop). Behind an interface for tests.

#include <expected>
#include <filesystem>
#include <string>

namespace sonorvale::student {

class LoginItem {
  public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    // Both return the system's error text on failure.
    virtual std::expected<void, std::string> enable() = 0;
    virtual std::expected<void, std::string> disable() = 0;
};

class XdgAutostartLoginItem : public LoginItem {
  public:
    // `autostartFolder` is normally $XDG_CONFIG_HOME/autostart; `executable` is what the
    // entry starts.
    XdgAutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable);

    static std::filesystem::path defaultFolder();
    std::filesystem::path entryPath() const;

    bool isEnabled() const override;
    std::expected<void, std::string> enable() override;
    std::expected<void, std::string> disable() override;

    // The entry's text; the executable is quoted as desktop entries require.
    std::string entryText() const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path executable_;
};

}  // namespace sonorvale::student
