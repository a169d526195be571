#pragma once
// Which port kinds the machine offers the port tests: USB-A (desktops
// only), display out and the audio jack (always), the SD card slot, wired
// Ethernet, and the number of Thunderbolt receptacles.
#include <string_view>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/records.hpp"

namespace mv::diagnostics::macos {

// Never fails; failed listings fall back to false or 0.
Result<PortsInfo> collect_ports(ToolRunner& runner);

// Keys of at least 11 characters beginning with "receptacle_", summed over
// the object items of the Thunderbolt listing; 0 when it does not parse.
u32 count_thunderbolt_receptacles(std::string_view thunderbolt_output);

}  // namespace mv::diagnostics::macos
