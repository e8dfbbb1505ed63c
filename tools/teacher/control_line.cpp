/*
 * Turns one line of text into a typed TeacherAction, or into an error text for the operator.
 * parse() first has split() sort the words by shape alone, without regard to the verb, and then
 * hands them to the parser of that verb. Each parser runs checkWords() before anything else, so
 * that a mistyped word is refused instead of ignored, and then fetches its values with setting(),
 * number() and hasFlag(). Nothing is kept from one line to the next, and no file is touched: paths
 * are passed on as they were typed.
 */
#include "tools/teacher/control_line.hpp"

#include <charconv>
#include <map>
#include <set>
#include <vector>

namespace sonorvale::ControlLine {

namespace {

using Failure = std::unexpected<std::string>;

// A line cut into its verb, plain words, key=value settings and the rest-of-line payload.
struct Words {
    std::string verb;
    std::vector<std::string> plain;
    // The transparent comparator lets setting() look up a string_view without building a string
    // first.
    std::map<std::string, std::string, std::less<>> settings;
    // Absent and empty differ: `payload=` with nothing after it gives an empty string, a line
    // without it gives nullopt.
    std::optional<std::string> payload;
};

constexpr std::string_view payloadKey = "payload=";

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// For example, `command remind seq=5 payload=a b` gives the verb `command`, the plain word
// `remind`, the setting seq with `5` and the payload `a b`.
Words split(std::string_view line) {
    Words words;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && isSpace(line[at])) ++at;
        if (at >= line.size()) break;
        // Tested at the start of a word and before that word is cut, because cutting at the next
        // space would lose the rest of the text. Settings and flags therefore have to stand before
        // the payload; after it they are part of the text.
        if (line.substr(at).starts_with(payloadKey)) {
            std::string_view rest = line.substr(at + payloadKey.size());
            // Only line ends are removed; trailing spaces and tabs belong to the payload.
            while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n')) {
                rest.remove_suffix(1);
            }
            words.payload = std::string(rest);
            break;
        }
        std::size_t end = at;
        while (end < line.size() && !isSpace(line[end])) ++end;
        std::string word(line.substr(at, end - at));
        at = end;
        // The first word becomes the verb even if it contains an equals sign.
        if (words.verb.empty()) {
            words.verb = std::move(word);
        } else if (auto equals = word.find('='); equals != std::string::npos && equals > 0) {
            // The first equals sign divides, so `file=a=b` sets file to `a=b`. A key given twice
            // keeps its last value. A word that begins with the sign has no key and ends up among
            // the plain words.
            words.settings[word.substr(0, equals)] = word.substr(equals + 1);
        } else {
            words.plain.push_back(std::move(word));
        }
    }
    return words;
}

// Checks that the line uses only the given keys and flags, with at most `positional` plain
// words that are not flags.
std::expected<std::vector<std::string>, std::string> checkWords(const Words& words,
                                                                std::set<std::string_view> keys,
                                                                std::set<std::string_view> flags,
                                                                std::size_t positional,
                                                                bool payloadAllowed = false) {
    // The map is sorted, so with several unknown settings the error names the first in key order,
    // not the first in the line.
    for (const auto& [key, value] : words.settings) {
        if (!keys.contains(key)) return Failure(words.verb + ": unknown setting " + key);
    }
    if (words.payload && !payloadAllowed) return Failure(words.verb + ": takes no payload");
    std::vector<std::string> rest;
    for (const auto& word : words.plain) {
        // Flags may stand anywhere among the plain words and do not count towards `positional`. A
        // word spelled like one of the verb's flags is thus always read as the flag, never as a
        // name or path.
        if (flags.contains(word)) continue;
        rest.push_back(word);
    }
    if (rest.size() > positional) return Failure(words.verb + ": unexpected word " + rest.back());
    return rest;
}

bool hasFlag(const Words& words, std::string_view flag) {
    for (const auto& word : words.plain) {
        if (word == flag) return true;
    }
    return false;
}

std::optional<std::string> setting(const Words& words, std::string_view key) {
    auto found = words.settings.find(key);
    if (found == words.settings.end()) return std::nullopt;
    return found->second;
}

// The result has two layers: an error means the text is not a number, while a success holding an
// empty optional means the key was not given, so that callers can tell a typing mistake from a
// wish for the default.
std::expected<std::optional<std::int64_t>, std::string> number(const Words& words,
                                                               std::string_view key) {
    auto text = setting(words, key);
    if (!text) return std::optional<std::int64_t>{};
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    // from_chars stops at the first character it cannot use, so without the comparison of `end`
    // the text `30x` would pass as 30. An empty value or one too large for 64 bits sets the error
    // code instead.
    if (error != std::errc{} || end != text->data() + text->size()) {
        return Failure(words.verb + ": " + std::string(key) + " must be a whole number");
    }
    return std::optional<std::int64_t>{value};
}

// Neither flag means a valid signature. The caller's checkWords() has to list both flags, or they
// would be refused as plain words before this is reached.
std::expected<CommandSigning, std::string> signing(const Words& words) {
    bool none = hasFlag(words, "unsigned");
    bool tampered = hasFlag(words, "tampered");
    if (none && tampered) return Failure(words.verb + ": unsigned and tampered exclude each other");
    if (none) return CommandSigning::none;
    if (tampered) return CommandSigning::tampered;
    return CommandSigning::valid;
}

// The error text can name `push` outright because parsePush() is the sole caller.
std::expected<FileFault, std::string> fileFault(const Words& words) {
    static const std::map<std::string, FileFault, std::less<>> faults{
        {"out-of-order", FileFault::outOfOrder},
        {"repeated-chunk", FileFault::repeatedChunk},
        {"foreign-id", FileFault::foreignId},
        {"wrong-hash", FileFault::wrongHash},
        {"second-offer", FileFault::secondOffer},
        {"disconnect-halfway", FileFault::disconnectHalfway},
    };
    auto name = setting(words, "fault");
    if (!name) return FileFault::none;
    auto found = faults.find(*name);
    if (found == faults.end()) return Failure("push: unknown fault " + *name);
    return found->second;
}

std::expected<TeacherAction, std::string> parseStart(const Words& words) {
    auto rest =
        checkWords(words, {"mode", "session", "fps", "width", "height", "codec"}, {"empty"}, 0);
    if (!rest) return Failure(rest.error());
    StartAction action;
    action.displayMode = setting(words, "mode");
    action.sessionId = setting(words, "session");
    action.codec = setting(words, "codec").value_or(action.codec);
    action.emptyPayload = hasFlag(words, "empty");
    // Each number is written through its pointer into the action; a key that was not given leaves
    // the field at the default it was constructed with, as value_or does for the codec above.
    for (auto [key, target] : {std::pair{"fps", &action.fps}, std::pair{"width", &action.width},
                               std::pair{"height", &action.height}}) {
        auto value = number(words, key);
        if (!value) return Failure(value.error());
        if (*value) *target = **value;
    }
    return action;
}

std::expected<TeacherAction, std::string> parseCommand(const Words& words) {
    // This is the one verb that admits a payload. Its single plain word is the command's name,
    // which the emptiness check below requires.
    auto rest = checkWords(words, {"mode", "seq"}, {"unsigned", "tampered"}, 1, true);
    if (!rest) return Failure(rest.error());
    if (rest->empty()) return Failure("command: needs a name, e.g. command remind payload=text");
    auto seq = number(words, "seq");
    if (!seq) return Failure(seq.error());
    auto sign = signing(words);
    if (!sign) return Failure(sign.error());
    return CommandAction{.name = rest->front(),
                         .mode = setting(words, "mode"),
                         .payload = words.payload,
                         .seq = *seq,
                         .signing = *sign};
}

std::expected<TeacherAction, std::string> parsePair(const Words& words) {
    auto rest = checkWords(words, {"code", "id", "name", "expires"}, {"wrong-confirm"}, 0);
    if (!rest) return Failure(rest.error());
    auto expires = number(words, "expires");
    if (!expires) return Failure(expires.error());
    PairAction action{.code = setting(words, "code"),
                      .pairId = setting(words, "id"),
                      .teacherName = setting(words, "name"),
                      .wrongConfirm = hasFlag(words, "wrong-confirm")};
    // Without `expires` the action keeps its own default.
    if (*expires) action.expiresInSeconds = **expires;
    return action;
}

std::expected<TeacherAction, std::string> parsePush(const Words& words) {
    auto rest = checkWords(words, {"mode", "name", "fault"}, {"unsigned", "tampered"}, 1);
    if (!rest) return Failure(rest.error());
    if (rest->empty()) return Failure("push: needs a file, e.g. push /tmp/a.pdf");
    auto fault = fileFault(words);
    if (!fault) return Failure(fault.error());
    auto sign = signing(words);
    if (!sign) return Failure(sign.error());
    // The path stays as typed; the `name` setting only replaces the file name that
    // FilePushPlan::make puts into the offer.
    return FilePushAction{.path = rest->front(),
                          .mode = setting(words, "mode"),
                          .fileName = setting(words, "name"),
                          .fault = *fault,
                          .signing = *sign};
}

std::expected<TeacherAction, std::string> parseUpdate(const Words& words) {
    auto rest =
        checkWords(words, {"version", "manifest"},
                   {"upper-digest", "no-v2", "bad-release-signature", "unsigned", "tampered"}, 1);
    if (!rest) return Failure(rest.error());
    auto version = setting(words, "version");
    auto manifest = setting(words, "manifest");
    // Either setting is enough, and both together are accepted and passed on. With a manifest
    // alone the version is handed over as an empty string.
    if (rest->empty() || !(version || manifest)) {
        return Failure(
            "update: needs a package and a version, e.g. update /tmp/u.zip version=2.9.0");
    }
    auto sign = signing(words);
    if (!sign) return Failure(sign.error());
    return UpdatePushAction{
        .path = rest->front(),
        .version = version.value_or(""),
        .manifest = manifest ? std::optional<std::filesystem::path>(*manifest) : std::nullopt,
        .uppercaseDigest = hasFlag(words, "upper-digest"),
        .withoutSignatureV2 = hasFlag(words, "no-v2"),
        .badReleaseSignature = hasFlag(words, "bad-release-signature"),
        .signing = *sign};
}

std::expected<TeacherAction, std::string> parseStream(const Words& words) {
    auto rest = checkWords(words, {"file", "frames", "fps", "mode"}, {"loop", "filler"}, 0);
    if (!rest) return Failure(rest.error());
    auto frames = number(words, "frames");
    if (!frames) return Failure(frames.error());
    auto fps = number(words, "fps");
    if (!fps) return Failure(fps.error());
    StreamAction action{.frames = *frames,
                        .displayMode = setting(words, "mode"),
                        .loop = hasFlag(words, "loop"),
                        .filler = hasFlag(words, "filler")};
    if (auto file = setting(words, "file")) action.file = *file;
    if (*fps) action.fps = **fps;
    // The range is checked once defaults and settings are merged: 1 and 240 pass, 0 and 241 are
    // refused. Frames left out stay nullopt and skip their lower bound.
    if (action.fps < 1 || action.fps > 240) return Failure("stream: fps must be 1-240");
    if (action.frames && *action.frames < 1) return Failure("stream: frames must be at least 1");
    return action;
}

// Serves the verbs that take nothing but themselves. With empty sets and no positional word, `stop
// now` fails as an unexpected word and `stop now=1` as an unknown setting.
template <class Action>
std::expected<TeacherAction, std::string> parseBare(const Words& words) {
    auto rest = checkWords(words, {}, {}, 0);
    if (!rest) return Failure(rest.error());
    return Action{};
}

}  // namespace

// Verbs are matched exactly, case included. A line that begins with `payload=` has no verb and is
// reported as empty. `help` is not in the list because the loop in main answers it before calling
// this.
std::expected<TeacherAction, std::string> parse(std::string_view line) {
    Words words = split(line);
    if (words.verb.empty()) return Failure("empty line");
    if (words.verb == "start") return parseStart(words);
    if (words.verb == "stop") return parseBare<StopAction>(words);
    if (words.verb == "command") return parseCommand(words);
    if (words.verb == "replay") return parseBare<ReplayAction>(words);
    if (words.verb == "pair") return parsePair(words);
    if (words.verb == "push") return parsePush(words);
    if (words.verb == "update") return parseUpdate(words);
    if (words.verb == "stream") return parseStream(words);
    if (words.verb == "list") return parseBare<ListAction>(words);
    if (words.verb == "drop") return parseBare<DropAction>(words);
    if (words.verb == "quit") return parseBare<QuitAction>(words);
    return Failure("unknown action " + words.verb + " (try help)");
}

// Nothing ties this text to the parsers, so a verb, key, flag or fault name changed above has to
// be changed here by hand. The raw string is printed with its line breaks and indentation as
// written.
std::string help() {
    return R"(Control lines (standard input, one per line; they act on every connected student):
  start [mode=window|fullscreen] [session=ID] [fps=N] [width=N] [height=N] [codec=C] [empty]
  stop                      ends a running stream and sends stop
  command NAME [mode=M] [seq=N] [unsigned|tampered] [payload=TEXT TO THE END OF THE LINE]
                            e.g. command open_url payload=https://www.example.com/
                                 command display mode=window
                                 command remind payload=请看投影
  replay                    sends the last command packet again, unchanged
  pair [code=NNNNNN] [id=ID] [name=NAME] [expires=SECONDS] [wrong-confirm]
  push FILE [mode=save|reference_image|update_delta] [name=NAME] [unsigned|tampered]
       [fault=out-of-order|repeated-chunk|foreign-id|wrong-hash|second-offer|disconnect-halfway]
  update ZIP version=V [upper-digest] [no-v2] [bad-release-signature] [unsigned|tampered]
  update ZIP manifest=FILE  the same with a published manifest (sonorvale-release) as it is
  stream [file=H264] [frames=N] [fps=N] [mode=window|fullscreen] [loop] [filler]
  list                      one line per connected student
  drop                      ends the session with every student (they reconnect)
  quit
)";
}

}  // namespace sonorvale::ControlLine
