/*
 * Answers the Bluetooth scan and biometric authentication commands with the not-built rejection,
 * ignoring the string argument.
 */
#include "lib/commands.hpp"
#include "lib/pending/pending.hpp"

namespace mv::commands {

CommandOutcome bluetooth_scan() { return pending::not_built("bluetooth_scan"); }

CommandOutcome authenticate_biometric(const std::string&) { return pending::not_built("authenticate_biometric"); }

}  // namespace mv::commands
