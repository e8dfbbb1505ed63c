/*
 * Loads a presenter's settings from JSON, holds them in memory and writes them back after changes.
 * Both ways of creating a store end in the private constructor, which reads each key separately,
 * so one bad value does not cost the others. Setters and record methods update the fields first
 * and then call save(), which serializes the whole object. The font factor lives outside the
 * object, in one value per process that the constructor and setTextSize overwrite, so the store
 * that set it last decides it for all cards.
 */
#include "core/ui/tolma_prefs.hpp"

#include "core/support/files.hpp"
#include "core/support/json_fields.hpp"
#include "core/support/text.hpp"
#include "core/support/user_dirs.hpp"
#include "core/ui/classroom_presets.hpp"

namespace sonorvale {
namespace {

// These keys are the stored format, shared by the constructor and save(); after a rename, values
// saved under the old key are no longer found and the default applies.
constexpr const char* appearanceKey = "tolma.appearance";
constexpr const char* textSizeKey = "tolma.textSize";
constexpr const char* minimizeOnPresentKey = "tolma.minimizeOnPresent";
constexpr const char* lastUrlKey = "tolma.lastUrl";
constexpr const char* recentUrlsKey = "tolma.recentUrls";
constexpr const char* lastRemindKey = "tolma.lastRemind";
constexpr const char* recentRemindsKey = "tolma.recentReminds";

// Returned by reference so that the constructor and setTextSize can assign to it. It is
// initialized on first use, so scale() gives 1.26 even before a store exists.
double& processScale() {
    static double value = TolmaPrefs::factor(TolmaPrefs::TextSize::large);
    return value;
}

// A missing key gives null, which the lenient readers take as their input. The pointer refers into
// the object and must not outlive it.
const Json* member(const Json& object, const char* key) {
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::string trimmedOr(std::string_view text, std::string_view fallback) {
    std::string trimmed = Text::trimWhitespaceAndNewlines(text);
    return trimmed.empty() ? std::string(fallback) : trimmed;
}

}  // namespace

double TolmaPrefs::scale() {
    return processScale();
}

double TolmaPrefs::factor(TextSize size) {
    switch (size) {
        case TextSize::standard:
            return 1.12;
        case TextSize::large:
            return 1.26;
        case TextSize::xlarge:
            return 1.42;
    }
    // Reached only by a value outside the enumerators, such as a bad cast; it matches the default
    // size, large.
    return 1.26;
}

std::string_view TolmaPrefs::rawValue(Appearance appearance) {
    switch (appearance) {
        case Appearance::system:
            return "system";
        case Appearance::light:
            return "light";
        case Appearance::dark:
            return "dark";
    }
    return "system";
}

std::string_view TolmaPrefs::rawValue(TextSize size) {
    switch (size) {
        case TextSize::standard:
            return "standard";
        case TextSize::large:
            return "large";
        case TextSize::xlarge:
            return "xlarge";
    }
    return "large";
}

std::string_view TolmaPrefs::label(Appearance appearance) {
    switch (appearance) {
        case Appearance::system:
            return "跟随系统";
        case Appearance::light:
            return "浅色";
        case Appearance::dark:
            return "深色";
    }
    return "跟随系统";
}

std::string_view TolmaPrefs::label(TextSize size) {
    switch (size) {
        case TextSize::standard:
            return "标准";
        case TextSize::large:
            return "较大";
        case TextSize::xlarge:
            return "特大";
    }
    return "较大";
}

std::optional<TolmaPrefs::Appearance> TolmaPrefs::appearanceFromRaw(std::string_view raw) {
    // Searching through rawValue keeps reading and writing in step. The match is exact, so "Dark"
    // gives no value, but an enumerator missing from this list could be saved and never read back.
    for (auto value : {Appearance::system, Appearance::light, Appearance::dark}) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

std::optional<TolmaPrefs::TextSize> TolmaPrefs::textSizeFromRaw(std::string_view raw) {
    for (auto value : {TextSize::standard, TextSize::large, TextSize::xlarge}) {
        if (rawValue(value) == raw) return value;
    }
    return std::nullopt;
}

std::filesystem::path TolmaPrefs::defaultPath() {
    return UserDirs::sonorvaleFolder() / "tolma-prefs.json";
}

// The path is copied rather than moved into the first argument, because the second one reads from
// it and the order of evaluation is not fixed.
TolmaPrefs::TolmaPrefs(std::filesystem::path file)
    : TolmaPrefs(file, Files::readAll(file).value_or("")) {}

TolmaPrefs TolmaPrefs::fromJsonText(std::filesystem::path file, std::string_view text) {
    return TolmaPrefs(std::move(file), text);
}

TolmaPrefs::TolmaPrefs(std::filesystem::path file, std::string_view text) : file_(std::move(file)) {
    // If the text is not a JSON object, the block is skipped and the member initializers in the
    // class stand as the defaults.
    if (auto object = JsonFields::parseObject(text)) {
        using namespace JsonFields;
        if (auto raw = lenientString(member(*object, appearanceKey))) {
            // A string that names no known appearance, perhaps edited by hand, becomes system
            // instead of failing the load.
            appearance_ = appearanceFromRaw(*raw).value_or(Appearance::system);
        }
        if (auto raw = lenientString(member(*object, textSizeKey))) {
            textSize_ = textSizeFromRaw(*raw).value_or(TextSize::large);
        }
        minimizeOnPresent_ = lenientBool(member(*object, minimizeOnPresentKey)).value_or(true);
        lastUrl_ =
            trimmedOr(lenientString(member(*object, lastUrlKey)).value_or(""), defaultLastUrl);
        // The stored list is taken over as it is; trimming, removal of repeats and the limit of
        // six are applied by pushRecent when the next item is recorded.
        recentUrls_ =
            lenientStringArray(member(*object, recentUrlsKey)).value_or(std::vector<std::string>{});
        lastRemind_ = trimmedOr(lenientString(member(*object, lastRemindKey)).value_or(""),
                                defaultLastRemind);
        recentReminds_ = lenientStringArray(member(*object, recentRemindsKey))
                             .value_or(std::vector<std::string>{});
    }
    // Runs even when nothing could be parsed, so creating a store with default settings sets the
    // factor back to 1.26.
    processScale() = factor(textSize_);
}

void TolmaPrefs::setAppearance(Appearance appearance) {
    appearance_ = appearance;
    save();
}

void TolmaPrefs::setTextSize(TextSize size) {
    textSize_ = size;
    // The factor changes before the write, so cards drawn afterwards use the new size even if
    // saving fails.
    processScale() = factor(size);
    save();
}

void TolmaPrefs::setMinimizeOnPresent(bool minimize) {
    minimizeOnPresent_ = minimize;
    save();
}

void TolmaPrefs::setLastUrl(std::string_view url) {
    // Changes only the last link; the recent list grows through recordSentUrl alone.
    lastUrl_ = trimmedOr(url, defaultLastUrl);
    save();
}

void TolmaPrefs::setLastRemind(std::string_view remind) {
    lastRemind_ = trimmedOr(remind, defaultLastRemind);
    save();
}

void TolmaPrefs::recordSentUrl(std::string_view url) {
    std::string item = Text::trimWhitespaceAndNewlines(url);
    // Returns before anything changes, so a blank item neither replaces the last link nor causes a
    // write.
    if (item.empty()) return;
    // A preset link is remembered here too, although pushRecent keeps it out of the recent list.
    lastUrl_ = item;
    recentUrls_ = ClassroomPresets::pushRecent(
        recentUrls_, item, ClassroomPresets::valuesOf(ClassroomPresets::defaultUrls));
    save();
}

void TolmaPrefs::recordSentRemind(std::string_view remind) {
    std::string item = Text::trimWhitespaceAndNewlines(remind);
    if (item.empty()) return;
    lastRemind_ = item;
    recentReminds_ = ClassroomPresets::pushRecent(
        recentReminds_, item, ClassroomPresets::valuesOf(ClassroomPresets::defaultReminders));
    save();
}

void TolmaPrefs::clearRecentUrls() {
    recentUrls_.clear();
    save();
}

void TolmaPrefs::clearRecentReminds() {
    recentReminds_.clear();
    save();
}

// A failed write keeps the settings of this run in memory; the next change tries again.
void TolmaPrefs::save() const {
    // The object is built from the fields alone, so keys in the file that are not listed here
    // disappear at the next save.
    Json object{
        {appearanceKey, rawValue(appearance_)},
        {textSizeKey, rawValue(textSize_)},
        {minimizeOnPresentKey, minimizeOnPresent_},
        {lastUrlKey, lastUrl_},
        {recentUrlsKey, recentUrls_},
        {lastRemindKey, lastRemind_},
        {recentRemindsKey, recentReminds_},
    };
    // A bare file name has no parent folder to create. In the dump, the replace handler turns
    // malformed UTF-8 into U+FFFD, where the default handler would throw and lose the save.
    if (file_.has_parent_path()) (void)Files::createDirectories(file_.parent_path());
    (void)Files::writeAtomically(file_,
                                 object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n");
}

}  // namespace sonorvale
