/*
 * Turns command-line arguments into teacher settings, or into a message naming the option at
 * fault. Defaults are set first, then options are applied from left to right, so a later one
 * overrides an earlier one that sets the same value. Settings that depend on several options,
 * namely the release key path and the discovery target, are worked out after the loop, which makes
 * their order on the command line irrelevant. The first error ends the parse and no settings are
 * returned.
 */
#include "tools/teacher/teacher_options.hpp"

#include <charconv>
#include <optional>

#include "core/config/app_config.hpp"
#include "core/protocol/teacher_signing_key.hpp"
#include "core/support/files.hpp"
#include "core/support/user_dirs.hpp"
#include "tools/teacher/control_line.hpp"

namespace sonorvale::TeacherOptions {

namespace {

using Failure = std::unexpected<std::string>;

// The whole text must be a number: "80x", " 80" and an empty string give nothing, while "-5" is
// accepted and left to the caller's range check.
std::optional<std::int64_t> wholeNumber(std::string_view text) {
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Seconds with an optional fraction ("2", "0.25"), to the millisecond.
std::optional<std::chrono::milliseconds> seconds(std::string_view text) {
    double value = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Written as a negated comparison so that NaN, which from_chars can parse, is refused as well.
    // The limit of one day is itself excluded.
    if (error != std::errc{} || end != text.data() + text.size() || !(value < 86400)) {
        return std::nullopt;
    }
    // The cast drops anything below a millisecond: "0.25" gives 250 and "0.0999" gives 99.
    return std::chrono::milliseconds(static_cast<std::int64_t>(value * 1000));
}

std::expected<std::uint16_t, std::string> port(std::string_view option, std::string_view text,
                                               bool zeroAllowed) {
    auto value = wholeNumber(text);
    // The range is checked on the 64-bit value, before the cast; otherwise 70000 would wrap round
    // to 4464. Zero passes only where the caller can let the system choose a port.
    if (!value || *value < (zeroAllowed ? 0 : 1) || *value > 65535) {
        return Failure(std::string(option) + ": not a port number: " + std::string(text));
    }
    return static_cast<std::uint16_t>(*value);
}

// "host" or "host:port".
std::expected<DiscoveryTarget, std::string> discoveryTarget(std::string_view text,
                                                            std::uint16_t defaultPort) {
    DiscoveryTarget target{.host = std::string(text), .port = defaultPort};
    // Splits at the last colon: "room:5000" gives host "room" and port 5000, while "room" alone
    // keeps the default port. A colon with nothing after it is an error, since the empty port text
    // does not parse.
    if (auto colon = text.rfind(':'); colon != std::string_view::npos) {
        auto parsed = port("--discovery", text.substr(colon + 1), false);
        if (!parsed) return Failure(parsed.error());
        target.host = std::string(text.substr(0, colon));
        target.port = *parsed;
    }
    // Catches both an empty value and one such as ":5000". A target without a host stands for
    // broadcast, so an empty host must not slip through as an address.
    if (target.host->empty()) return Failure("--discovery: needs an address");
    return target;
}

// The room configuration's shared key and ports, read the way the student reads them.
std::expected<void, std::string> applyConfig(const std::string& path, TeacherSettings& settings,
                                             std::uint16_t& discoveryPort) {
    auto text = Files::readAll(path);
    if (!text) return Failure("--config: " + text.error());
    auto config = AppConfig::fromJsonText(*text);
    if (!config) return Failure("--config: " + config.error().message);
    if (auto valid = config->validate(); !valid)
        return Failure("--config: " + valid.error().message);
    // Reached only after the file has been read, parsed and validated, so a bad file changes no
    // setting. These assignments replace values from earlier options: "--port=5000 --config=FILE"
    // ends with the file's port, the reverse order with 5000.
    settings.sharedKey = config->SharedKey;
    settings.port = static_cast<std::uint16_t>(config->TcpPort);
    discoveryPort = static_cast<std::uint16_t>(config->DiscoveryPort);
    return {};
}

}  // namespace

std::expected<Parsed, std::string> parse(const std::vector<std::string>& arguments) {
    Parsed parsed;
    TeacherSettings& settings = parsed.settings;
    settings.sharedKey = std::string(AppConfig::defaultSharedKey);
    settings.keyFile = TeacherKey::defaultPath();
    settings.workDirectory = UserDirs::temporary() / "sonorvale-teacher";
    std::optional<std::filesystem::path> releaseKeyFile;
    std::optional<std::string> discovery;
    bool discoverBroadcast = false;
    std::optional<std::chrono::milliseconds> discoveryInterval;
    std::uint16_t discoveryPort = 47892;

    for (std::size_t index = 0; index < arguments.size(); ++index) {
        std::string name = arguments[index];
        std::optional<std::string> value;
        // Only the first equals sign separates, so "--shared-key=a=b" gives the value "a=b".
        // "--bind=" has an empty value, which is not the same as a missing one and does not
        // consume the next argument.
        if (auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        // Parsing goes on after this, so a mistake in a later argument is still reported in place
        // of the help.
        if (name == "--help" || name == "-h") {
            parsed.help = true;
            continue;
        }
        if (!name.starts_with("--")) return Failure("unexpected argument " + arguments[index]);
        // Handled before the step that fetches a missing value, which would otherwise swallow the
        // next argument.
        if (name == "--discover-broadcast") {
            if (value) return Failure("--discover-broadcast: takes no value");
            discoverBroadcast = true;
            continue;
        }
        if (!value) {
            if (index + 1 >= arguments.size()) return Failure(name + ": needs a value");
            // Takes the next argument whatever it looks like, even one that begins with dashes,
            // and moves the index so the loop does not read it again.
            value = arguments[++index];
        }
        if (name == "--port") {
            auto number = port(name, *value, true);
            if (!number) return Failure(number.error());
            settings.port = *number;
        } else if (name == "--bind") {
            settings.bindAddress = *value;
        } else if (name == "--shared-key") {
            if (value->empty()) return Failure("--shared-key: must not be empty");
            settings.sharedKey = *value;
        } else if (name == "--config") {
            if (auto applied = applyConfig(*value, settings, discoveryPort); !applied) {
                return Failure(applied.error());
            }
        } else if (name == "--identity-dir") {
            settings.identityDirectory = *value;
        } else if (name == "--key-file") {
            settings.keyFile = *value;
        } else if (name == "--release-key-file") {
            releaseKeyFile = *value;
        } else if (name == "--misbehave") {
            auto misbehaviour = Misbehaviours::fromName(*value);
            if (!misbehaviour) return Failure("--misbehave: unknown fault " + *value);
            settings.misbehaviours.insert(*misbehaviour);
        } else if (name == "--discovery") {
            discovery = *value;
        } else if (name == "--discovery-interval") {
            discoveryInterval = seconds(*value);
            // Compared after the cut to whole milliseconds, so "0.1" passes with 100 and "0.0999"
            // fails with 99.
            if (!discoveryInterval || *discoveryInterval < std::chrono::milliseconds(100)) {
                return Failure("--discovery-interval: seconds, at least 0.1");
            }
        } else if (name == "--teacher-name") {
            settings.teacherName = *value;
        } else if (name == "--error-message") {
            settings.errorMessage = *value;
        } else if (name == "--on-connect") {
            // Parsed here only to report a bad line at startup. The text itself is kept, not the
            // parsed action.
            if (auto action = ControlLine::parse(*value); !action) {
                return Failure("--on-connect: " + action.error());
            }
            settings.onConnect.push_back(*value);
        } else if (name == "--work-dir") {
            settings.workDirectory = *value;
        } else if (name == "--ffmpeg") {
            settings.ffmpeg = *value;
        } else {
            return Failure("unknown option " + name + " (try --help)");
        }
    }
    // Waits for the final key file: "--key-file=keys/teacher.der" alone puts the release key at
    // keys/release-key.der, wherever the option stood.
    settings.releaseKeyFile =
        releaseKeyFile.value_or(settings.keyFile.parent_path() / "release-key.der");
    if (discovery && discoverBroadcast) {
        return Failure("--discovery and --discover-broadcast exclude each other");
    }
    if (discovery || discoverBroadcast) {
        // Starts as a broadcast target, with no host. By now any --config has supplied its
        // discovery port, so it serves as the default even when --config came after --discovery.
        DiscoveryTarget target{.port = discoveryPort};
        if (discovery) {
            auto addressed = discoveryTarget(*discovery, discoveryPort);
            if (!addressed) return Failure(addressed.error());
            target = *addressed;
        }
        // Applied last because an addressed target replaces the whole record, interval included.
        // Without either discovery option the interval is checked but has no effect.
        if (discoveryInterval) target.interval = *discoveryInterval;
        settings.discovery = target;
    }
    return parsed;
}

std::string help() {
    std::string text = R"(sonorvale-teacher: a development teacher for the student program.

Options:
  --bind=ADDRESS          address to listen on (default 127.0.0.1; 0.0.0.0 for a room)
  --port=N                TCP port (default 47891; 0 picks a free one)
  --shared-key=KEY        the room's shared key (default: the built-in placeholder key)
  --config=FILE           take the shared key and ports from a room's config.json
  --identity-dir=DIR      folder of the TLS identity transport-identity.p12
  --key-file=FILE         the teacher signing key (PKCS #8 DER, made when missing)
  --release-key-file=FILE the key that signs pushed update manifests (made when missing;
                          default release-key.der beside the key file)
  --discovery=HOST[:PORT] send discovery requests there (port default 47892)
  --discover-broadcast    send discovery requests to the broadcast address of every
                          interface that is up (port from --config, else 47892)
  --discovery-interval=S  seconds between discovery requests (default 2; at least 0.1)
  --teacher-name=NAME     the name shown in pairing requests
  --on-connect=LINE       a control line run for every student that connects (repeatable)
  --work-dir=DIR          where a generated test clip is kept
  --ffmpeg=PATH           the ffmpeg program used to make the test clip
  --misbehave=FAULT       break the protocol on purpose (repeatable):
)";
    // The fault names come from the table that --misbehave is matched against, so the help lists
    // exactly the spellings the parser accepts.
    for (Misbehaviour misbehaviour : Misbehaviours::all()) {
        text += "                            ";
        text += Misbehaviours::name(misbehaviour);
        text += "\n";
    }
    text += "  --help                  this text\n\n";
    text += ControlLine::help();
    return text;
}

}  // namespace sonorvale::TeacherOptions
