#pragma once
// The identity section: which Mac this is, which system it runs, and whether
// it is locked to an account or managed by an organisation.
#include <optional>
#include <string_view>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

// Fails only when the hardware overview cannot be run or read; every later
// source that fails only leaves its fields at their fallbacks.
Result<IdentityInfo> collect_identity(ToolRunner& runner);

// The first line (trimmed) that starts with `label` and whose rest, in
// lower case, starts with "yes" (true) or "no" (false).
std::optional<bool> parse_enrollment(std::string_view profiles_output, std::string_view label);

}  // namespace mv::diagnostics::macos
