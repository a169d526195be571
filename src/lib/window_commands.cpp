// The window commands that need nothing from the window system.
#include <nlohmann/json.hpp>

#include "build_settings.hpp"
#include "lib/commands.hpp"

namespace mv::commands {

CommandOutcome app_info() {
    // A sorted object: apiBase, autopilot, autopilotBle, debug, version.
    nlohmann::json info = {
        {"apiBase", build::kApiBaseUrl},
        {"autopilot", false},
        {"autopilotBle", false},
        {"debug", false},
        {"version", build::kVersion},
    };
    return CommandOutcome::answer(info.dump());
}

CommandOutcome pointer_confine(WindowHost&, bool on, std::optional<double>, std::optional<double>,
                               std::optional<double>, std::optional<double>) {
    // Nothing is confined by the system: "WARP" tells the pointer page to keep
    // the pointer in its area itself with pointer_warp.
    return CommandOutcome::answer(on ? "\"WARP\"" : "\"NONE\"");
}

CommandOutcome autopilot_report(const std::string&, bool) { return CommandOutcome::answer("null"); }

}  // namespace mv::commands
