/*
 * Answers the link, biometric settings, fullscreen and pointer warp commands with the not-built
 * rejection naming each one. None of them reads the WindowHost or the other arguments.
 */
#include "lib/commands.hpp"
#include "lib/pending/pending.hpp"

namespace mv::commands {

CommandOutcome open_link(WindowHost&, const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) { return pending::not_built("open_link"); }

CommandOutcome open_biometric_settings(WindowHost&) { return pending::not_built("open_biometric_settings"); }

CommandOutcome set_fullscreen(WindowHost&, bool) { return pending::not_built("set_fullscreen"); }

CommandOutcome pointer_warp(WindowHost&, double, double) { return pending::not_built("pointer_warp"); }

}  // namespace mv::commands
