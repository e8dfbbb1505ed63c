#pragma once
// The machine name the student shows to teachers and puts into its authenticated texts:
// the pretty host name the user chose for the computer, else the network host name.

#include <optional>
#include <string>
#include <string_view>

namespace sonorvale::MachineInfo {

// PRETTY_HOSTNAME from /etc/machine-info (where the system keeps the name that
// `hostnamectl --pretty` shows), else gethostname().
std::string name();

// The PRETTY_HOSTNAME value of a machine-info file (shell-style KEY=VALUE lines, values
// optionally quoted), or nullopt when it is missing or blank.
std::optional<std::string> prettyHostname(std::string_view machineInfo);

}  // namespace sonorvale::MachineInfo
