/*
 * Implements the touchpad commands over one TouchpadCommands per process, built on first use from
 * the process's touch state, a static portable-model flag, the system tool runner and view source.
 * The free functions in `commands` only forward to that instance.
 */
#include "lib/touchpad_commands.hpp"

#include "diagnostics/macos/process_tool_runner.hpp"
#include "lib/commands.hpp"
#include "lib/input_setup.hpp"

namespace mv {

using diagnostics::macos::touchpad_json;

CommandOutcome TouchpadCommands::start(WindowHost& window) {
    enable_trackpad_touches(window, views_);
    // Called on every start as well as by prepare; the test expects a single model probe per
    // process however often either runs.
    portable_.begin(runner_);
    return CommandOutcome::answer(
        touchpad_json(diagnostics::macos::start_touch_capture(touches_, portable_.known())));
}

CommandOutcome TouchpadCommands::poll() {
    return CommandOutcome::answer(touchpad_json(diagnostics::macos::poll_touch_capture(
        touches_, diagnostics::TouchClock::now(), portable_.known())));
}

void TouchpadCommands::prepare() { portable_.begin(runner_); }

TouchpadCommands& process_touchpad_commands() {
    // A function-local static, so the flag lives as long as `commands`, which keeps only a
    // reference to it.
    static diagnostics::macos::PortableModelFlag portable;
    static TouchpadCommands commands(diagnostics::macos::touch_capture_state(), portable,
                                     diagnostics::macos::system_tool_runner(),
                                     platform::system_view_source());
    return commands;
}

namespace commands {

CommandOutcome touchpad_start(WindowHost& window) { return process_touchpad_commands().start(window); }

CommandOutcome touchpad_poll() { return process_touchpad_commands().poll(); }

void touchpad_prepare() { process_touchpad_commands().prepare(); }

}  // namespace commands

}  // namespace mv
