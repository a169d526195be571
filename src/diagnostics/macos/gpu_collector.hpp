#pragma once
// The gpu section: the graphics adapters of the "SPDisplaysDataType" listing.
#include <vector>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

// Fails with the listing tool's error, or ParseFailed when it is not JSON.
Result<std::vector<GpuAdapter>> collect_gpu(ToolRunner& runner);

}  // namespace mv::diagnostics::macos
