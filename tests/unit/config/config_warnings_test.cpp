// What the journal tells an administrator about a loaded configuration: placeholders still
// in place, and a plain unlock password in a file other users can read; never a secret.

#include "core/config/config_warnings.hpp"

#include <gtest/gtest.h>

#include "core/config/unlock_password.hpp"
#include "tests/support/test_environment.hpp"

namespace sonorvale {
namespace {

namespace fs = std::filesystem;

// One configuration with the mode of its file. When roomSharedKey is false the default key stays
// in place; warnedKeys fixes both the number of warnings and their order.
struct Case {
    const char* name;
    bool roomSharedKey;
    std::string unlockPassword;
    fs::perms mode;
    std::vector<std::string> warnedKeys;  // in order
    bool digestAdvised;
};

const std::string roomPassword = "Room-Unlock-77";

TEST(ConfigWarnings, NameThePlaceholdersAndAReadablePlainPasswordOnce) {
    using enum fs::perms;
    // A plain password is reported at 0640 and 0604 but not at 0600, so group access alone is
    // enough. A digest may be readable by all, unless it is the digest of the default password,
    // which still counts as a placeholder.
    const Case cases[] = {
        {"the program's defaults",
         false,
         std::string(AppConfig::defaultUnlockPassword),
         owner_read | owner_write,
         {"SharedKey", "UnlockPassword"},
         true},
        {"the packaged placeholder digest",
         true,
         UnlockPassword::hash(AppConfig::defaultUnlockPassword),
         owner_read | group_read | others_read,
         {"UnlockPassword"},
         true},
        {"own plain password, readable by all",
         true,
         roomPassword,
         owner_read | owner_write | others_read,
         {"UnlockPassword"},
         true},
        {"own plain password, readable by the group",
         true,
         roomPassword,
         owner_read | owner_write | group_read,
         {"UnlockPassword"},
         true},
        {"own plain password, the owner's alone",
         true,
         roomPassword,
         owner_read | owner_write,
         {},
         false},
        {"own digest, readable by all",
         true,
         UnlockPassword::hash(roomPassword),
         owner_read | owner_write | others_read,
         {},
         false},
        {"only the shared key left",
         false,
         UnlockPassword::hash(roomPassword),
         owner_read | others_read,
         {"SharedKey"},
         false},
    };
    sonorvale::testing::TempDir dir;
    // The file lends only its name and mode; the values come from the AppConfig built in the loop,
    // so its contents stay an empty object.
    const auto file = dir / "config.json";
    sonorvale::testing::writeFile(file, "{}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AppConfig config;
        if (c.roomSharedKey) config.SharedKey = "room-shared-key-0042";
        config.UnlockPassword = c.unlockPassword;
        fs::permissions(file, c.mode);
        const auto lines = ConfigWarnings::about(config, file);
        // Stops here on a mismatch, because the loop below uses the same index for both lists.
        ASSERT_EQ(lines.size(), c.warnedKeys.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The trailing space makes sure the full path is named and not just the beginning of a
            // longer one.
            EXPECT_TRUE(lines[i].starts_with(c.warnedKeys[i] + " in " + file.string() + " "))
                << lines[i];
            // Holds for the default secrets too, so a warning about a placeholder must not quote
            // it.
            EXPECT_FALSE(lines[i].contains(config.SharedKey)) << lines[i];
            EXPECT_FALSE(lines[i].contains(config.UnlockPassword)) << lines[i];
        }
        // The advice is looked for in the last line, where an UnlockPassword warning stands when
        // there is one. The empty check comes first because back() on an empty list is undefined.
        const bool advised =
            !lines.empty() && lines.back().contains("printf %s 'the password' | sha256sum");
        EXPECT_EQ(advised, c.digestAdvised);
    }
}

}  // namespace
}  // namespace sonorvale
