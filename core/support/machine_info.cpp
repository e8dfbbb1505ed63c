/*
 * Finds the computer's name: the machine-info text is read line by line, the value found is
 * unquoted, and the network host name stands in when the file cannot be read or the value is
 * blank.
 */
#include "core/support/machine_info.hpp"

#include <unistd.h>

#include <array>

#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace sonorvale::MachineInfo {

namespace {

constexpr std::string_view machineInfoPath = "/etc/machine-info";
constexpr std::string_view key = "PRETTY_HOSTNAME=";

// Undoes shell quoting of one value: '...' literally, "..." with backslash escapes, and
// bare text with backslash escapes.
std::string unquoted(std::string_view value) {
    std::string result;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                result += c;
            }
        } else if (c == '\\' && i + 1 < value.size()) {
            // Takes the next character as it is, so \" inside double quotes gives a quote and does
            // not end them. A backslash at the very end has nothing to escape and is kept.
            result += value[++i];
        } else if (quote == 0 && (c == '\'' || c == '"')) {
            quote = c;
        } else if (quote == '"' && c == '"') {
            quote = 0;
        } else {
            result += c;
        }
    }
    return result;
}

std::string hostName() {
    std::array<char, 256> buffer{};
    // One byte is held back so that the zeroed buffer stays terminated even if a long name is cut.
    if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return {};
    return std::string(buffer.data());
}

}  // namespace

std::optional<std::string> prettyHostname(std::string_view machineInfo) {
    std::optional<std::string> found;
    while (!machineInfo.empty()) {
        const std::size_t end = machineInfo.find('\n');
        std::string_view line = machineInfo.substr(0, end);
        machineInfo =
            end == std::string_view::npos ? std::string_view{} : machineInfo.substr(end + 1);
        // There is no early exit, so the last matching line wins, as it would when a shell reads
        // the file.
        if (line.starts_with(key)) found = unquoted(line.substr(key.size()));
    }
    // Trimming serves only this blank test; the value is returned with its own spaces.
    if (!found || Text::trimWhitespaceAndNewlines(*found).empty()) return std::nullopt;
    return found;
}

std::string name() {
    if (auto contents = Files::readAll(std::string(machineInfoPath))) {
        if (auto pretty = prettyHostname(*contents)) return *pretty;
    }
    return hostName();
}

}  // namespace sonorvale::MachineInfo
