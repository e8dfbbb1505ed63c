#pragma once
// A presenter's card settings: appearance, text size (which sets the process-wide font
// factor), minimize-on-present, and the last and recently sent links and reminders. Kept per
// user in a small JSON file; every change writes the whole file again.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sonorvale {

// Main thread only: the font factor is read by drawing code on the UI thread.
class TolmaPrefs {
  public:
    enum class Appearance { system, light, dark };
    enum class TextSize { standard, large, xlarge };

    // The factor applied to every nominal font size in the cards. 1.26 (`large`) until a
    // preferences store with another text size is created in this process.
    static double scale();
    static double factor(TextSize size);

    // Raw values as stored ("system", "light", "dark"; "standard", "large", "xlarge") and the
    // menu labels ("跟随系统", "浅色", "深色"; "标准", "较大", "特大").
    static std::string_view rawValue(Appearance appearance);
    static std::string_view rawValue(TextSize size);
    static std::string_view label(Appearance appearance);
    static std::string_view label(TextSize size);
    static std::optional<Appearance> appearanceFromRaw(std::string_view raw);
    static std::optional<TextSize> textSizeFromRaw(std::string_view raw);

    static constexpr std::string_view defaultLastRemind = "请看黑板";
    static constexpr std::string_view defaultLastUrl = "https://classroom.sonorvale.example/";

    // Sonorvale/tolma-prefs.json in the per-user folder.
    static std::filesystem::path defaultPath();

    // Reads the file leniently (a missing, unreadable or partly wrong file gives the defaults
    // for what cannot be read) and sets `scale()` from the stored text size.
    explicit TolmaPrefs(std::filesystem::path file);
    // The same rules over a file's text; changes are saved to `file`.
    static TolmaPrefs fromJsonText(std::filesystem::path file, std::string_view text);

    Appearance appearance() const { return appearance_; }
    TextSize textSize() const { return textSize_; }
    bool minimizeOnPresent() const { return minimizeOnPresent_; }
    const std::string& lastUrl() const { return lastUrl_; }
    const std::vector<std::string>& recentUrls() const { return recentUrls_; }
    const std::string& lastRemind() const { return lastRemind_; }
    const std::vector<std::string>& recentReminds() const { return recentReminds_; }

    void setAppearance(Appearance appearance);
    // Also sets `scale()`.
    void setTextSize(TextSize size);
    void setMinimizeOnPresent(bool minimize);
    // Trimmed; a blank text restores the default.
    void setLastUrl(std::string_view url);
    void setLastRemind(std::string_view remind);

    // A sent link or reminder becomes the last one and the head of its recent list (presets
    // stay out of the list). Blank items are ignored.
    void recordSentUrl(std::string_view url);
    void recordSentRemind(std::string_view remind);
    void clearRecentUrls();
    void clearRecentReminds();

  private:
    TolmaPrefs(std::filesystem::path file, std::string_view text);
    void save() const;

    std::filesystem::path file_;
    Appearance appearance_ = Appearance::system;
    TextSize textSize_ = TextSize::large;
    bool minimizeOnPresent_ = true;
    std::string lastUrl_{defaultLastUrl};
    std::vector<std::string> recentUrls_;
    std::string lastRemind_{defaultLastRemind};
    std::vector<std::string> recentReminds_;
};

}  // namespace sonorvale
