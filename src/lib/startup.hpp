#pragma once
#include "shell/shell.hpp"

namespace mv {

// The program's whole start-up; never returns. Every failure before the
// event loop runs ends the process with exit status 101.
[[noreturn]] void run(const shell::RunOptions& options);

// Does nothing: window events change no program state.
void ignore_window_event(WindowHost& window, const shell::WindowEvent& event);

// The setup hook, run once the event loop is ready and the main window exists.
void setup_app(WindowHost& main_window);

// Runs `body` on a thread with exactly `stack_bytes` of stack and waits for
// it. False when the thread could not be created (`reason` says why).
bool run_on_sized_thread(std::size_t stack_bytes, const std::function<void()>& body,
                         std::string& reason);

}  // namespace mv
