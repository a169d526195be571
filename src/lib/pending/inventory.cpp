/*
 * Answers the hardware report, peripheral snapshot, battery status and network status commands
 * with the not-built rejection naming each command. The optional argument is ignored.
 */
#include "lib/commands.hpp"
#include "lib/pending/pending.hpp"

namespace mv::commands {

CommandOutcome hardware_report() { return pending::not_built("hardware_report"); }

CommandOutcome peripheral_snapshot(const std::optional<std::string>&) { return pending::not_built("peripheral_snapshot"); }

CommandOutcome battery_status() { return pending::not_built("battery_status"); }

CommandOutcome network_status() { return pending::not_built("network_status"); }

}  // namespace mv::commands
