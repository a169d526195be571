/*
 * Answers every api_request call with the shared not-built rejection, ignoring all four arguments.
 */
#include "lib/commands.hpp"
#include "lib/pending/pending.hpp"

namespace mv::commands {

CommandOutcome api_request(const std::string&, const std::string&, const std::optional<std::string>&, const std::optional<std::string>&) { return pending::not_built("api_request"); }

}  // namespace mv::commands
