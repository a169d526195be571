// The inventory commands: the full hardware report and the quick peripheral,
// battery and network readings. The dispatcher runs each on the blocking
// pool; a throw here answers "PANICKED".
#include "diagnostics/macos/inventory_answers.hpp"
#include "diagnostics/macos/macos_diagnostics.hpp"
#include "lib/commands.hpp"

namespace mv::commands {

namespace {

namespace diag = mv::diagnostics;

CommandOutcome from(const diag::Result<std::string>& result) {
    if (result) return CommandOutcome::answer(*result);
    return CommandOutcome::reject(diag::error_code(result.error()));
}

}  // namespace

CommandOutcome hardware_report() {
    return CommandOutcome::answer(diag::macos::hardware_report_json(diag::macos::macos_diagnostics()));
}

CommandOutcome peripheral_snapshot(const std::optional<std::string>& kind) {
    return from(diag::macos::peripheral_snapshot_json(diag::macos::macos_diagnostics(),
                                                      diag::macos::peripheral_kind_from_argument(kind)));
}

CommandOutcome battery_status() {
    return from(diag::macos::battery_status_json(diag::macos::macos_diagnostics()));
}

CommandOutcome network_status() {
    return from(diag::macos::network_status_json(diag::macos::macos_diagnostics()));
}

}  // namespace mv::commands
