#pragma once
// The operating-system event counters (corrected memory and processor
// errors, driver resets, disk errors, unexpected shutdowns). macOS keeps no
// such counters where this program could read them, so the operation
// answers nothing, and no error: the report's events section stays empty.
#include <optional>

#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

std::optional<EventsInfo> collect_events();

}  // namespace mv::diagnostics::macos
