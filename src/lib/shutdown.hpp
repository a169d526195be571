#pragma once
// Ending the application when the system asks it to: TERM (log-out, a
// service manager) or INT (Ctrl-C in a terminal). The background work is put
// away first: the stress run is stopped and its threads joined, and a
// storage test's file loses its name; then the event loop is asked to end.
#include <functional>

namespace mv {

// Stops and joins the stress run and removes the storage test's file. Safe
// to call at any time, more than once.
void end_background_work();

// While it lives, TERM and INT are handled on the thread that runs the
// default GLib main context (the GTK loop): end_background_work, then
// `quit_loop`, once however many signals come. Created on that thread before
// the loop runs; destroyed, it gives both signals their default handling
// back.
class EndOnSignals {
public:
    explicit EndOnSignals(std::function<void()> quit_loop);
    ~EndOnSignals();
    EndOnSignals(const EndOnSignals&) = delete;
    EndOnSignals& operator=(const EndOnSignals&) = delete;

private:
    static int on_signal(void* self);
    std::function<void()> quit_loop_;
    bool ended_ = false;
    unsigned term_source_ = 0;
    unsigned int_source_ = 0;
};

}  // namespace mv
