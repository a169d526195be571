/*
 * Answers the stress-run, memory and storage I/O commands with the not-built rejection naming each
 * one; stress_pause ignores its flag.
 */
#include "lib/commands.hpp"
#include "lib/pending/pending.hpp"

namespace mv::commands {

CommandOutcome stress_start() { return pending::not_built("stress_start"); }

CommandOutcome stress_status() { return pending::not_built("stress_status"); }

CommandOutcome stress_pause(bool) { return pending::not_built("stress_pause"); }

CommandOutcome stress_stop() { return pending::not_built("stress_stop"); }

CommandOutcome memory_test() { return pending::not_built("memory_test"); }

CommandOutcome storage_io_test() { return pending::not_built("storage_io_test"); }

}  // namespace mv::commands
