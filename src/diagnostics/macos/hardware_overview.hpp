#pragma once
// The "SPHardwareDataType" document of system_profiler, as far as the
// identity, CPU and memory collectors and the hardware-model probe read it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diagnostics/diagnostics_error.hpp"
#include "diagnostics/macos/tool_runner.hpp"

namespace mv::diagnostics::macos {

enum class ActivationLockStatus { Disabled, Enabled, NotReported };

struct HardwareOverview {
    std::optional<std::uint64_t> physical_memory_bytes;
    std::optional<std::string> machine_name;      // at most 40 characters
    std::optional<std::string> model_identifier;  // at most 40 characters
    std::optional<std::string> chip_type;         // at most 60 characters
    std::optional<std::string> processor_type;    // at most 60 characters
    std::optional<std::string> boot_rom_version;  // at most 40 characters
    ActivationLockStatus activation_lock = ActivationLockStatus::NotReported;
};

// ParseFailed when the text is not JSON or holds no hardware item ("no
// hardware"); missing keys only leave their fields absent.
Result<HardwareOverview> parse_hardware_overview(std::string_view text);

// Runs system_profiler "SPHardwareDataType" (20 s) and reads it.
Result<HardwareOverview> read_hardware_overview(ToolRunner& runner);

}  // namespace mv::diagnostics::macos
