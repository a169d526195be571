/*
 * Installs application-wide input monitors and enables trackpad touches on the main window's
 * views. `install_input_capture` adds a key monitor that forwards to `key_event_monitor` through
 * the app window and, at most once per flag, a gesture monitor feeding the touch capture state.
 * For the window labelled "main" it then posts a task that sets the indirect-touch mask from the
 * content view down to depth 8.
 */
#include "lib/input_setup.hpp"

#include "lib/key_capture.hpp"

namespace mv {

namespace {
// The process-wide flag behind `process_input_setup`, shared by every installation in the process.
std::atomic<bool> g_gesture_monitor_installed{false};
}  // namespace

InputSetup process_input_setup() {
    return {platform::app_event_monitors(), diagnostics::macos::touch_capture_state(),
            g_gesture_monitor_installed, platform::system_view_source()};
}

void install_input_capture(const InputSetup& setup, WindowHost& app, WindowHost& main_window) {
    // The tokens are not kept: the monitors stay until the process ends.
    WindowHost* app_handle = &app;
    // The lambda captures a raw pointer, so `app` must outlive the monitor, which is never
    // removed.
    setup.monitors.add_local_monitor(kKeyMonitorMask, [app_handle](const platform::Event& event) {
        return std::optional<platform::Event>(key_event_monitor(*app_handle, event));
    });
    // `exchange` returns the previous value atomically, so only the first caller installs the
    // gesture monitor, even if calls race. The key monitor above has no guard and is added on
    // every call.
    if (!setup.gesture_monitor_installed.exchange(true)) {
        auto* touches = &setup.touches;
        setup.monitors.add_local_monitor(diagnostics::macos::kGestureMonitorMask,
                                         [touches](const platform::Event& event) {
                                             return std::optional<platform::Event>(
                                                 diagnostics::macos::touch_event_monitor(*touches, event));
                                         });
    }
    if (main_window.label() == "main") enable_trackpad_touches(main_window, setup.views);
}

void enable_trackpad_touches(WindowHost& window, platform::ViewSource& views) {
    platform::View* view = views.content_view(window);
    if (!view) return;
    // A queue that refuses the task leaves the views as they are.
    (void)window.post_main([view] { allow_touches_task(view); });
}

void allow_touches_task(platform::View* view) {
    if (view) allow_indirect_touches(*view, 0);
}

// Depth 0 is the content view. The mask is set before the depth check, so views at depth 8 are set
// but their children at depth 9 are not.
void allow_indirect_touches(platform::View& view, std::uint8_t depth) {
    view.set_allowed_touch_types(platform::kTouchTypeMaskIndirect);
    if (depth >= kTouchViewDepth) return;
    for (const auto& sub : view.subviews()) allow_indirect_touches(*sub, static_cast<std::uint8_t>(depth + 1));
}

}  // namespace mv
