#pragma once
// The work behind each of the 23 commands, as the dispatcher calls it once
// the arguments are read. Each group lives in its own source file.
#include <optional>
#include <string>

#include "lib/command_outcome.hpp"
#include "lib/window_host.hpp"

namespace mv::commands {

// Window, pointer and link commands (main thread).
CommandOutcome app_info();
CommandOutcome open_link(WindowHost& host, const std::string& kind,
                         const std::optional<std::string>& locale,
                         const std::optional<std::string>& token);
CommandOutcome open_biometric_settings(WindowHost& host);
CommandOutcome set_fullscreen(WindowHost& window, bool on);
CommandOutcome pointer_warp(WindowHost& window, double x, double y);
CommandOutcome pointer_confine(WindowHost& window, bool on, std::optional<double> x,
                               std::optional<double> y, std::optional<double> w,
                               std::optional<double> h);
CommandOutcome autopilot_report(const std::string& line, bool finished);

// Stress run, synchronous part (main thread).
CommandOutcome stress_start();
CommandOutcome stress_status();
CommandOutcome stress_pause(bool paused);

// Key capture: the work the dispatcher posts to the main-thread queue. Its
// boolean goes back through the dispatcher's reply channel.
bool keyboard_capture_work(WindowHost& host, bool on);

// Touchpad (main thread).
CommandOutcome touchpad_start(WindowHost& window);
CommandOutcome touchpad_poll();
// Starts the touchpad commands' model probe on a thread of its own; never waits.
void touchpad_prepare();

// Blocking work, run on the blocking pool. A thrown exception answers
// "PANICKED".
CommandOutcome hardware_report();
CommandOutcome peripheral_snapshot(const std::optional<std::string>& kind);
CommandOutcome battery_status();
CommandOutcome network_status();
CommandOutcome memory_test();
CommandOutcome stress_stop();
CommandOutcome storage_io_test();
CommandOutcome bluetooth_scan();
CommandOutcome authenticate_biometric(const std::string& locale);

// The backend request, run inside its task.
CommandOutcome api_request(const std::string& method, const std::string& path,
                           const std::optional<std::string>& token,
                           const std::optional<std::string>& body);

}  // namespace mv::commands
