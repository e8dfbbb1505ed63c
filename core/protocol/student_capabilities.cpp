/*
 * Builds the capability list anew on each call, appending the conditional entry after the fixed
 * ones so that their positions never depend on the flag.
 */
#include "core/protocol/student_capabilities.hpp"

namespace sonorvale::StudentCapabilities {

std::vector<std::string> announced(bool withManagedPower) {
    std::vector<std::string> list{std::string(window), std::string(status), std::string(url),
                                  std::string(remind), std::string(hand),   std::string(file),
                                  std::string(update)};
    if (withManagedPower) list.emplace_back(managedPower);
    return list;
}

}  // namespace sonorvale::StudentCapabilities
