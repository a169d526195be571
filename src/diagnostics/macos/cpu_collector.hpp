#pragma once
// The processor: brand, Apple silicon or Intel, architecture, core counts
// and, on Intel, the highest clock rate. Read from kernel values; the
// hardware overview is consulted only when the brand string is missing.
#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

// Fails only with ParseFailed("hw.logicalcpu") when the logical processor
// count does not read; every other missing value leaves its field null.
Result<CpuInfo> collect_cpu(ToolRunner& runner);

}  // namespace mv::diagnostics::macos
