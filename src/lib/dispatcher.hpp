#pragma once
// The single handler of the program's 23 commands.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "lib/command_outcome.hpp"
#include "lib/window_host.hpp"

namespace mv {

// Takes the command's answer or rejection; called exactly once per request,
// from whichever thread finished the command.
using Resolver = std::function<void(CommandOutcome)>;

struct CommandRequest {
    std::string name;
    nlohmann::json args;       // the arguments object
    WindowHost* window = nullptr;  // the calling web view's window
    Resolver resolve;
};

// True when `name` is one of the 23 command names (exact, case-sensitive).
bool is_command_name(const std::string& name);

// Dispatches one request. Answers false, without touching the resolver, when
// the name is not recognised (the shell then rejects the call with
// "Command <name> not found"); true otherwise, and the resolver is called
// exactly once, now for synchronous commands, later for asynchronous ones.
bool invoke_handler(CommandRequest& request);
bool invoke_handler_once(CommandRequest request);

// The shell's text for an unrecognised command.
std::string command_not_found(const std::string& name);

}  // namespace mv
