/*
 * Parses the hardware section of system_profiler's JSON into a HardwareOverview, reading only the
 * first item and capping the length of each text field; read_hardware_overview runs the tool and
 * feeds its output here.
 */
#include "diagnostics/macos/hardware_overview.hpp"

#include "diagnostics/macos/readers.hpp"
#include "diagnostics/macos/tool_invocations.hpp"

namespace mv::diagnostics::macos {

namespace {
// Absent or non-string values give nothing; any other text goes through printable_text with the
// given length cap.
std::optional<std::string> cleaned(const Json& item, std::string_view key, std::size_t limit) {
    auto text = json_str_field(item, key);
    if (!text) return std::nullopt;
    return printable_text(*text, limit);
}
}  // namespace

Result<HardwareOverview> parse_hardware_overview(std::string_view text) {
    auto doc = parse_tool_json(text);
    if (!doc) return doc.error();
    const auto& items = json_array_field(*doc, "SPHardwareDataType");
    if (items.empty()) return DiagnosticsError::parse_failed("no hardware");
    const Json& item = items.front();

    HardwareOverview o;
    // Any status text other than the two known ones leaves activation_lock at NotReported.
    auto lock = json_str_field(item, "activation_lock_status");
    if (lock == "activation_lock_disabled") o.activation_lock = ActivationLockStatus::Disabled;
    else if (lock == "activation_lock_enabled") o.activation_lock = ActivationLockStatus::Enabled;
    o.machine_name = cleaned(item, "machine_name", 40);
    o.model_identifier = cleaned(item, "machine_model", 40);
    // model_number is consulted only when machine_model yields nothing.
    if (!o.model_identifier) o.model_identifier = cleaned(item, "model_number", 40);
    o.chip_type = cleaned(item, "chip_type", 60);
    o.processor_type = cleaned(item, "cpu_type", 60);
    if (auto memory = json_str_field(item, "physical_memory")) {
        // The true argument gives binary units, so "32 GB" becomes 32 × 1024³ = 34359738368; text
        // that cannot be read leaves the field absent.
        o.physical_memory_bytes = parse_size_bytes(*memory, true);
    }
    o.boot_rom_version = cleaned(item, "boot_rom_version", 40);
    return o;
}

Result<HardwareOverview> read_hardware_overview(ToolRunner& runner) {
    auto out = runner.run_tool(invocations::system_profiler("SPHardwareDataType"));
    if (!out) return out.error();
    return parse_hardware_overview(*out);
}

}  // namespace mv::diagnostics::macos
