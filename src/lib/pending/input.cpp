#include "lib/commands.hpp"
#include "lib/pending/pending.hpp"

namespace mv::commands {

CommandOutcome touchpad_start(WindowHost&) { return pending::not_built("touchpad_start"); }

CommandOutcome touchpad_poll() { return pending::not_built("touchpad_poll"); }

}  // namespace mv::commands

namespace mv::commands {
// Until key capture is built the hot key cannot be registered.
bool keyboard_capture_work(WindowHost&, bool) { return false; }
}  // namespace mv::commands
