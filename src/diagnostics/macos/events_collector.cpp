/*
 * Answers with no events section, and never an error, on every call.
 */
#include "diagnostics/macos/events_collector.hpp"

namespace mv::diagnostics::macos {

std::optional<EventsInfo> collect_events() { return std::nullopt; }

}  // namespace mv::diagnostics::macos
