// The Bluetooth scan and the fingerprint authentication. The dispatcher runs
// both on the blocking pool; a throw here answers "PANICKED".
#include "diagnostics/json_out.hpp"
#include "diagnostics/macos/ble_scan.hpp"
#include "diagnostics/macos/fingerprint_authentication.hpp"
#include "diagnostics/macos/macos_diagnostics.hpp"
#include "lib/commands.hpp"

namespace mv::commands {

namespace diag = mv::diagnostics;

CommandOutcome bluetooth_scan() {
    return CommandOutcome::answer(diag::macos::ble_scan_result_json(diag::macos::run_ble_scan()));
}

CommandOutcome authenticate_biometric(const std::string& locale) {
    auto outcome = diag::macos::macos_diagnostics().evaluate_biometric(
        diag::macos::biometric_reason(locale));
    if (!outcome) return CommandOutcome::reject(diag::error_code(outcome.error()));
    return CommandOutcome::answer(diag::quote_json_string(*outcome));
}

}  // namespace mv::commands
