#pragma once
// What the setup hook does for input capture: the two application-wide
// event monitors (keys, trackpad gestures) and trackpad touches on the main
// window's views.
#include <atomic>
#include <cstdint>

#include "diagnostics/macos/touch_capture.hpp"
#include "lib/window_host.hpp"
#include "platform/event_monitor.hpp"
#include "platform/views.hpp"

namespace mv {

// Views down to this many levels below the content view accept trackpad
// touches (levels 0 through 8).
inline constexpr std::uint8_t kTouchViewDepth = 8;

// Where the monitors go and what they feed. The process's own: the
// application's monitors, the process touch state and its view source.
struct InputSetup {
    platform::EventMonitors& monitors;
    diagnostics::macos::TouchCaptureState& touches;
    // True once the gesture monitor is in; it is never installed twice.
    std::atomic<bool>& gesture_monitor_installed;
    platform::ViewSource& views;
};

InputSetup process_input_setup();

// Installs the key monitor (emitting through `app`) and, once per
// `gesture_monitor_installed`, the gesture monitor; then enables trackpad
// touches on `main_window` when it is the window "main". Both monitors pass
// every event on unchanged and stay for the life of the process.
void install_input_capture(const InputSetup& setup, WindowHost& app, WindowHost& main_window);

// Queues the touch enabling of the window's views on the window's
// main-thread queue (run at once on the main thread). Every failure is
// ignored.
void enable_trackpad_touches(WindowHost& window, platform::ViewSource& views);

// The queued task: allows indirect touches from the content view down.
void allow_touches_task(platform::View* view);

// Sets the indirect-touch mask on `view` and, below depth 8, on each of
// its subviews one level deeper.
void allow_indirect_touches(platform::View& view, std::uint8_t depth);

}  // namespace mv
