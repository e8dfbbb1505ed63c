#pragma once
// What an administrator should hear about a loaded room configuration: secrets left at the
// build's placeholders, and an unlock password in plain text that other users can read.
// Journal lines (English, like all diagnostics); they never quote a secret.

#include <filesystem>
#include <string>
#include <vector>

#include "core/config/app_config.hpp"

namespace sonorvale::ConfigWarnings {

// One line per finding about `config` as loaded from `location`, each naming the key, the
// file and what to put there.
std::vector<std::string> about(const AppConfig& config, const std::filesystem::path& location);

}  // namespace sonorvale::ConfigWarnings
