#pragma once
// `touchpad_start` and `touchpad_poll` over the touch state they read. The
// process's commands use the process's state, portable flag, tool runner
// and views; tests build their own.
#include "diagnostics/macos/tool_runner.hpp"
#include "diagnostics/macos/touch_capture.hpp"
#include "lib/command_outcome.hpp"
#include "lib/window_host.hpp"
#include "platform/views.hpp"

namespace mv {

class TouchpadCommands {
public:
    TouchpadCommands(diagnostics::macos::TouchCaptureState& touches,
                     diagnostics::macos::PortableModelFlag& portable,
                     diagnostics::macos::ToolRunner& runner, platform::ViewSource& views)
        : touches_(touches), portable_(portable), runner_(runner), views_(views) {}

    // Enables trackpad touches on the calling window, starts the model probe
    // unless it was started already (it runs on a thread of its own: this
    // call never waits for it) and starts a fresh capture. Until the probe
    // has answered, both commands answer the absent form while the capture
    // fills; a notebook's capture shows from the first poll after that.
    CommandOutcome start(WindowHost& window);
    CommandOutcome poll();
    // Starts the model probe early, so that its answer is there by the time
    // the page opens a trackpad test.
    void prepare();

private:
    diagnostics::macos::TouchCaptureState& touches_;
    diagnostics::macos::PortableModelFlag& portable_;
    diagnostics::macos::ToolRunner& runner_;
    platform::ViewSource& views_;
};

TouchpadCommands& process_touchpad_commands();

}  // namespace mv
