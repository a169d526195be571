#pragma once
// The memory section: installed memory, the modules in their slots, the
// slot count and whether the memory can be upgraded.
#include <optional>
#include <string_view>
#include <vector>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

// What the "SPMemoryDataType" listing says.
struct MemoryListing {
    std::vector<MemoryModule> modules;  // populated slots, in listing order
    std::optional<u32> slotsTotal;      // every slot entry, populated or not; nothing for none
    std::optional<bool> upgradeable;
};

// ParseFailed when the text is not JSON; missing keys give empty fields.
Result<MemoryListing> parse_memory_listing(std::string_view text);

// "hw.memsize" (or, when that gives no number, the hardware overview's
// physical memory), then the memory listing. Fails when the installed
// memory cannot be read either way (ParseFailed "hw.memsize") or when the
// listing's tool fails or its output is not JSON.
Result<MemoryInfo> collect_memory(ToolRunner& runner);

}  // namespace mv::diagnostics::macos
