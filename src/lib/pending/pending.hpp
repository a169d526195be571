#pragma once
// Commands whose work is not built yet answer this until it lands.
#include <string>

#include "lib/command_outcome.hpp"

namespace mv::pending {
inline CommandOutcome not_built(const std::string& command) {
    return CommandOutcome::reject("UNAVAILABLE: " + command + " is not built yet");
}
}  // namespace mv::pending
