/*
 * Parses a command line, runs one of three commands and turns the outcome into an exit status.
 * `run` picks the command and its permitted options, `split` sorts the remaining words into a
 * `Words`, and the command's function checks that the required ones are there before doing any
 * work. Results go to `out` and failures to `errors`. No state is kept between calls, so a
 * manifest written by one command reaches `verify` through the file system.
 */
#include "tools/release/release_tool.hpp"

#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "core/protocol/protocol_info.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"
#include "core/update/update_checker.hpp"
#include "tools/release/release_key_folder.hpp"
#include "tools/release/release_manifest_maker.hpp"

namespace sonorvale::ReleaseTool {

namespace {

// A command's words: the positional ones and the --name value settings.
struct Words {
    std::vector<std::string> positional;
    std::map<std::string, std::string> settings;

    // An absent setting gives nullopt, while one given as `--notes=` gives an empty string, so a
    // default replaces the first but not the second.
    std::optional<std::string> setting(const std::string& name) const {
        auto found = settings.find(name);
        if (found == settings.end()) return std::nullopt;
        return found->second;
    }
};

// Kept apart from the errors of the commands' real work because it leads to exit status 2 instead
// of 1.
struct UsageError {
    std::string message;
};

// Sorts the words after the command, which is why the loop starts at 1. `verify a.json --zip
// b.zip` gives the positional `a.json` and the setting `zip` = `b.zip`. `known` holds names
// without their dashes; options and positional words may be mixed in any order.
std::expected<Words, UsageError> split(const std::vector<std::string>& arguments,
                                       const std::set<std::string>& known) {
    Words words;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& word = arguments[i];
        if (!word.starts_with("--")) {
            words.positional.push_back(word);
            continue;
        }
        std::string name = word.substr(2);
        std::string value;
        if (auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        } else if (i + 1 < arguments.size()) {
            // The next word is the value whatever it looks like: `--notes --key` sets the notes to
            // `--key`. Advancing `i` keeps it from being read again as a word of its own.
            value = arguments[++i];
        } else {
            return std::unexpected(UsageError{"--" + name + " needs a value"});
        }
        if (!known.contains(name)) return std::unexpected(UsageError{"unknown option --" + name});
        // `emplace` leaves an existing entry alone and reports false, which is how a repeated
        // option is noticed.
        if (!words.settings.emplace(name, value).second) {
            return std::unexpected(UsageError{"--" + name + " given twice"});
        }
    }
    return words;
}

// The date in UTC, 2031-03-01.
std::string today() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    char text[16] = {};
    // `%F` needs ten characters and a terminator for a four-digit year, which fits in 16. A failed
    // conversion gives an empty date.
    if (!gmtime_r(&now, &parts) || std::strftime(text, sizeof text, "%F", &parts) == 0) return {};
    return text;
}

// Takes exactly one folder. Only the public key is printed; for the private key the output names
// just the file.
int keygen(const Words& words, std::ostream& out, std::ostream& errors) {
    if (words.positional.size() != 1 || !words.settings.empty()) {
        errors << "usage: sonorvale-release keygen DIR\n";
        return 2;
    }
    const std::filesystem::path folder = words.positional[0];
    auto key = ReleaseKeyFolder::create(folder);
    if (!key) {
        errors << "sonorvale-release: " << key.error().message << "\n";
        return 1;
    }
    out << "private key: " << (folder / ReleaseKeyFolder::privateKeyFile).string()
        << " (keep it secret, keep a copy)\n"
        << "public key:  " << (folder / ReleaseKeyFolder::publicKeyFile).string() << "\n"
        << "ReleasePublicKey for config.json: " << key->publicKeyBase64() << "\n";
    return 0;
}

int manifest(const Words& words, std::ostream& out, std::ostream& errors) {
    auto keyFolder = words.setting("key");
    auto zip = words.setting("zip");
    auto version = words.setting("version");
    auto zipUrl = words.setting("zip-url");
    // An option given with an empty value passes this test, since presence is all it asks for;
    // `make` judges the version and the address.
    if (!words.positional.empty() || !keyFolder || !zip || !version || !zipUrl) {
        errors << "usage: sonorvale-release manifest --key DIR --zip FILE --version V "
                  "--zip-url URL [--download-url URL] [--notes TEXT] [--published-at DATE] "
                  "[--output FILE]\n";
        return 2;
    }
    auto key = ReleaseKeyFolder::load(*keyFolder);
    if (!key) {
        errors << "sonorvale-release: " << key.error().message << "\n";
        return 1;
    }
    // The three optional settings get their defaults here. An explicit `--published-at=` stays
    // empty instead of becoming today's date.
    auto made = ReleaseManifestMaker::make(
        *key, {.zip = *zip,
               .version = *version,
               .zipUrl = *zipUrl,
               .downloadUrl = words.setting("download-url").value_or(""),
               .notes = words.setting("notes").value_or(""),
               .publishedAt = words.setting("published-at").value_or(today())});
    if (!made) {
        errors << "sonorvale-release: " << made.error().message << "\n";
        return 1;
    }
    // A relative path, the default included, is resolved against the working directory and not the
    // key folder.
    const std::filesystem::path output = words.setting("output").value_or("version.json");
    if (auto written = Files::writeAtomically(output, ReleaseManifestMaker::textOf(*made));
        !written) {
        errors << "sonorvale-release: cannot write " << output.string() << ": " << written.error()
               << "\n";
        return 1;
    }
    out << "wrote " << output.string() << ": version " << made->LatestVersion << ", "
        << made->MacStudentZipSize.value_or(0) << " bytes, SHA-256 "
        << made->MacStudentZipSha256.value_or("") << "\n";
    return 0;
}

// A public key given as its base64 text or as a file holding it.
std::string publicKeyFrom(const std::string& given) {
    std::error_code error;
    // Key text normally names no file and falls through to the return below. The `error_code`
    // overload matters because such text can be an impossible path, for example too long a name,
    // which would otherwise throw.
    if (std::filesystem::is_regular_file(given, error)) {
        // Trimming drops the line break that `keygen` puts after the key. A file that cannot be
        // read leaves the argument itself to be tried as the key.
        if (auto text = Files::readAll(given)) return Text::trimWhitespaceAndNewlines(*text);
    }
    return given;
}

// Runs the student's check on the file's exact bytes, then the optional archive comparison.
// Nothing is printed to `out` until both have passed.
int verify(const Words& words, std::ostream& out, std::ostream& errors) {
    auto publicKey = words.setting("public-key");
    if (words.positional.size() != 1 || !publicKey) {
        errors << "usage: sonorvale-release verify FILE --public-key KEY|FILE [--zip FILE] "
                  "[--current-version V]\n";
        return 2;
    }
    auto text = Files::readAll(words.positional[0]);
    if (!text) {
        errors << "sonorvale-release: cannot read " << words.positional[0] << ": " << text.error()
               << "\n";
        return 1;
    }
    // Without the option, the comparison uses the application version built into this tool.
    const std::string current =
        words.setting("current-version").value_or(std::string(ProtocolInfo::appVersion));
    auto checked = UpdateChecker::verifyAndCompare(asBytes(*text), publicKeyFrom(*publicKey),
                                                   current, "macos");
    if (!checked) {
        errors << "refused: " << checked.error().message << "\n";
        return 1;
    }
    const auto& manifest = checked->manifest;
    // Needs both a second signature and an archive hash, each present and not empty. The `&&`
    // order tests each optional before it is dereferenced.
    const bool installable = manifest.SignatureV2 && !manifest.SignatureV2->empty() &&
                             manifest.MacStudentZipSha256 && !manifest.MacStudentZipSha256->empty();
    if (auto zip = words.setting("zip")) {
        auto digest = ReleaseManifestMaker::digestOf(*zip);
        if (!digest) {
            errors << "sonorvale-release: " << digest.error().message << "\n";
            return 1;
        }
        // `installable` has to be tested first: it guarantees that the hash dereferenced next
        // exists. The manifest's hash is lowercased because `digestOf` returns lowercase hex, so
        // `AB12` and `ab12` count as equal.
        if (!installable ||
            Text::asciiLowercased(*manifest.MacStudentZipSha256) != digest->sha256) {
            errors << "refused: " << *zip << " is not the archive this manifest names\n";
            return 1;
        }
    }
    // A manifest that is not newer is still a success with status 0; the age is only reported.
    out << "verified: version " << checked->latestVersion << " published " << checked->publishedAt
        << "\n"
        << (checked->hasUpdate ? "newer than " : "not newer than ") << current << "\n"
        << (installable ? "students install it from " + manifest.MacStudentZipUrl.value_or("")
                        : "students are sent to the download page " + checked->downloadUrl)
        << "\n";
    return 0;
}

}  // namespace

// The commands and options listed here are repeated in the usage lines and in `known` inside
// `run`, so a change to one has to be carried to the others by hand.
std::string help() {
    return R"(sonorvale-release: signs releases of the student program for the rooms.

  sonorvale-release keygen DIR
      makes a P-256 release key pair in DIR: release-key.der (private, keep it secret)
      and release-public-key.txt (the ReleasePublicKey of every room's config.json)
  sonorvale-release manifest --key DIR --zip FILE --version V --zip-url URL
                             [--download-url URL] [--notes TEXT] [--published-at DATE]
                             [--output FILE]
      writes the signed update manifest (default version.json) for the install-folder
      archive FILE that students download from URL (https)
  sonorvale-release verify FILE --public-key KEY|FILE [--zip FILE] [--current-version V]
      checks a manifest as a student does, and optionally that it names the archive FILE

Exit status: 0 done, 1 refused or failed, 2 wrong command line.
)";
}

int run(const std::vector<std::string>& arguments, std::ostream& out, std::ostream& errors) {
    // An empty command line becomes an empty command name, which the lookup below rejects with
    // status 2.
    const std::string command = arguments.empty() ? "" : arguments[0];
    if (command == "help" || command == "--help" || command == "-h") {
        out << help();
        return 0;
    }
    // The options each command accepts. `split` refuses others, so a new option must be added here
    // before a command can read it.
    static const std::map<std::string, std::set<std::string>> known{
        {"keygen", {}},
        {"manifest",
         {"key", "zip", "version", "zip-url", "download-url", "notes", "published-at", "output"}},
        {"verify", {"public-key", "zip", "current-version"}},
    };
    auto options = known.find(command);
    if (options == known.end()) {
        errors << "sonorvale-release: unknown command \"" << command << "\"; see --help\n";
        return 2;
    }
    auto words = split(arguments, options->second);
    if (!words) {
        errors << "sonorvale-release " << command << ": " << words.error().message << "\n";
        return 2;
    }
    if (command == "keygen") return keygen(*words, out, errors);
    if (command == "manifest") return manifest(*words, out, errors);
    // Only `verify` can be left here, as the lookup has turned away unknown names. A new command
    // needs its own branch above as well as an entry in `known`.
    return verify(*words, out, errors);
}

}  // namespace sonorvale::ReleaseTool
