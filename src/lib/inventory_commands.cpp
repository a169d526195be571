// The inventory commands: the full hardware report and the quick peripheral,
// battery and network readings. The dispatcher runs each on the blocking
// pool; a throw here answers "PANICKED".
#include "diagnostics/macos/inventory_answers.hpp"
#include "diagnostics/macos/macos_diagnostics.hpp"
#include "lib/commands.hpp"

#ifdef MV_DEV_REPLAY_DIR
#include "diagnostics/macos/testing/replay.hpp"
#endif

namespace mv::commands {

namespace {

namespace diag = mv::diagnostics;

CommandOutcome from(const diag::Result<std::string>& result) {
    if (result) return CommandOutcome::answer(*result);
    return CommandOutcome::reject(diag::error_code(result.error()));
}

// The machine the inventory reads. A development build configured with a
// recorded machine (MV_DEV_REPLAY_DIR) answers from it, so that a check can
// be gone through on a computer without the macOS tools; any other build
// always reads this computer. A malformed recording throws, which the
// dispatcher answers as "PANICKED", and the next command tries it again.
const diag::macos::MacosDiagnostics& machine() {
#ifdef MV_DEV_REPLAY_DIR
    static const diag::macos::ReplayMachine recorded(MV_DEV_REPLAY_DIR);
    return recorded.diagnostics();
#else
    return diag::macos::macos_diagnostics();
#endif
}

}  // namespace

CommandOutcome hardware_report() {
    return CommandOutcome::answer(diag::macos::hardware_report_json(machine()));
}

CommandOutcome peripheral_snapshot(const std::optional<std::string>& kind) {
    return from(diag::macos::peripheral_snapshot_json(machine(),
                                                      diag::macos::peripheral_kind_from_argument(kind)));
}

CommandOutcome battery_status() {
    return from(diag::macos::battery_status_json(machine()));
}

CommandOutcome network_status() {
    return from(diag::macos::network_status_json(machine()));
}

}  // namespace mv::commands
